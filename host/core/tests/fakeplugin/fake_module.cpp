// A module library that does nothing but log every call the host makes, so
// tests can see the binding order and the calls. Its behaviour is set at
// build time: FAKE_NAME, FAKE_INIT_RESULT, FAKE_INFO_RESULT, FAKE_HAS_DATA,
// FAKE_SAVE_RESULT, FAKE_SHOW_RESULT, and FAKE_WITHOUT_<export> to leave one out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modcontract/module_contract.h"

namespace {
[[maybe_unused]] int gWindowToken;
void Log(const char* what, const char* detail = "") {
  const char* path = std::getenv("FAKE_PLUGIN_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s:%s%s%s\n", FAKE_NAME, what, *detail ? ":" : "", detail);
    std::fclose(f);
  }
}
}  // namespace

extern "C" {
#ifndef FAKE_WITHOUT_InitModule
__attribute__((visibility("default"))) int InitModule(const InputModuleData* data, QWidget** window) {
  char detail[64];
  std::snprintf(detail, sizeof detail, "id=%u,mask=%u", data->id, data->accessMask);
  Log("InitModule", detail);
  *window = reinterpret_cast<QWidget*>(&gWindowToken);
  return FAKE_INIT_RESULT;
}
#endif
__attribute__((visibility("default"))) int UninitModule() { Log("UninitModule"); return 0; }
#ifndef FAKE_WITHOUT_GetModuleInfo
__attribute__((visibility("default"))) int GetModuleInfo(ModuleInfo* info) {
  Log("GetModuleInfo");
  info->hasProjectData = FAKE_HAS_DATA;
  const char* n = FAKE_NAME;
  for (int i = 0; n[i] && i < 29; ++i) info->name[i] = static_cast<char16_t>(n[i]);
  return FAKE_INFO_RESULT;
}
#endif
__attribute__((visibility("default"))) int ProvidePwMask(int) { Log("ProvidePwMask"); return 0; }
__attribute__((visibility("default"))) int SaveData(const char16_t*) { Log("SaveData"); return FAKE_SAVE_RESULT; }
__attribute__((visibility("default"))) int LoadData(const char16_t*) { Log("LoadData"); return 0; }
__attribute__((visibility("default"))) int DownloadData() { Log("DownloadData"); return 0; }
__attribute__((visibility("default"))) int UploadData() { Log("UploadData"); return 0; }
__attribute__((visibility("default"))) int AboutToShow() { Log("AboutToShow"); return FAKE_SHOW_RESULT; }
#ifndef FAKE_WITHOUT_SetModuleParameter
__attribute__((visibility("default"))) int SetModuleParameter(const DxbHeader* h) {
  char detail[32];
  std::snprintf(detail, sizeof detail, "port=%d", h->serialPort);
  Log("SetModuleParameter", detail);
  return h != nullptr;
}
#endif
}
