#pragma once
// One loaded configuration module: its context, its windows and the order
// in which the host's entry points make and tear them down.
#include <memory>

#include "cfgpro/context.h"
#include "cfgpro/fleet_upload.h"
#include "cfgpro/user_messages.h"
#include "corehelp/input_module_data.h"
#include "modcontract/module_contract.h"

class QWidget;

namespace cfgpro_shell {

class CVelDllMain;

class CfgproModule {
public:
  CfgproModule();
  ~CfgproModule();

  int InitModule(const InputModuleData* record, QWidget** window);
  int UninitModule();
  int GetModuleInfo(ModuleInfo* info) const;
  int ProvidePwMask(int mask);
  int SaveData(const char16_t* path);
  int LoadData(const char16_t* path);
  int AboutToShow();
  int SetModuleParameter(const DxbHeader* link);

  CVelDllMain* MainWindow() const { return main_; }

private:
  void TearDown();

  InputModuleData record_{};
  cfgpro::ModuleTexts texts_;
  std::filesystem::path languageFile_;
  CVelDllMain* main_ = nullptr;
  std::unique_ptr<cfgpro::CfgproContext> ctx_;
  // Reports the configuration to the fleet service; its sender is waited
  // for at unload, so the last configuration queued still goes.
  std::unique_ptr<cfgpro::ConfigFleetUploader> fleet_;
};

}  // namespace cfgpro_shell
