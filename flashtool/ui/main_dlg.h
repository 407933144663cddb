#pragma once
// The programmer's one dialog: package, port, addresses and relay path in,
// progress, log and the result box out. A run works on a snapshot of the
// fields on a worker; what it reports arrives here as queued calls.
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <memory>

#include "flashtool/package_reader.h"
#include "flashtool/road.h"
#include "flashtool/settings.h"
#include "platform/worker.h"
#include "prompt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QGroupBox;

namespace flashtool::ui {

// The run's result message, as the road posts it.
constexpr int WM_UPGRADE_DONE = 2025;

struct DialogEnvironment {
  std::filesystem::path configIni;     // config.ini
  std::filesystem::path programFolder;  // relay.bin, the certificate, boot/
  PromptService* prompts = nullptr;
  PortResolver resolver;               // empty: the system's map
  Sleeper sleeper;                     // empty: real pauses
};

class CMainDlg : public QDialog {
  Q_OBJECT
public:
  CMainDlg(const Switches& switches, DialogEnvironment env, QWidget* parent = nullptr);
  ~CMainDlg() override;

  QWidget* control(int id) const;
  bool OpenPackage(const QString& path, bool showPath);
  // Start pressed; false when nothing was started.
  bool Start();
  bool Running() const { return running_; }
  const std::map<int, CFirmware>& Firmwares() const { return package_.firmwares; }
  void WriteSettings();
  const Settings& CurrentSettings() const { return settings_; }
  int LastCode() const { return lastCode_; }

signals:
  void runFinished(int code);

protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void contextMenuEvent(QContextMenuEvent* e) override;

private slots:
  void onOpen();
  void onUseRelay();
  void onLevel1();
  void onLevel2();
  void onLevel3();
  void onLevel4();
  void onEntrySelected(int index);
  void onTimer();

private:
  friend class RunSink;
  void build();
  void readSettings();
  void applyLocks();
  void disableControls();
  void enableControls();
  void takePathAtStart();
  void fillLevel1();
  void applyPackageRelayName();
  void finishRun(int code, const std::map<int, CFirmware>& entries, bool stayed);
  void appendLog(const QString& text);
  void ispFailedBox(IspFailStage stage);
  QWidget* add(QWidget* w, int id, int x, int y, int width, int height);
  qfw::QfwOpenOptions packageOptions() const;

  Switches sw_;
  DialogEnvironment env_;
  Settings settings_;
  RelayMap relays_;
  bool relayFileLoaded_ = false;
  bool relayNameMatched_ = false;
  OpenedPackage package_;
  QString packagePath_;
  std::map<int, QWidget*> controls_;
  QLineEdit *path_ = nullptr, *com_ = nullptr, *host_ = nullptr, *unit_ = nullptr, *relayId_ = nullptr;
  QPushButton *open_ = nullptr, *start_ = nullptr;
  QCheckBox* useRelay_ = nullptr;
  QComboBox *lists_[4] = {}, *entries_ = nullptr;
  QLabel *values_[8] = {}, *detailLabels_[4] = {}, *elapsed_ = nullptr, *status_ = nullptr;
  QLabel* portDevice_ = nullptr;  // the device behind the port number
  QProgressBar* progress_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QGroupBox *infoGroup_ = nullptr, *progressGroup_ = nullptr;
  QTimer timer_;
  qint64 startTime_ = 0;
  std::atomic<bool> running_{false};
  int lastCode_ = -1;
  std::unique_ptr<RoadSink> sink_;
  std::unique_ptr<UpgradeRun> run_;
  velmora::Worker<int> worker_;
};

}  // namespace flashtool::ui
