// The hooks through which the window reaches the rest of the datalog: the
// core's sheet, the download run under the progress dialog (its sink turns
// the run's reports into the dialog's texts and the window's messages) and
// the fleet upload.
#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>

#include "logbook/download/datalog_copies.h"
#include "logbook/identity_texts.h"
#include "logbook/download/datalog_upload.h"
#include "logbook/download/download_sink.h"
#include "logbook/download/download_thread.h"
#include "modkit/lang_text.h"
#include "modkit/module_messages.h"
#include "modkit_ui/file_folder.h"
#include "modkit_ui/fleet_progress.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/process_dlg.h"
#include "modkit_ui/queued_call.h"
#include "module_state.h"
#include "platform/text.h"
#include "vel_dll_main.h"

namespace logbook_ui {

namespace {

// Runs on the worker; everything that touches a widget goes to the UI thread.
class WindowSink : public logbook::download::DownloadSink {
public:
  // The job is held by reference and must outlive the sink; RunDownload keeps the sink on its own
  // stack for that reason. Window and host are guarded pointers that turn null when the widget is
  // destroyed during a run.
  WindowSink(const modkit_ui::ProcessJob& job, QWidget* window, QWidget* host)
      : job_(job), window_(window), host_(host) {}

  // The cast drops the fraction, so 42.9 is reported as 42.
  void SetProgressPos(double position) override { job_.SetProgressPos(static_cast<int>(position)); }
  void SetProgressText(const std::u16string& text) override { job_.SetStatusText(velmora::utf16ToUtf8(text)); }
  void ContentModified() override { modkit_ui::PostHostMessage(host_, modkit::WM_HOST_CONTENT_MODIFIED); }
  // The window refreshes from the model only once the run has let go of it.
  void DataChanged() override { dataChanged_ = true; }
  // RunDownload calls this after ThreadCommDownload has returned. However often the run reported
  // DataChanged, the window gets one message, and none if nothing changed.
  void RunOver() {
    if (dataChanged_) modkit_ui::PostHostMessage(window_, modkit::WM_MODULE_DATA_CHANGED);
  }
  // The lambda writes into a local of this function, so the call has to wait until the dialog has
  // closed. A cancelled dialog leaves the optional empty.
  std::optional<std::filesystem::path> PickRawFile() override {
    std::optional<std::filesystem::path> picked;
    QPointer<QWidget> host = host_;
    modkit_ui::QueueCallAndWait(qApp, [&picked, host] {
      QString path = modkit_ui::GetOpenFileName(host, QString(), QString(), "Raw Data File(*.bin)");
      if (!path.isEmpty()) picked = std::filesystem::path(path.toStdString());
    });
    return picked;
  }
  void ReportFileError(const std::filesystem::path& path, const std::string& error) override {
    QPointer<QWidget> host = host_;
    // The text is built here and captured by value, so the lambda needs neither of the caller's
    // references.
    QString text = QString::fromStdString(path.string() + "\n" + error);
    modkit_ui::QueueCallAndWait(qApp, [host, text] { QMessageBox::critical(host, Q(Module().msgError), text); });
  }
  void ShowSavedFile(const std::filesystem::path& path) override { logbook::download::ShowInFileManager(path); }

private:
  const modkit_ui::ProcessJob& job_;
  QPointer<QWidget> window_;
  QPointer<QWidget> host_;
  bool dataChanged_ = false;
};

// The summary's columns measured in its own font, 9-point Courier New.
class SummaryMeasurer : public logbook::TextMeasurer {
public:
  SummaryMeasurer() = default;
  int TabbedTextWidth(std::u16string_view text) const override {
    return metrics_.horizontalAdvance(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  }
  // A twip is 1/1440 inch, so at this density a pixel equals 15 twips and a 40-pixel text 600.
  int PixelsPerInch() const override { return 96; }

private:
  static QFont Font() {
    QFont f("Courier New");
    // Where Courier New is not installed, the hint asks for another fixed-width font, which keeps
    // the summary's columns comparable.
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(9);
    return f;
  }
  QFont font_ = Font();
  // Members are initialised in the order they are declared, so font_ has to stay above the metrics
  // built from it.
  QFontMetrics metrics_{font_};
};

// Binds the module state to one run: the request comes from the job's parameters, the results go
// into the module's models, and the return code goes back to the dialog. The sink is declared
// before the copies that point to it, so it is destroyed after them.
int RunDownload(const modkit_ui::ProcessJob& job) {
  ModuleState& m = Module();
  QWidget* window = m.window;
  // The host's main window is looked for two levels above the module window. If either level is
  // missing, the boxes get no parent.
  QWidget* host = window && window->parentWidget() ? window->parentWidget()->parentWidget() : nullptr;
  WindowSink sink(job, window, host);
  // The uploader is only borrowed: UninitModule waits for the worker to end before it resets it.
  logbook::download::DatalogCopies copies(m.record, &sink, m.uploader.get());
  logbook::download::DownloadModule module;
  module.record = &m.record;
  // The run works on the window's own model, not on a copy, which is why the refresh message is
  // held back until the end.
  module.kept = &m.model;
  module.download = &m.download;
  module.copies = &copies;
  module.sensors = m.Context();
  module.openProblem = &m.openProblem;
  // The status texts are read at each start, over their English defaults.
  const auto read = [&m](const char* key, std::u16string& text) {
    text = velmora::utf8ToUtf16(
        modkit::ReadLangString(m.langFile, m.language, "comm_thread", key, velmora::utf16ToUtf8(text), 128));
  };
  read("download", module.texts.download);
  read("parsing", module.texts.parsing);
  read("open_file", module.texts.openFile);
  read("delete", module.texts.deleting);
  logbook::download::DownloadRequest request;
  request.mode = job.Params().mode;
  request.eventIndex = job.Params().eventIndex;
  request.eventIndexes = job.Params().eventIndexes;
  // StopDownload sets this same cancel event when the module is unloaded.
  const int rc = logbook::download::ThreadCommDownload(request, module, sink, job.CancelEvent());
  sink.RunOver();
  return rc;
}

}  // namespace

// InitModule calls this after ResetModule, which would otherwise replace the hooks with empty
// functions.
void InstallDatalogHooks(DatalogHooks& hooks) {
  hooks.buildSheet = [](logbook::EventAll& event, const logbook::SensorContext& ctx) { event.BuildSheet(ctx); };
  hooks.summary = [](logbook::EventAll& event, std::vector<int>& widths) {
    SummaryMeasurer measurer;
    std::u16string text;
    std::vector<uint32_t> twips;
    event.FormatSummary(text, twips, Module().Context(), &measurer);
    widths.assign(twips.begin(), twips.end());
    return text;
  };
  hooks.downloadJob = RunDownload;
}

// The context carries plain pointers to the sensor and unit tables, so both must be loaded first.
// On unload the uploader is shut down before the tables are released.
void StartUploader(QObject* progressReceiver) {
  ModuleState& m = Module();
  m.uploader = std::make_unique<logbook::download::DatalogUploader>(
      m.record, modkit_ui::MakeFleetProgressPoster(progressReceiver), m.Context());
}

}  // namespace logbook_ui
