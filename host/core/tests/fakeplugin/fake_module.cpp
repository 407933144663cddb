// A module library that does nothing but log every call the host makes, so
// tests can see the binding order and the calls. Its behaviour is set at
// build time: FAKE_NAME, FAKE_INIT_RESULT, FAKE_INFO_RESULT, FAKE_HAS_DATA,
// FAKE_SAVE_RESULT, FAKE_SHOW_RESULT, and FAKE_WITHOUT_<export> to leave one out.
// With FAKE_STORES set, SaveData writes the storage FAKE_NAME through the
// kit's CModuleStorage as a real module does: streams "SMALL" (100 bytes)
// and "LARGE" (FAKE_STORES bytes), then commits. FAKE_STORE_FAILS gives up
// after the first stream and reports failure; FAKE_STORE_UNCOMMITTED writes
// both streams and reports success without committing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modcontract/module_contract.h"
#ifdef FAKE_STORES
#include <filesystem>
#include <string>
#include <vector>

#include "modkit/module_storage.h"
#include "platform/text.h"
#endif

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
#ifdef FAKE_STORES
// Bytes that differ from module to module and from stream to stream.
std::vector<uint8_t> FakeStream(size_t n, uint8_t salt) {
  std::vector<uint8_t> d(n);
  const char* name = FAKE_NAME;
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 7 + salt + name[i % 6]);
  return d;
}

__attribute__((visibility("default"))) int SaveData(const char16_t* path) {
  const std::string file = velmora::utf16ToUtf8(path);
  // Whether the host's file is already on disk when the module saves.
  Log("SaveData", std::filesystem::exists(file) ? "on disk" : "not on disk");
  CModuleStorage st(file, nullptr);
  if (!st.OpenFile(false, true) || !st.OpenModuleStorage(true, FAKE_NAME) ||
      !st.WriteStream(FakeStream(100, 1), "SMALL", true))
    return 0xFFFD;
#ifdef FAKE_STORE_FAILS
  return 0xFFFD;
#endif
  if (!st.WriteStream(FakeStream(FAKE_STORES, 2), "LARGE", false)) return 0xFFFD;
#ifdef FAKE_STORE_UNCOMMITTED
  return 0;
#endif
  return st.Commit() ? FAKE_SAVE_RESULT : 0xFFFD;
}
#else
__attribute__((visibility("default"))) int SaveData(const char16_t*) { Log("SaveData"); return FAKE_SAVE_RESULT; }
#endif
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
