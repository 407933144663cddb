// The ten exports of the user-configuration tool, and the picture of its
// button.
#include <QPainter>

#include <memory>

#include "modcontract/module_contract.h"
#include "modkit_ui/module_exports.h"
#include "platform/text.h"
#include "ui/usertool_window.h"

namespace {

// Outlives the window: UninitModule leaves it in place, so GetModuleInfo can still read its texts
// afterwards.
std::unique_ptr<usertool::UsertoolModule> gModule;
usertool::UsertoolWindow* gWindow = nullptr;

}  // namespace

// C linkage keeps the names unmangled, and default visibility exports them even under
// -fvisibility=hidden.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  // Checked before anything is deleted, so a refused call leaves the current window and module as
  // they were.
  if (!data || !window) return 260;
  // The old window was built on the module in gModule, so it goes before FreshModule is handed
  // that pointer.
  delete gWindow;
  gWindow = nullptr;
  usertool::UsertoolModule& m = modkit_ui::FreshModule(*data, gModule);
  // Set before the window is made, so its constructor can already use the folder.
  m.moduleFolder = modkit_ui::ModuleFile().parent_path();
  gWindow = modkit_ui::MakeModuleWindow<usertool::UsertoolWindow>(m.record.hostWindow, m);
  *window = gWindow;
  return 0;
}

MODULE_EXPORT int UninitModule() {
  delete gWindow;  // stops and joins a worker that still runs
  // A repeated call, or the next InitModule, then deletes null, which does nothing.
  gWindow = nullptr;
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  info->hasProjectData = 0;
  // Until InitModule has run there is no module to ask, so the fixed English name is given.
  modkit_ui::SetModuleName(info->name, gModule ? gModule->Text("main", "modulename", 30) : "User Config");
  return 0;
}

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  return modkit_ui::TakeLinkHeader(header, gModule ? &gModule->record.link : nullptr);
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }
MODULE_EXPORT int SaveData(const char16_t*) { return 0; }
MODULE_EXPORT int LoadData(const char16_t*) { return 0; }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return 1; }

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  // Static, so the picture object is constructed on the first call and serves the later ones.
  static modkit_ui::ButtonPicture picture([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB4, 0xB4, 0xFF));
    p.drawRoundedRect(8, 4, 32, 40, 4, 4);
    p.setBrush(QColor(0x40, 0x40, 0x90));
    // Four bars, 8 apart and 3 high: the last spans 36 to 39, inside the panel's 4 to 44.
    for (int y : {12, 20, 28, 36}) p.drawRect(14, y, 20, 3);
  });
  return picture.Find(type, id, size);
}
