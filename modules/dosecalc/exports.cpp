// The ten exports of the equivalent-dose module, and the picture of its
// button.
#include <QPainter>

#include <memory>

#include "modcontract/module_contract.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/module_exports.h"
#include "platform/text.h"
#include "ui/dose_window.h"

namespace {

// The host keeps a freed module mapped, so everything here is made afresh
// at every InitModule.
std::unique_ptr<dosecalc::DoseModule> gModule;
// Null while no window is open; LoadData checks it before posting.
dosecalc::DoseWindow* gWindow = nullptr;

constexpr int kFailed = 0xFFFD;

}  // namespace

// C linkage and default visibility let the host find each export by its plain name.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return 260;
  // The old window works on the old module, so it has to go before OpenFreshModule is handed
  // gModule.
  delete gWindow;
  gWindow = nullptr;
  gWindow = modkit_ui::OpenFreshModule<dosecalc::DoseWindow>(*data, gModule);
  *window = gWindow;
  return 0;
}

// Only the window goes. gModule stays, so SaveData still reaches the history afterwards.
MODULE_EXPORT int UninitModule() {
  delete gWindow;
  gWindow = nullptr;
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  info->hasProjectData = 1;
  // The host may ask for the name before InitModule, when there is no language file to read, so
  // the English name stands in.
  modkit_ui::SetModuleName(info->name, gModule ? gModule->Text("modulename", 30) : "Equivalent Dose");
  return 0;
}

MODULE_EXPORT int SaveData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  return gModule->history.Save(velmora::utf16ToUtf8(path));
}

MODULE_EXPORT int LoadData(const char16_t* path) {
  if (!path || !gModule) return kFailed;
  const int rc = gModule->history.Load(velmora::utf16ToUtf8(path));
  // The window rebuilds its rows when this message arrives. A failed load posts nothing, because
  // the history has not changed.
  if (rc == 0 && gWindow) modkit_ui::PostHostMessage(gWindow, dosecalc::WM_DOSE_DATA_LOADED);
  return rc;
}

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  return modkit_ui::TakeLinkHeader(header, gModule ? &gModule->record.link : nullptr);
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return 1; }

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  // Static, so the picture object is set up on the first call and serves the later ones.
  static modkit_ui::ButtonPicture picture([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x64, 0x64, 0xFF));
    p.drawEllipse(6, 6, 36, 36);
    p.setBrush(QColor(0xF5, 0xD0, 0x41));
    // Qt counts angles in sixteenths of a degree. Three sectors of 60 degrees starting at 60, 180
    // and 300 leave equal gaps between them.
    p.drawPie(12, 12, 24, 24, 60 * 16, 60 * 16);
    p.drawPie(12, 12, 24, 24, 180 * 16, 60 * 16);
    p.drawPie(12, 12, 24, 24, 300 * 16, 60 * 16);
  });
  return picture.Find(type, id, size);
}
