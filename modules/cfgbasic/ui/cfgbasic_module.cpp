/*
 * Carries one configuration module through its life under a host: InitModule builds the window,
 * context and page tree, later calls load, save or transfer the configuration, and TearDown drops
 * it all in a fixed order. Device work runs as a job on the transfer thread while this thread sits
 * in an event loop; the job fills a shared outcome, from which the summary, the controls and the
 * host are updated once it has ended. The host may unload the module from inside such a loop, so
 * code that goes on afterwards tests a weak copy of alive_ first. Edits in the page controls flow
 * the other way, into the work record.
 */
#include "cfgbasic_module.h"

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTreeWidgetItem>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "cfgbasic/project_storage.h"
#include "cfgbasic/summary.h"
#include "config_controls_qt/module_frame.h"
#include "config_controls_qt/page_windows.h"
#include "config_controls_qt/qt_control_view.h"
#include "items/first_gen_items.h"
#include "modcontract/module_contract.h"
#include "main_window.h"
#include "modkit/device_link.h"
#include "modkit/lang_text.h"
#include "modkit_ui/fleet_progress.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/process_dlg.h"
#include "modkit_ui/queued_call.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace cfgbasic_ui {

namespace {
// Copies units up to the terminating zero, so path must be neither null nor unterminated; SaveData
// and LoadData test for null before calling.
std::filesystem::path PathOf(const char16_t* path) {
  std::u16string s;
  for (size_t i = 0; path[i]; ++i) s.push_back(path[i]);
  return velmora::utf16ToUtf8(s);
}

// A transfer could not start because another one runs; never shown.
constexpr int kTransferBusy = -2;

// What the progress dialog's job waits for: the transfer thread's end.
struct TransferEnd {
  // Set after result is stored, so whoever wakes on it reads the final value.
  velmora::ManualResetEvent done;
  std::atomic<int> result{kTransferBusy};
};
}  // namespace

CfgbasicModule::CfgbasicModule() = default;
CfgbasicModule::~CfgbasicModule() { TearDown(); }

// Runs from UninitModule, from the destructor and at the start or failure of InitModule, possibly
// several times in a row; each step tests or accepts an empty pointer.
void CfgbasicModule::TearDown() {
  // A transfer still under way is asked to stop and joined before anything
  // it works on goes; the fleet queue sends what waits, within the client's
  // own time-outs.
  if (transfer_) transfer_->StopAndJoin();
  transfer_.reset();
  if (fleet_) fleet_->Shutdown();
  fleet_.reset();
  // alive_ is the sole owner, so the weak copies held by functions still on the stack expire here.
  alive_.reset();
  // The context speaks to the page controls through the client's view, so
  // it goes first; the window takes the tree, the client and every control.
  ctx_.reset();
  if (main_ && commandDepth_ > 0) {
    // Unloaded from inside one of the window's own commands (a dialog's
    // loop): the button that started it is still on the stack. The window
    // leaves the host's module area now and is deleted once that returns.
    main_->hide();
    main_->setParent(nullptr);
    main_->deleteLater();
  } else {
    delete main_;
  }
  main_ = nullptr;
  // OnCommand does not take its own count back after an unload, so the depth is cleared here.
  commandDepth_ = 0;
  model_ = {};
}

QString CfgbasicModule::Text(const char* key, const char* defaultText, size_t length) const {
  return QString::fromStdString(
      modkit::ReadLangString(languageFile_, static_cast<int>(record_.languageId), "main", key, defaultText, length));
}

// Returns 0 with *window set, or a refusal code with *window left as it was. The order of the
// steps matters: the context needs the window's view, the pages need the context and its tables,
// and the tree needs the finished page titles.
int CfgbasicModule::InitModule(const InputModuleData* record, QWidget** window) {
  if (!record || !window) return kInitNoWindow;
  // Comes after the argument test, so a call with a null argument leaves a running module as it
  // is.
  TearDown();
  record_ = *record;
  char16_t lang[260] = {};
  InputModuleData_GetLanguageIni(&record_, lang, 260, reinterpret_cast<const void*>(&PathOf));
  // The buffer starts zeroed, so without a language file the path stays empty, and env.lang below
  // then has no text to offer.
  languageFile_ = lang[0] ? PathOf(lang) : std::filesystem::path();
  const int languageIndex = static_cast<int>(record_.languageId);
  moduleName_ = modkit::ReadLangString(languageFile_, languageIndex, "main", "modulename", "Setup", 30);

  main_ = new CVelDllMain(record_.hostWindow, [this](const char* key, const char* def, size_t n) {
    return Text(key, def, n);
  });
  // Stays hidden while it is built; its show event later expands the tree and selects the summary.
  main_->hide();
  ctx_ = std::make_unique<cfgbasic::CfgbasicContext>(*main_->Client()->View());
  ctx_->record = record_;
  QPointer<CVelDllMain> window_(main_);
  // Refusals are posted to the window rather than shown here, so the message box opens from the
  // event loop and not inside the code that refused the value. The QPointer turns both sinks into
  // no-ops once the window is gone.
  ctx_->sink.rangeError = [window_](int controlId, const cfgbasic::RangeDef& rule) {
    if (window_) window_->PostRangeError(controlId, rule);
  };
  ctx_->sink.selectOne = [window_](int pageId) {
    if (window_) modkit_ui::PostHostMessage(window_, MSG_ITEM_SELECT_ERROR, static_cast<quintptr>(pageId));
  };
  ctx_->sink.beep = [] { QApplication::beep(); };
  // Attach reads the access mask for the buttons, so the record has to be in the context by now.
  main_->Attach(ctx_.get());
  const std::filesystem::path programFolder = velmora::programFolder();
  ctx_->sensorTable = modkit::SensorTable::Load(ctx_->record, programFolder);
  units_ = modkit::UnitTable::Load(ctx_->record, programFolder);
  // The context keeps a pointer to the member, not a copy; TearDown drops the context while units_
  // still exists.
  ctx_->units = &units_;
  // Starts from empty tables, so a repeated InitModule does not register the items on top of the
  // earlier ones.
  tables_ = cfgbasic::ItemTables();
  cfgbasic::items::RegisterFirstGenItems(tables_);

  cfgbasic::PageEnv env;
  env.record = &ctx_->record;
  env.moduleFolder = programFolder;
  const std::filesystem::path langFile = languageFile_;
  // Gives nullopt without a language file and when the lookup reports failure, so the caller can
  // tell a lacking text from one that was read. It captures copies only and does not depend on
  // this object.
  env.lang = [langFile, languageIndex](std::string_view section, std::string_view key) -> std::optional<std::string> {
    std::string out;
    if (langFile.empty() || !modkit::ReadLangString(langFile, languageIndex, section, key, "", 1024, out))
      return std::nullopt;
    return out;
  };
  const std::vector<uint8_t> xml = cfgbasic::ReadPageDescription(env);
  // The host unloads a module whose start failed without UninitModule:
  // nothing may stay behind in its module area.
  if (xml.empty()) {
    TearDown();
    return kInitNoPages;
  }
  // A description that does not parse or has no "content" is as good as
  // none.
  if (!cfgbasic::SetupPages(*ctx_, env, xml, model_)) {
    TearDown();
    return kInitNoPages;
  }
  // Titles go into model_ first, because BuildTree copies them into the tree items as it makes
  // them. Every node with the page's id takes the title.
  cfgbasic::ApplyPageTexts(*ctx_, env, model_, [this](int pageId, const std::string& title) {
    for (cfgbasic::PageNode& n : model_.nodes)
      if (n.id == pageId) n.title = title;
  });
  main_->BuildTree(model_);
  main_->UpdateAccessButtons();
  main_->onCommand = [this](int command) { OnCommand(command); };
  main_->onPageControlChanged = [this](int controlId) { OnPageControlChanged(controlId); };
  // RunOnDialog, RunSinglePage and OnPageControlChanged use the runner without testing it, so it
  // has to exist before the window's signals can reach them.
  transfer_ = std::make_shared<cfgbasic::TransferRunner>();
  fleet_ = std::make_unique<cfgbasic::FleetUploader>(ctx_->record,
                                                     modkit_ui::MakeFleetProgressPoster(main_->HostMain()));
  // The number means nothing; only the lifetime of the object counts.
  alive_ = std::make_shared<int>(0);
  ShowConfigSummary();
  *window = main_;
  return kInitOk;
}

int CfgbasicModule::UninitModule() {
  TearDown();
  return 0;
}

// Works before InitModule too, with the name Setup. The field is zeroed whole and takes at most 29
// UTF-16 units: Setup copies 5 units, or 10 bytes, while a name of 35 units is cut to its first
// 29.
int CfgbasicModule::GetModuleInfo(ModuleInfo* info) const {
  if (!info) return 0;
  const std::u16string name = velmora::utf8ToUtf16(moduleName_);
  std::memset(info->name, 0, sizeof info->name);
  std::memcpy(info->name, name.data(), std::min(name.size(), size_t{29}) * sizeof(char16_t));
  info->hasProjectData = 1;
  return 0;
}

// The module and the context each hold a copy of the record, and both must carry the same mask.
// Only the low byte counts: 0x103 becomes 0x03.
int CfgbasicModule::ProvidePwMask(int mask) {
  record_.accessMask = static_cast<uint8_t>(mask & 0xFF);
  if (ctx_) ctx_->record.accessMask = record_.accessMask;
  if (main_) main_->UpdateAccessButtons();
  return 0;
}

int CfgbasicModule::SaveData(const char16_t* path) {
  if (!ctx_ || !path) return kStorageFailed;
  return cfgbasic::SaveModuleData(PathOf(path), ctx_->record, ctx_->configurationPresent, ctx_->work) ? 0
                                                                                                      : kStorageFailed;
}

int CfgbasicModule::LoadData(const char16_t* path) {
  if (!ctx_ || !path) return kStorageFailed;
  if (!cfgbasic::LoadConfiguration(*ctx_, tables_, units_, PathOf(path))) return kStorageFailed;
  // The host is not told of a change here, unlike in ContentModified: the work record has just
  // come from the project file.
  ShowConfigSummary();
  return 0;
}

// Answers 1 when there is a configuration to show and 0 when there is none. The first call
// downloads it, sensors included; once the flag is set, later calls return at once, and after a
// failed download the flag stays clear, so the next call tries again.
int CfgbasicModule::AboutToShow() {
  if (!ctx_ || !main_) return 0;
  if (ctx_->configurationPresent) return 1;
  const std::weak_ptr<int> alive = alive_;
  const int rc = RunDownload(true);
  if (alive.expired()) return 0;
  if (rc == cfgbasic::kRoadOk) {
    ctx_->configurationPresent = true;
    return 1;
  }
  ShowLinkErrorMessage(rc);
  return 0;
}

// Group titles are taken from the tree items, so the summary uses the same words as the tree; a
// group without an item yields nullopt. The text is kept in summaryText_ for ExportSummary.
void CfgbasicModule::ShowConfigSummary() {
  if (!ctx_ || !main_) return;
  config_controls_qt::VelConfigTree* tree = main_->Tree();
  const std::string text =
      cfgbasic::BuildConfigSummary(*ctx_, tables_, [tree](int groupId) -> std::optional<std::string> {
        QTreeWidgetItem* item = tree->FindPage(groupId);
        if (!item) return std::nullopt;
        return item->text(0).toStdString();
      });
  main_->ShowConfigSummary(text);
  summaryText_ = text;
}

void CfgbasicModule::ContentModified() {
  modkit_ui::PostHostMessage(main_->HostMain(), modkit::WM_HOST_CONTENT_MODIFIED);
  ShowConfigSummary();
}

// Builds the message from the work record as it stands, stamped with the current time. When
// BuildFleetRecord yields nothing, nothing is queued.
void CfgbasicModule::QueueFleetRecord() {
  if (!fleet_) return;
  if (auto m = cfgbasic::BuildFleetRecord(*ctx_, tables_, units_, static_cast<int64_t>(std::time(nullptr))))
    fleet_->Queue(std::move(*m));
}

// The values come from ctx_->work, so this must wait until the transfer has finished filling it.
void CfgbasicModule::ShowReadItems(const std::vector<cfgbasic::ShowEntry>& show) {
  for (const cfgbasic::ShowEntry& e : show) tables_.ShowItemInControls(*ctx_, e.replyCode, ctx_->work, e.controls);
}

// Three threads take part: this one runs the dialog's modal loop, the dialog's worker waits, and
// the transfer thread runs the job. The job's result travels back through TransferEnd to the
// worker, and callers read the dialog's return value as the road result.
int CfgbasicModule::RunOnDialog(bool download, RoadJob job) {
  if (transfer_->Running()) return kTransferBusy;
  const int lang = static_cast<int>(record_.languageId);
  // The status texts are read before the dialog opens, so the transfer thread only looks keys up
  // in a finished map. A key that is not in it leaves the shown status as it was.
  auto status = std::make_shared<std::map<std::string, std::string>>();
  for (const auto& [key, def] : {std::pair{"precommand", "Handling precommands..."}, {"download", "Downloading..."},
                                 {"upload", "Uploading..."}, {"parsing", "Parsing..."}})
    (*status)[key] = modkit::ReadLangString(languageFile_, lang, "comm_thread", key, def, 128);

  modkit_ui::CProcessDlg dlg(main_->HostMain());
  dlg.LoadTexts(languageFile_, lang, download ? "download_config" : "upload_config",
                download ? "Download Configuration" : "Upload Configuration");
  if (download) dlg.SetModeDownloadAll();
  // The top byte of the id is the model: an id of 0x1A000005 gives 0x1A, or 26.
  dlg.SetInstrumentModel(static_cast<int>(ctx_->record.id >> 24));
  std::shared_ptr<cfgbasic::TransferRunner> runner = transfer_;
  // The dialog's own worker only waits: the transfer runs on the module's
  // transfer thread, which an unload stops and joins.
  dlg.SetJob([runner, job = std::move(job), status](const modkit_ui::ProcessJob& pj) -> int {
    auto end = std::make_shared<TransferEnd>();
    cfgbasic::RoadProgress progress;
    // The callbacks refer to pj, which belongs to the dialog's worker. That holds because the
    // worker does not leave this function before the transfer has signalled its end.
    progress.position = [&pj](int pos) { pj.SetProgressPos(pos); };
    progress.status = [&pj, status](const char* key) {
      if (auto it = status->find(key); it != status->end()) pj.SetStatusText(it->second);
    };
    const bool started = runner->Start(
        [job, progress](const std::atomic<bool>& stop, velmora::ManualResetEvent* cancel) {
          return job(stop, cancel, progress);
        },
        [end](int result) {
          end->result = result;
          end->done.set();
        });
    // The test at the top merely saves opening a dialog in vain; this one decides. Nobody would
    // set done for a transfer that did not start, so waiting on it would never end.
    if (!started) return kTransferBusy;
    // Looks for a stop request every 20 ms. A request only cancels the transfer and the wait goes
    // on until it has really ended, so Cancel may be called many times for one stop.
    while (!end->done.wait(std::chrono::milliseconds(20)))
      if (pj.StopRequested()) runner->Cancel();
    return end->result.load();
  });
  return dlg.DoModal();
}

int CfgbasicModule::RunDownload(bool readSensorsFirst) {
  cfgbasic::RoadOptions opts;
  opts.readSensorsFirst = readSensorsFirst;
  opts.modelCode = static_cast<uint8_t>(ctx_->record.id >> 24);
  auto outcome = std::make_shared<cfgbasic::DownloadOutcome>();
  outcome->result = kTransferBusy;
  // The job holds plain references to the context and the tables. They stay valid because TearDown
  // joins the transfer thread before it drops the context.
  cfgbasic::CfgbasicContext& ctx = *ctx_;
  const cfgbasic::ItemTables& tables = tables_;
  const std::weak_ptr<int> alive = alive_;
  // The transfer only exchanges and fills the records; what it read is
  // shown below, on this thread, once the dialog has closed.
  const int rc = RunOnDialog(true, [&ctx, &tables, outcome, opts, problem = openProblem_](
                                       const std::atomic<bool>& stop, velmora::ManualResetEvent* cancel,
                                       const cfgbasic::RoadProgress& progress) {
    // Device and link live on the transfer thread for the length of the job; the reason a port did
    // not open is copied out before they go.
    CDeviceLink device;
    cfgbasic::DeviceRoadLink link(device, ctx.record, cancel, false);
    *outcome = cfgbasic::DownloadConfig(ctx, tables, link, opts, stop, progress);
    *problem = device.OpenProblem();
    return outcome->result;
  });
  // After an unload the references above point to nothing, and after a busy refusal the outcome
  // was never filled.
  if (alive.expired() || rc == kTransferBusy) return rc;
  // The sensor list is replaced as soon as it is read, whatever follows.
  if (outcome->sensorsRead) cfgbasic::SetSensorLabels(ctx, opts.modelCode, units_);
  if (rc != cfgbasic::kRoadOk) return rc;
  // Both branches rebuild the summary, as ContentModified does so itself; the difference is
  // whether the host hears of a change.
  if (outcome->replyChanged)
    ContentModified();
  else
    ShowConfigSummary();
  ShowReadItems(outcome->show);
  if (outcome->queueFleet) QueueFleetRecord();
  return rc;
}

// otherInstrument is true for the Config all command and false for a plain upload; it reaches both
// the options and the link. A value that fails the check ends the call before any dialog opens.
int CfgbasicModule::RunUpload(bool otherInstrument) {
  bool changed = false;
  const int checked = cfgbasic::CheckUploadValues(*ctx_, tables_, &changed);
  if (checked != cfgbasic::kRoadOk) return checked;
  // The check may itself alter the work record, which counts as a change like any edit.
  if (changed) ContentModified();
  cfgbasic::RoadOptions opts;
  opts.otherInstrument = otherInstrument;
  opts.modelCode = static_cast<uint8_t>(ctx_->record.id >> 24);
  auto outcome = std::make_shared<cfgbasic::UploadOutcome>();
  cfgbasic::CfgbasicContext& ctx = *ctx_;
  const cfgbasic::ItemTables& tables = tables_;
  const std::weak_ptr<int> alive = alive_;
  const int rc = RunOnDialog(false, [&ctx, &tables, outcome, opts, problem = openProblem_](
                                        const std::atomic<bool>& stop, velmora::ManualResetEvent* cancel,
                                        const cfgbasic::RoadProgress& progress) {
    CDeviceLink device;
    cfgbasic::DeviceRoadLink link(device, ctx.record, cancel, opts.otherInstrument);
    *outcome = cfgbasic::UploadConfig(ctx, tables, link, opts, stop, progress);
    *problem = device.OpenProblem();
    return outcome->result;
  });
  // QueueFleetRecord reads the module's members, so the unload test has to come before it.
  if (alive.expired()) return rc;
  if (rc == cfgbasic::kRoadOk && outcome->queueFleet) QueueFleetRecord();
  return rc;
}

int CfgbasicModule::RunSinglePage(bool write) {
  if (transfer_->Running()) return kTransferBusy;
  cfgbasic::CfgbasicContext& ctx = *ctx_;
  const cfgbasic::ItemTables& tables = tables_;
  // The page's controls are read here; the transfer thread only sends.
  cfgbasic::PreparedWrite prepared;
  if (write) {
    prepared = cfgbasic::PrepareCurrentPageWrite(ctx, tables);
    if (prepared.controlsChanged) ContentModified();
    // With nothing to send, the outcome of the preparation is the answer and no transfer is
    // started.
    if (!prepared.send) return prepared.result;
  }
  // Only the half that matches write is filled. The struct is shared, since the transfer thread
  // writes it and this thread reads it afterwards.
  struct Single {
    cfgbasic::DownloadOutcome read;
    cfgbasic::UploadOutcome written;
  };
  auto state = std::make_shared<Single>();
  const std::weak_ptr<int> alive = alive_;
  QEventLoop loop;
  // The loop lives on this stack frame, so the queued call that ends it goes through a guard and
  // does nothing if the loop is already gone.
  QPointer<QEventLoop> guard(&loop);
  QPointer<CVelDllMain> window(main_);
  main_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool started = transfer_->Start(
      [&ctx, &tables, state, write, prepared, problem = openProblem_](const std::atomic<bool>&,
                                                                       velmora::ManualResetEvent* cancel) {
        CDeviceLink device;
        cfgbasic::DeviceRoadLink link(device, ctx.record, cancel, false);
        // The whole outcome is stored in state, while the runner gets just its result number.
        const int result = write ? (state->written = cfgbasic::SendPreparedWrite(ctx, link, prepared)).result
                                 : (state->read = cfgbasic::ReadCurrentPage(ctx, tables, link)).result;
        *problem = device.OpenProblem();
        return result;
      },
      [guard](int) {
        // Runs at the transfer's end, so the quit is queued to the application's thread. A
        // transfer that finishes before exec begins is not missed: the queued call waits until the
        // loop handles it.
        modkit_ui::QueueCall(qApp, [guard] {
          if (guard) guard->quit();
        });
      });
  if (started) loop.exec();
  // The override cursor belongs to the application, so it is taken back even when the module was
  // unloaded meanwhile.
  QApplication::restoreOverrideCursor();
  if (alive.expired()) return 0;
  if (window) window->setEnabled(true);
  if (!started) return kTransferBusy;
  if (write) {
    if (state->written.result == cfgbasic::kRoadOk && state->written.queueFleet) QueueFleetRecord();
    return state->written.result;
  }
  // A failed read leaves the controls as they were.
  if (state->read.result == cfgbasic::kRoadOk) {
    if (state->read.replyChanged) ContentModified();
    ShowReadItems(state->read.show);
  }
  return state->read.result;
}

void CfgbasicModule::OnPageControlChanged(int controlId) {
  // Edits made while a transfer runs belong to no record yet.
  if (!ctx_ || !main_ || !main_->isVisible() || transfer_->Running()) return;
  // One changed control has its whole page group read into the work record; the host is told only
  // when that altered something.
  if (cfgbasic::ApplyPageFromControls(*ctx_, tables_, cfgbasic::GroupOf(controlId))) ContentModified();
}

void CfgbasicModule::ExportSummary() {
  const QDate today = QDate::currentDate();
  const QString proposed =
      QString::fromStdString(cfgbasic::ProposedSummaryName(ctx_->record, today.year(), today.month(), today.day()));
  // A copy, because the export dialog runs a loop during which the module and its summaryText_ may
  // go.
  const std::string text = summaryText_;
  const std::weak_ptr<int> alive = alive_;
  const auto result = config_controls_qt::RunTextExport(
      main_->HostMain(), proposed,
      [&text](const std::filesystem::path& path) { return cfgbasic::ExportConfigSummary(path, text); });
  if (alive.expired()) return;
  if (result == config_controls_qt::ExportResult::Failed)
    QMessageBox::critical(main_, Text("msgbox_error", "ERROR", 20),
                          Text("export_failed", "Failed to export configue summary.", 100));
}

void CfgbasicModule::OnCommand(int command) {
  if (!ctx_ || !main_) return;
  // A modal dialog runs the host's loop: the module may be unloaded before
  // it returns.
  const std::weak_ptr<int> alive = alive_;
  // While the count is above zero, TearDown hides and detaches the window and defers its deletion,
  // since the clicked button is still on the stack.
  ++commandDepth_;
  const int rc = RunCommand(command);
  if (alive.expired()) return;
  --commandDepth_;
  if (rc != cfgbasic::kRoadOk && rc != kTransferBusy) ShowLinkErrorMessage(rc);
}

int CfgbasicModule::RunCommand(int command) {
  const std::weak_ptr<int> alive = alive_;
  int rc = cfgbasic::kRoadOk;
  switch (command) {
    case kCmdGet:
    case kCmdSet:
      rc = RunSinglePage(command == kCmdSet);
      break;
    case kCmdDownload:
      rc = RunDownload(false);
      break;
    case kCmdUpload:
    case kCmdConfigAll:
      // Any answer but Yes, or an unload while the question is open, ends the command as a success
      // with nothing done, so no error box follows.
      if (QMessageBox::question(main_->HostMain(), Text("msgbox_prompt", "PROMPT", 20),
                                Text("prompt_continue_upload",
                                     "Do you want to upload all configuration to the instrument?", 100),
                                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes ||
          alive.expired())
        return cfgbasic::kRoadOk;
      rc = RunUpload(command == kCmdConfigAll);
      break;
    case kCmdPrint:
      main_->PrintConfigSummary(true);
      break;
    case kCmdExport:
      ExportSummary();
      break;
    default:
      break;
  }
  return rc;
}

// Looks the code up in the table, whose flag picks the icon and caption: 518 gives an information
// box, 516 an error box. A code outside the table, say 999, ends as "Unknown Error(999)." in the
// default text, under the information caption.
void CfgbasicModule::ShowLinkErrorMessage(int code) {
  struct Entry {
    int code;
    const char* key;
    const char* text;
    bool error;
  };
  static constexpr Entry kTexts[] = {
      {516, "err_sn_incorrect", "SN is incorrect. Please redetect the instrument.", true},
      {517, "err_recv_data", "Data received from the instrument is incorrect.", true},
      {518, "err_stop_by_user", "Stopped by user.", false},
      {528, "err_instrid_incorrect", "Instrument ID is incorrect. Cannot continue.", true},
      {530, "err_communication_mode", "The communicatiom mode is wrong.", true},
      {769, "err_cannot_open_com", "Cannot open COM Port.", true},
      {770, "err_cannot_communicate", "Cannot communicate with the instrument.", true},
  };
  QString text;
  bool error = false;
  for (const Entry& t : kTexts)
    if (t.code == code) {
      text = Text(t.key, t.text, 100);
      error = t.error;
    }
  // These two codes concern reaching the instrument through the port, so the reason noted by the
  // last transfer is worked into the text.
  if (code == 769 || code == 770)
    text = QString::fromStdString(modkit::WithOpenProblem(text.toStdString(), *openProblem_));
  if (text.isEmpty()) {
    // The language text is only a template: the code goes in through the
    // default's own conversion, never as a caller's format string.
    const std::string tmpl = Text("err_unknown", "Unknown Error(%d).", 100).toStdString();
    text = QString::fromStdString(modkit::FormatLangText(tmpl, "Unknown Error(%d).", code)).left(128);
  }
  const QString caption = error ? Text("msgbox_error", "ERROR", 20) : Text("msgbox_information", "INFORMATION", 20);
  // The parent is the host's widget and not this module's window, so an unload while the box is
  // open does not delete the box along with the window.
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, caption, text, QMessageBox::Ok,
                  main_ ? main_->HostMain() : nullptr);
  box.exec();
}

// Keeps both copies of the record in step; the transfers build their link from the context's copy.
// Returns 1 when the header was taken, 0 for null.
int CfgbasicModule::SetModuleParameter(const DxbHeader* link) {
  if (!link) return 0;
  record_.link = *link;
  if (ctx_) ctx_->record.link = *link;
  return 1;
}

}  // namespace cfgbasic_ui
