// The ten entry points of the host contract, each forwarding to the module,
// and the picture of the module's button.
#include <memory>

#include "config_controls_qt/module_frame.h"
#include "modkit_ui/module_exports.h"

#include "cfgbasic_module.h"

namespace {
// The host keeps a freed module mapped, so everything is made afresh in
// InitModule and dropped in UninitModule.
std::unique_ptr<cfgbasic_ui::CfgbasicModule> gModule;
cfgbasic_ui::CfgbasicModule& Module() {
  if (!gModule) gModule = std::make_unique<cfgbasic_ui::CfgbasicModule>();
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
  gModule.reset();
  return rc;
}
MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) { return Module().GetModuleInfo(info); }
MODULE_EXPORT int ProvidePwMask(int mask) { return Module().ProvidePwMask(mask); }
MODULE_EXPORT int SaveData(const char16_t* path) { return Module().SaveData(path); }
MODULE_EXPORT int LoadData(const char16_t* path) { return Module().LoadData(path); }
MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return Module().AboutToShow(); }
MODULE_EXPORT int SetModuleParameter(const DxbHeader* link) { return Module().SetModuleParameter(link); }
