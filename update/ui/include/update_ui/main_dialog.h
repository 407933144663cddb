#pragma once
// The one window of the update program: the banner, the "Check for
// Updates" label, the last-check line and the two lists. It starts the
// check, takes the jobs' results and progress as messages, runs the rows'
// actions and answers the host's hand-over.
#include <QDialog>
#include <QPointer>
#include <QTabWidget>

#include <any>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "update_engine/check_jobs.h"
#include "update_engine/download_jobs.h"
#include "update_engine/download_options.h"
#include "update_engine/installer.h"
#include "update_engine/products.h"
#include "update_ui/custom_list.h"
#include "update_ui/prompter.h"
#include "update_ui/small_windows.h"
#include "update_ui/ui_messages.h"

namespace velmora {
class RegistryStore;
}

namespace velmora::update {
class SingleInstanceGuard;
}

namespace velmora::update::ui {

struct DialogOptions {
  const velmora::RegistryStore* registry = nullptr;  // null: the default store
  std::optional<CheckDeps> checkDeps;                // unset: the engine's defaults
  std::optional<DownloadOptions> downloadOptions;    // unset: from the settings
  std::filesystem::path signingKey;                  // empty: SigningKeyFile()
  Prompter* prompter = nullptr;                      // null: message boxes
  std::function<bool(const QUrl&)> openUrl;          // null: the desktop
  SingleInstanceGuard* guard = nullptr;
  bool checkAtStart = true;
};

class CtestUIDlg : public QDialog, public IListOwner {
public:
  explicit CtestUIDlg(DialogOptions options = {}, QWidget* parent = nullptr);
  ~CtestUIDlg() override;

  // One entry for every message of the dialog's table; returns what the
  // message returns (1 handled, 0 otherwise).
  quintptr handleMessage(const JobMessage& m);
  quintptr handleMessage(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0) {
    return handleMessage(JobMessage{message, wParam, lParam, {}});
  }

  // IListOwner
  void PostListMessage(uint32_t message, int row) override;
  void OpenSoftwareNotes(const std::string& name) override;
  void OpenFirmwareNotes(const std::string& name) override;

  // For the tests and the driver.
  CDlgCustomList* softwareList() const { return software_; }
  CFWDlgCustomList* firmwareList() const { return firmware_; }
  QTabWidget* tabs() const { return tabs_; }
  QLabel* lastCheckLabel() const { return lastCheck_; }
  // The line that names an update service the last check did not reach.
  QLabel* serviceLine() const { return serviceLine_; }
  CMyStatic* checkLabel() const { return checkLabel_; }
  CAnProgress* progressPane() const { return progress_; }
  CMessageDlg& handover() { return handover_; }
  std::vector<ProductItem> products() const;
  std::vector<FirmwareItem> firmwareItems() const;
  bool checkRunning() const { return productJob_ != nullptr; }
  bool installerStarting() const { return installerJob_ != nullptr; }
  bool downloadRunning(int index) const;
  // The shut-down without the window's close: jobs stopped, the guard's
  // window cleared.
  void ShutDown();

protected:
  bool event(QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

private:
  void layoutStep();
  void startCheck(bool fromLabel);
  void onProductsReady();
  void showServiceLine(const QueryFailure& failure);
  void fillLists();
  void rowAction(int row);
  void rowCancel(int row);
  void openFolder(int row);
  void firmwareOpen(int row);
  void downloadSize(int index, const JobMessage& m);
  void installerDone(const JobMessage& m);
  void downloadProgress(int index, uint64_t wParam, int64_t lParam, const std::any& payload = {});
  void bringToFront();
  void selectProduct(uint64_t index);
  void openServerUrl(const std::string& url);
  PromptAnswer prompt(const std::string& text, PromptIcon icon, PromptButtons buttons = PromptButtons::Ok);
  ProductItem* firstProductWithIndex(int index);
  void carryDownloadState(const std::vector<ProductItem>& from, std::vector<ProductItem>& to) const;

  DialogOptions options_;
  Prompter defaultPrompter_;
  std::shared_ptr<WindowMessageSink> sink_;
  CDlgCustomList* software_ = nullptr;
  CFWDlgCustomList* firmware_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QLabel* banner_ = nullptr;
  QLabel* lastCheck_ = nullptr;
  QLabel* serviceLine_ = nullptr;
  CMyStatic* checkLabel_ = nullptr;
  QPointer<CAnProgress> progress_;
  CMessageDlg handover_;

  int currentRow_ = -1;
  int currentRowState_ = 0;
  std::vector<ProductItem> products_;
  std::vector<FirmwareItem> firmwareItems_;
  std::string currentFileName_;
  std::array<CProductDownloadThreadJob*, 3> downloads_{};
  CGetProuductThreadJob* productJob_ = nullptr;
  CThreadJob* installerJob_ = nullptr;
  std::string installerFileName_;  // the file the running hand-off is for
  mutable std::recursive_mutex lock_;
  bool closing_ = false;
  bool shutDown_ = false;
};

}  // namespace velmora::update::ui
