#pragma once
// The user-configuration window: the packages of a folder, the chosen
// package's information, Go! under a modal wait dialog running the apply
// worker, and the log.
#include <QString>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "corehelp/input_module_data.h"
#include "platform/manual_reset_event.h"
#include "usertool/package.h"

class QDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace usertool {

namespace ctl {
constexpr int kSelectFolder = 14101;
constexpr int kGo = 14102;
constexpr int kSet = 14103;
constexpr int kRefresh = 14104;
constexpr int kChoose = 14105;
constexpr int kClearLog = 14107;
constexpr int kList = 14201;
constexpr int kFolderBox = 14301;
constexpr int kFileBox = 14302;
constexpr int kTimeoutBox = 14303;
constexpr int kInstrumentBox = 14304;
constexpr int kCommentBox = 14305;
constexpr int kLogBox = 14306;
constexpr int kWaitText = 1000;
constexpr int kWaitCancel = 2;
}  // namespace ctl

constexpr unsigned WM_APPLY_FINISHED = 2066;
constexpr unsigned WM_WAIT_DIALOG_CLOSE = 2874;

struct UsertoolModule {
  InputModuleData record;
  std::filesystem::path languageFile;
  std::filesystem::path moduleFolder;
  int languageIndex = 0;
  std::string Text(const char* section, const char* key, size_t size = 50) const;
};

class UsertoolWindow : public QWidget {
public:
  UsertoolWindow(UsertoolModule& module, QWidget* container);
  ~UsertoolWindow() override;
  // Stops a worker that still runs and waits for it (its waits are bounded
  // by the exchange time-outs and ended by the stop event).
  void StopWorker();

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  QString T(const char* key, size_t size = 50) const;
  QWidget* HostMain() const;
  void Box(const char* key);
  void Fill();
  void ClearBoxes();
  void Choose();
  void Go();
  void Set();
  void SelectFolder();
  void Log(const QString& line);
  std::filesystem::path ChosenPath() const;
  std::filesystem::path TrustedFolder() const;
  bool MayApplyHere(const std::filesystem::path& path, uint8_t right);

  UsertoolModule& m_;
  QLineEdit *folder_, *file_, *timeout_, *instrument_;
  QPlainTextEdit *comment_, *log_;
  QTreeWidget* list_;
  QPushButton *go_, *set_;
  QRadioButton *basic_, *manager_, *admin_;
  std::string lines_;
  std::atomic<bool> stop_{false};
  velmora::ManualResetEvent stopEvent_;
  std::thread worker_;
  QDialog* wait_ = nullptr;
};

}  // namespace usertool
