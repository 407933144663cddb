// The ten exports of the custom-gas module, and the picture of its button.
#include <QPainter>

#include <memory>

#include "modcontract/module_contract.h"
#include "modkit_ui/module_exports.h"
#include "platform/text.h"
#include "ui/lumid_window.h"

namespace {

std::unique_ptr<lumidgas::LumidModule> gModule;
lumidgas::LumidWindow* gWindow = nullptr;
constexpr int kFailed = 0xFFFD;

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  modkit_ui::ReleaseModuleWindow(gWindow, gModule);
  gWindow = modkit_ui::OpenFreshModule<lumidgas::LumidWindow>(*data, gModule);
  *window = gWindow;
  return 0;
}

MODULE_EXPORT int UninitModule() {
  // A dialog of the window may be running the host's loop under this call:
  // the window then outlives the unload until that dialog has returned.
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
  if (gModule->dataPresent) return 1;
  return modkit_ui::ShowAfterFirstDownload(*gWindow);
}

MODULE_EXPORT int LoadData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  if (lumidgas::LoadTable(velmora::utf16ToUtf8(path), gModule->current) != 0) return kFailed;
  gModule->dataPresent = true;
  if (gWindow) gWindow->RefreshGasGrid();
  return 0;
}

MODULE_EXPORT int SaveData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  return lumidgas::SaveTable(velmora::utf16ToUtf8(path), gModule->current, gModule->dataPresent);
}

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  return modkit_ui::TakeLinkHeader(header, gModule ? &gModule->record.link : nullptr);
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  static modkit_ui::ButtonPicture picture([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3C, 0xA0, 0x6E));
    p.drawEllipse(8, 14, 22, 22);
    p.drawEllipse(20, 8, 20, 20);
    p.drawEllipse(22, 22, 18, 18);
  });
  return picture.Find(type, id, size);
}
