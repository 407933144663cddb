// The ten exports of the calibration report module; each forwards to the
// module state or its main window.
#include <cstring>
#include <filesystem>

#include "calreport/fleet_messages.h"
#include "calreport/storage.h"
#include "calreport_module/module_state.h"
#include "modcontract/module_contract.h"
#include "modkit_ui/module_exports.h"
#include "platform/text.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

using calreport::Module;

namespace {
constexpr int kWindowNotCreated = 260;
constexpr int kDataFailed = 0xFFFD;

void Anchor() {}

std::filesystem::path LanguageIni(const InputModuleData& record) {
  char16_t path[260] = {};
  InputModuleData_GetLanguageIni(&record, path, 260, reinterpret_cast<const void*>(&Anchor));
  return std::filesystem::path(velmora::utf16ToUtf8(path));
}
}  // namespace

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  auto& m = Module();
  if (data && data != &m.record) m.record = *data;
  m.OpenLanguageTexts(LanguageIni(m.record), static_cast<int>(m.record.languageId));
  m.languageIndex = static_cast<int>(m.record.languageId);
  m.LoadResultTexts();
  m.kept.Reset();
  m.download.Reset();
  m.selection.clear();
  m.sensors = modkit::SensorTable::Load(m.record);
  m.units = modkit::UnitTable::Load(m.record);
  m.farDate = calreport::FarFleetDate();
  m.unload = std::stop_source();
  QWidget* created = nullptr;
  if (CalreportCreateMainWindow(m, &created) != 0) return kWindowNotCreated;
  if (window) *window = created;
  return 0;
}

MODULE_EXPORT int UninitModule() {
  auto& m = Module();
  // A download or remote test still running (the host unloads from within
  // its dialog) is stopped and waited for: it reads the records, the tables
  // and the upload queue freed below.
  CalreportStopCommunication();
  // Queued records are dropped unsent; the queue's worker stops between
  // exchanges and is joined.
  if (m.uploads) m.uploads->Shutdown();
  // The window stops and joins its communication job before it goes.
  CalreportDestroyMainWindow();
  m.uploads.reset();
  m.sensors = {};
  m.units = {};
  m.CloseLanguageTexts();
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  modkit_ui::SetModuleName(info->name, Module().ModuleText("main", "modulename", "Reports"));
  info->hasProjectData = 1;
  return 0;
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }

MODULE_EXPORT int SaveData(const char16_t* path) {
  if (!path) return kDataFailed;
  auto& m = Module();
  return calreport::SaveModuleData(velmora::utf16ToUtf8(path), &m.record, m.kept);
}

MODULE_EXPORT int LoadData(const char16_t* path) {
  if (!path) return kDataFailed;
  auto& m = Module();
  return calreport::LoadModuleData(velmora::utf16ToUtf8(path), &m.record, m.kept, CalreportNotifier());
}

MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return 1; }

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  if (!modkit_ui::TakeLinkHeader(header, &Module().record.link)) return 0;
  CalreportSetLinkHeader();
  return 1;
}

// The module button's picture (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  if (!type || std::strcmp(type, "PNG") != 0 || !size) return nullptr;
  return CalreportFindPng(id, size);
}
