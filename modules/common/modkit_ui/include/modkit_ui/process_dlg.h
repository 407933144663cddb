#pragma once
// The modal progress dialog with which a module runs a long device or file
// job on a worker thread. The job never touches a widget: its status text and
// progress travel to the dialog as queued calls, and its result ends the
// dialog through WM_PROCESS_FINISHED. The dialog stays open, whatever the
// user presses, until the job has returned and its thread is joined.
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "modkit/module_messages.h"
#include "platform/manual_reset_event.h"
#include "platform/worker.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace modkit_ui {

inline constexpr unsigned WM_PROCESS_FINISHED = modkit::WM_PROCESS_FINISHED;
// The result of a job the user stopped.
inline constexpr int kResultStoppedByUser = 518;
// The result of a job that threw instead of returning a code; shown by the
// module window as an unknown error with this number.
inline constexpr int kResultJobFailed = 0xFFFF;

// Control ids of the dialog, as its language file and test drivers know them.
inline constexpr int kProcessCancelId = 2;
inline constexpr int kProcessBarId = 1000;
inline constexpr int kProcessSecondsId = 1001;
inline constexpr int kProcessStatusId = 1002;
inline constexpr int kProcessTimeLabelId = 1007;

// The block a job receives, filled by the dialog just before it starts.
struct WorkerParams {
  int parameter = 0;
  int instrumentModel = 0;  // byte 3 of the module record's instrument id
  int mode = 0;
  uint16_t eventIndex = 0;
  std::vector<uint16_t> eventIndexes;
};

class ProcessJob;

class CProcessDlg : public QDialog {
  Q_OBJECT
public:
  // The job's return is the dialog's result (518 instead when the user asked
  // it to stop).
  using Job = std::function<int(const ProcessJob&)>;

  explicit CProcessDlg(QWidget* owner, Job job = {});
  ~CProcessDlg() override;

  void SetJob(Job job) { job_ = std::move(job); }
  void SetWorkerParameter(int parameter) { params_.parameter = parameter; }
  void SetInstrumentModel(int model) { params_.instrumentModel = model; }
  void SetModeUpdateList() { params_.mode = 0; }
  void SetModeDownloadAll() { params_.mode = 1; }
  void SetModeDownloadEvent(uint16_t index) {
    params_.mode = 2;
    params_.eventIndex = index;
  }
  void SetModeDownloadSelected(const std::vector<uint16_t>& indexes) {
    params_.mode = 3;
    params_.eventIndexes = indexes;
  }
  void SetModeDeleteEvents(const std::vector<uint16_t>& indexes) {
    params_.mode = 4;
    params_.eventIndexes = indexes;
  }
  void SetModeRawFile(bool parseSaved) { params_.mode = parseSaved ? 6 : 5; }
  const WorkerParams& Params() const { return params_; }

  // Texts of section "dlg_process"; the caption is the variant's own key.
  void LoadTexts(const std::filesystem::path& langFile, int languageIndex, std::string_view captionKey,
                 std::string_view captionDefault);
  // The picture in the middle of the turning ring; the kit's own
  // (DefaultRingImage) until a module sets another.
  void SetRingImage(const QImage& image) { ringImage_ = image; }
  const QImage& RingImage() const { return ringImage_; }

  // Shows the dialog modally, runs the job and returns its result.
  int DoModal() { return exec(); }

  // UI-thread side of the job's reports.
  void SetStatusText(const QString& text);
  void SetProgressPos(int pos);

  // The cancel event the job hands to Linkhelp_OpenDevice.
  velmora::ManualResetEvent& CancelEvent() { return cancelEvent_; }
  bool WorkerRunning() const { return worker_.running(); }
  int RingAngle() const { return ringAngle_; }

  void done(int result) override;
  void reject() override;

protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

private:
  friend class ProcessJob;
  // A report of the job: its status text or its bar position.
  struct Report {
    bool isText = false;
    QString text;
    int pos = 0;
  };
  // The job's reports go through a list under our own lock and are taken,
  // in order, by a queued call that carries nothing: what the worker built
  // is handed over where it can be seen to be.
  void postReport(Report report);
  Q_INVOKABLE void takeReports();

  void OnCancel();
  void PlaceTimeRow();
  void start();
  void onSecondTick();
  void onRingTick();
  void endWith(int result);
  QImage ringPicture() const;

  Job job_;
  WorkerParams params_;
  velmora::ManualResetEvent cancelEvent_;
  QPushButton* cancel_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* seconds_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QImage ringImage_;
  int ringAngle_ = 0;
  QElapsedTimer elapsed_;
  QTimer secondTimer_;
  QTimer ringTimer_;
  bool started_ = false;
  bool ended_ = false;
  std::atomic<bool> reported_{false};
  std::mutex reportsMutex_;
  std::vector<Report> reports_;
  std::atomic<int> result_{0};
  // Last member: joined before anything the job can reach is destroyed.
  velmora::Worker<int> worker_;
};

// What a job sees of its dialog. Every call is safe from the worker thread:
// the dialog outlives the job, and the texts arrive as queued calls that are
// dropped when the window has gone meanwhile.
class ProcessJob {
public:
  // The dialog outlives the job: it joins the job's thread before it goes.
  ProcessJob(CProcessDlg* dialog, WorkerParams params, std::stop_token stop)
      : dialog_(dialog), params_(std::move(params)), stop_(std::move(stop)) {}

  const WorkerParams& Params() const { return params_; }
  // For Linkhelp_OpenDevice; the device then answers Linkhelp_IsStopped by it.
  velmora::ManualResetEvent* CancelEvent() const { return &dialog_->CancelEvent(); }
  // True once the user pressed Cancel or the dialog is going away.
  bool StopRequested() const { return dialog_->CancelEvent().isSet() || stop_.stop_requested(); }
  void SetStatusText(const std::string& text) const;
  void SetProgressPos(int pos) const;

private:
  CProcessDlg* dialog_;
  WorkerParams params_;
  std::stop_token stop_;
};

}  // namespace modkit_ui
