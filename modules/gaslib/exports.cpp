// The ten exports of the gas library module, and the picture of its button.
#include <QPainter>

#include <memory>

#include "gaslib/gas_storage.h"
#include "modcontract/module_contract.h"
#include "modkit_ui/module_exports.h"
#include "platform/text.h"
#include "ui/gas_window.h"

namespace {

// GasWindow keeps a plain reference to its GasModule, so the module object has to live at least as
// long as the window. The two are therefore handed to ReleaseModuleWindow together.
std::unique_ptr<gaslib::GasModule> gModule;
gaslib::GasWindow* gWindow = nullptr;
constexpr int kFailed = 0xFFFD;

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  // A second InitModule without an UninitModule between them first lets go of the earlier pair, so
  // the new window starts from a fresh module.
  modkit_ui::ReleaseModuleWindow(gWindow, gModule);
  gWindow = modkit_ui::OpenFreshModule<gaslib::GasWindow>(*data, gModule);
  *window = gWindow;
  return 0;
}

MODULE_EXPORT int UninitModule() {
  // A transfer's dialog may be running the host's loop under this call: its
  // window then outlives the unload until that dialog has returned.
  modkit_ui::ReleaseModuleWindow(gWindow, gModule);
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  info->hasProjectData = 1;
  modkit_ui::SetModuleName(info->name, gModule ? gModule->Text("main", "modulename", 30) : "Gas");
  return 0;
}

MODULE_EXPORT int AboutToShow() {
  if (!gModule || !gWindow) return 0;
  // A finished transfer sets dataPresent. From then on the window is shown at once, without asking
  // the instrument.
  if (gModule->current.dataPresent) return 1;
  return modkit_ui::ShowAfterFirstDownload(*gWindow);
}

MODULE_EXPORT int LoadData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  if (!gaslib::LoadModuleData(velmora::utf16ToUtf8(path), gModule->current)) return kFailed;
  // Edits are written to incoming first and compared with current, so both copies must hold the
  // loaded file before the user can touch the grids.
  gModule->incoming.CopyFrom(gModule->current);
  if (gWindow) gWindow->RefreshAll();
  return 0;
}

MODULE_EXPORT int SaveData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  return gaslib::SaveModuleData(velmora::utf16ToUtf8(path), gModule->current) ? 0 : kFailed;
}

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  return modkit_ui::TakeLinkHeader(header, gModule ? &gModule->record.link : nullptr);
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  // A static, so the picture is set up once, on the first call, and outlives the call that hands
  // out a bare pointer.
  static modkit_ui::ButtonPicture picture([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x64, 0x64, 0xFF), 3));
    p.setBrush(QColor(0xE0, 0xE0, 0xFF));
    p.drawRoundedRect(10, 6, 28, 36, 4, 4);
    p.setPen(QPen(QColor(0x40, 0x40, 0xA0), 2));
    // Four lines, at y = 14, 20, 26 and 32; the next step, 38, is past the limit.
    for (int y = 14; y <= 34; y += 6) p.drawLine(16, y, 32, y);
  });
  return picture.Find(type, id, size);
}
