#pragma once
// One loaded first-generation configuration module: its context, its
// windows and the order in which the host's entry points make and tear
// them down.
#include <filesystem>
#include <memory>

#include "cfgbasic/item_tables.h"
#include "cfgbasic/pages.h"
#include "corehelp/input_module_data.h"
#include "hostcore/module_contract.h"

class QWidget;

namespace cfgbasic_ui {

class CVelDllMain;

// InitModule's refusals: no usable page description, no entry for the family.
inline constexpr int kInitOk = 0;
inline constexpr int kInitBadPages = 260;
inline constexpr int kInitNoPages = 261;
// A project file without a sound configuration, or one that cannot be written.
inline constexpr int kStorageFailed = 0xFFFD;

class CfgbasicModule {
public:
  CfgbasicModule();
  ~CfgbasicModule();

  int InitModule(const InputModuleData* record, QWidget** window);
  int UninitModule();
  int GetModuleInfo(ModuleInfo* info) const;
  int ProvidePwMask(int mask);
  int SaveData(const char16_t* path);
  int LoadData(const char16_t* path);
  int AboutToShow();
  int SetModuleParameter(const DxbHeader* link);

  CVelDllMain* MainWindow() const { return main_; }

  // The full download on the progress dialog; 0 or a road result.
  int RunDownload(bool readSensorsFirst);
  // The full upload: the check pass here, the writes on the progress dialog.
  int RunUpload();
  void OnCommand(int command);
  // The selected page group read or written on a worker while the window
  // shows the wait cursor and takes no input; results applied here.
  int RunSinglePage(bool write);
  void ShowLinkErrorMessage(int code);

private:
  void TearDown();

  InputModuleData record_{};
  std::filesystem::path languageFile_;
  std::string moduleName_ = "Configuration";
  CVelDllMain* main_ = nullptr;
  std::unique_ptr<cfgbasic::CfgbasicContext> ctx_;
  cfgbasic::PageModel model_;
  cfgbasic::ItemTables tables_;
  modkit::UnitTable units_;
};

}  // namespace cfgbasic_ui
