// The ten entry points of the host contract, each forwarding to the module,
// and the picture of the module's button.
#include <memory>

#include "config_controls_qt/module_frame.h"
#include "modkit_ui/module_exports.h"

#include "ui/cfgpro_module.h"

namespace {
// The host keeps a freed module mapped, so everything is made afresh in
// InitModule and dropped in UninitModule.
std::unique_ptr<cfgpro_shell::CfgproModule> gModule;
// A module unloaded from inside its own AboutToShow (the host's event loop
// runs under the progress dialog) is torn down at once but freed only when
// that call has returned into it.
std::unique_ptr<cfgpro_shell::CfgproModule> gRetired;
int gShowDepth = 0;
cfgpro_shell::CfgproModule& Module() {
  if (!gModule) gModule = std::make_unique<cfgpro_shell::CfgproModule>();
  return *gModule;
}
}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The button picture the host shows (a PNG resource, id 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  static modkit_ui::ButtonPicture picture(config_controls_qt::DrawSetupButtonPicture);
  return picture.Find(type, id, size);
}

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  gModule.reset();
  return Module().InitModule(data, window);
}
MODULE_EXPORT int UninitModule() {
  const int rc = gModule ? gModule->UninitModule() : 0;
  if (gShowDepth > 0 && gModule) gRetired = std::move(gModule);
  gModule.reset();
  return rc;
}
MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) { return Module().GetModuleInfo(info); }
MODULE_EXPORT int ProvidePwMask(int mask) { return Module().ProvidePwMask(mask); }
MODULE_EXPORT int SaveData(const char16_t* path) { return Module().SaveData(path); }
MODULE_EXPORT int LoadData(const char16_t* path) { return Module().LoadData(path); }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() {
  cfgpro_shell::CfgproModule& m = Module();
  ++gShowDepth;
  const int rc = m.AboutToShow();
  if (--gShowDepth == 0) gRetired.reset();
  return rc;
}
MODULE_EXPORT int SetModuleParameter(const DxbHeader* link) { return Module().SetModuleParameter(link); }
