#pragma once
// One loaded first-generation configuration module: its context, its
// windows, the one transfer it may run and the fleet queue, and the order in
// which the host's entry points make and tear them down.
#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "cfgbasic/device_road.h"
#include "cfgbasic/fleet.h"
#include "cfgbasic/item_tables.h"
#include "cfgbasic/pages.h"
#include "cfgbasic/transfer.h"
#include "corehelp/input_module_data.h"
#include "modcontract/module_contract.h"

class QWidget;

namespace cfgbasic_ui {

class CVelDllMain;

// InitModule's refusals: the window could not be made, no page description.
inline constexpr int kInitOk = 0;
inline constexpr int kInitNoWindow = 260;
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
  int RunUpload(bool otherInstrument);
  void OnCommand(int command);
  // The selected page group read or written on the transfer thread while
  // the window shows the wait cursor and takes no input; results applied
  // here.
  int RunSinglePage(bool write);
  void ShowLinkErrorMessage(int code);
  // Rebuilds the summary from the work record.
  void ShowConfigSummary();

private:
  void TearDown();
  QString Text(const char* key, const char* defaultText, size_t length) const;
  void ExportSummary();
  // One command of the window; its device result, not yet shown.
  int RunCommand(int command);
  void OnPageControlChanged(int controlId);
  // The work record changed: the host is told, the summary rebuilt.
  void ContentModified();
  void QueueFleetRecord();
  void ShowReadItems(const std::vector<cfgbasic::ShowEntry>& show);
  // Runs a road job on the transfer thread under the progress dialog.
  using RoadJob = std::function<int(const std::atomic<bool>& stop, velmora::ManualResetEvent* cancel,
                                    const cfgbasic::RoadProgress& progress)>;
  int RunOnDialog(bool download, RoadJob job);

  InputModuleData record_{};
  std::filesystem::path languageFile_;
  std::string moduleName_ = "Setup";
  CVelDllMain* main_ = nullptr;
  std::unique_ptr<cfgbasic::CfgbasicContext> ctx_;
  cfgbasic::PageModel model_;
  cfgbasic::ItemTables tables_;
  modkit::UnitTable units_;
  // The text the summary view shows, as the export writes it.
  std::string summaryText_;
  // Shared with the progress dialog's job, which may outlive an unload
  // by the moment it needs to see the transfer's end.
  std::shared_ptr<cfgbasic::TransferRunner> transfer_;
  std::unique_ptr<cfgbasic::FleetUploader> fleet_;
  // Dropped at tear-down: a modal loop that returns after an unload finds
  // it gone and touches nothing of the module.
  std::shared_ptr<int> alive_;
  // Why the serial port of the last transfer did not open: written by the
  // transfer thread, read for the error box once the transfer has ended
  // (one transfer at a time).
  std::shared_ptr<std::string> openProblem_ = std::make_shared<std::string>();
  // Commands of the window under way (each may run a dialog's loop).
  int commandDepth_ = 0;
};

}  // namespace cfgbasic_ui
