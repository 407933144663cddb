#include "cfgbasic_module.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <thread>

#include "cfgbasic/device_road.h"
#include "cfgbasic/project_storage.h"
#include "config_controls_qt/page_windows.h"
#include "config_controls_qt/qt_control_view.h"
#include "items/first_gen_items.h"
#include "main_window.h"
#include "modkit/device_link.h"
#include "modkit/lang_text.h"
#include "modkit_ui/process_dlg.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace cfgbasic_ui {

namespace {
std::filesystem::path PathOf(const char16_t* path) {
  std::u16string s;
  for (size_t i = 0; path[i]; ++i) s.push_back(path[i]);
  return velmora::utf16ToUtf8(s);
}
}  // namespace

CfgbasicModule::CfgbasicModule() = default;
CfgbasicModule::~CfgbasicModule() { TearDown(); }

void CfgbasicModule::TearDown() {
  // The context speaks to the page controls through the client's view, so
  // it goes first; the window takes the tree, the client and every control.
  ctx_.reset();
  delete main_;
  main_ = nullptr;
  model_ = {};
}

int CfgbasicModule::InitModule(const InputModuleData* record, QWidget** window) {
  if (!record || !window) return kInitBadPages;
  TearDown();
  record_ = *record;
  char16_t lang[260] = {};
  InputModuleData_GetLanguageIni(&record_, lang, 260, reinterpret_cast<const void*>(&PathOf));
  languageFile_ = lang[0] ? PathOf(lang) : std::filesystem::path();
  const int languageIndex = static_cast<int>(record_.languageId);
  moduleName_ = modkit::ReadLangString(languageFile_, languageIndex, "main", "modulename", "Configuration", 30);

  main_ = new CVelDllMain(record_.hostWindow);
  main_->hide();
  ctx_ = std::make_unique<cfgbasic::CfgbasicContext>(*main_->Client()->View());
  ctx_->record = record_;
  main_->Attach(ctx_.get());
  const std::filesystem::path programFolder = velmora::programFolder();
  ctx_->sensorTable = modkit::SensorTable::Load(ctx_->record, programFolder);
  units_ = modkit::UnitTable::Load(ctx_->record, programFolder);
  ctx_->units = &units_;
  tables_ = cfgbasic::ItemTables();
  cfgbasic::items::RegisterFirstGenItems(tables_);

  cfgbasic::PageEnv env;
  env.record = &ctx_->record;
  env.moduleFolder = programFolder;
  const std::filesystem::path langFile = languageFile_;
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
  if (!cfgbasic::SetupPages(*ctx_, env, xml, model_)) {
    TearDown();
    return kInitBadPages;
  }
  cfgbasic::ApplyPageTexts(*ctx_, env, model_, [this](int pageId, const std::string& title) {
    for (cfgbasic::PageNode& n : model_.nodes)
      if (n.id == pageId) n.title = title;
  });
  main_->BuildTree(model_);
  main_->UpdateAccessButtons();
  main_->onCommand = [this](int command) { OnCommand(command); };
  *window = main_;
  return kInitOk;
}

int CfgbasicModule::UninitModule() {
  TearDown();
  return 0;
}

int CfgbasicModule::GetModuleInfo(ModuleInfo* info) const {
  if (!info) return 0;
  const std::u16string name = velmora::utf8ToUtf16(moduleName_);
  std::memset(info->name, 0, sizeof info->name);
  std::memcpy(info->name, name.data(), std::min(name.size(), size_t{29}) * sizeof(char16_t));
  info->hasProjectData = 1;
  return 0;
}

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
  return cfgbasic::LoadConfiguration(*ctx_, tables_, units_, PathOf(path)) ? 0 : kStorageFailed;
}

int CfgbasicModule::AboutToShow() {
  if (!ctx_ || !main_) return 0;
  if (ctx_->configurationPresent) return 1;
  const int rc = RunDownload(true);
  if (rc == cfgbasic::kRoadOk) return 1;
  ShowLinkErrorMessage(rc);
  return 0;
}

int CfgbasicModule::RunDownload(bool readSensorsFirst) {
  modkit_ui::CProcessDlg dlg(main_->HostMain());
  dlg.LoadTexts(languageFile_, static_cast<int>(record_.languageId), "caption", "Downloading");
  dlg.SetModeDownloadAll();
  cfgbasic::RoadOptions opts;
  opts.readSensorsFirst = readSensorsFirst;
  opts.modelCode = static_cast<uint8_t>(ctx_->record.id >> 24);
  cfgbasic::DownloadOutcome outcome;
  cfgbasic::CfgbasicContext& ctx = *ctx_;
  const cfgbasic::ItemTables& tables = tables_;
  // The worker only exchanges and fills the records; what it read is shown
  // below, on this thread, once the dialog has closed.
  dlg.SetJob([&ctx, &tables, &outcome, opts](const modkit_ui::ProcessJob& job) {
    CDeviceLink device;
    cfgbasic::DeviceRoadLink link(device, ctx.record, job.CancelEvent(), opts.otherInstrument);
    std::atomic<bool> stop{false};
    cfgbasic::RoadProgress progress;
    progress.position = [&job](int pos) { job.SetProgressPos(pos); };
    outcome = cfgbasic::DownloadConfig(ctx, tables, link, opts, stop, progress);
    return outcome.result;
  });
  const int rc = dlg.DoModal();
  if (rc != cfgbasic::kRoadOk) return rc;
  if (outcome.sensorsRead) cfgbasic::SetSensorLabels(ctx, opts.modelCode, units_);
  for (const cfgbasic::ShowEntry& e : outcome.show) tables_.ShowItemInControls(ctx, e.replyCode, ctx.work, e.controls);
  ctx.configurationPresent = true;
  return rc;
}

int CfgbasicModule::RunUpload() {
  const int checked = cfgbasic::CheckUploadValues(*ctx_, tables_);
  if (checked != cfgbasic::kRoadOk) return checked;
  modkit_ui::CProcessDlg dlg(main_->HostMain());
  dlg.LoadTexts(languageFile_, static_cast<int>(record_.languageId), "caption_upload", "Uploading");
  dlg.SetModeDownloadAll();
  cfgbasic::RoadOptions opts;
  opts.modelCode = static_cast<uint8_t>(ctx_->record.id >> 24);
  cfgbasic::CfgbasicContext& ctx = *ctx_;
  const cfgbasic::ItemTables& tables = tables_;
  dlg.SetJob([&ctx, &tables, opts](const modkit_ui::ProcessJob& job) {
    CDeviceLink device;
    cfgbasic::DeviceRoadLink link(device, ctx.record, job.CancelEvent(), opts.otherInstrument);
    std::atomic<bool> stop{false};
    cfgbasic::RoadProgress progress;
    progress.position = [&job](int pos) { job.SetProgressPos(pos); };
    return cfgbasic::UploadConfig(ctx, tables, link, opts, stop, progress).result;
  });
  return dlg.DoModal();
}

int CfgbasicModule::RunSinglePage(bool write) {
  cfgbasic::CfgbasicContext& ctx = *ctx_;
  const cfgbasic::ItemTables& tables = tables_;
  if (write) {
    const int checked = cfgbasic::CheckUploadValues(ctx, tables);
    if (checked != cfgbasic::kRoadOk) return checked;
  }
  cfgbasic::DownloadOutcome read;
  cfgbasic::UploadOutcome written;
  QEventLoop loop;
  main_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::thread worker([&] {
    CDeviceLink device;
    cfgbasic::DeviceRoadLink link(device, ctx.record, nullptr, false);
    if (write)
      written = cfgbasic::WriteCurrentPage(ctx, tables, link);
    else
      read = cfgbasic::ReadCurrentPage(ctx, tables, link);
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  QApplication::restoreOverrideCursor();
  main_->setEnabled(true);
  if (write) return written.result;
  if (read.result == cfgbasic::kRoadOk)
    for (const cfgbasic::ShowEntry& e : read.show) tables_.ShowItemInControls(ctx, e.replyCode, ctx.work, e.controls);
  return read.result;
}

void CfgbasicModule::OnCommand(int command) {
  if (!ctx_ || !main_) return;
  int rc = cfgbasic::kRoadOk;
  if (command == kCmdGet || command == kCmdSet)
    rc = RunSinglePage(command == kCmdSet);
  else if (command == kCmdDownload)
    rc = RunDownload(false);
  else if (command == kCmdUpload)
    rc = RunUpload();
  else
    return;
  if (rc != cfgbasic::kRoadOk) ShowLinkErrorMessage(rc);
}

void CfgbasicModule::ShowLinkErrorMessage(int code) {
  struct Text {
    int code;
    const char* key;
    const char* text;
    bool error;
  };
  static constexpr Text kTexts[] = {
      {516, "err_sn_incorrect", "The serial number of the instrument is not correct.", true},
      {517, "err_recv_data", "The data received from the instrument are not correct.", true},
      {518, "err_stop_by_user", "Stopped by the user.", false},
      {528, "err_instrid_incorrect", "The instrument is of another model.", true},
      {530, "err_communication_mode", "The communication mode is not supported.", true},
      {769, "err_cannot_open_com", "Cannot open the communication port.", true},
      {770, "err_cannot_communicate", "Cannot communicate with the instrument.", true},
  };
  const int lang = static_cast<int>(record_.languageId);
  auto read = [&](const char* key, const char* def, size_t n) {
    return QString::fromStdString(modkit::ReadLangString(languageFile_, lang, "main", key, def, n));
  };
  QString text;
  bool error = false;
  for (const Text& t : kTexts)
    if (t.code == code) {
      text = read(t.key, t.text, 100);
      error = t.error;
    }
  if (text.isEmpty()) {
    // The language text is only a template: the code goes in through the
    // default's own conversion, never as a caller's format string.
    const std::string tmpl = modkit::ReadLangString(languageFile_, lang, "main", "err_unknown", "Unknown Error(%d).", 100);
    text = QString::fromStdString(modkit::FormatLangText(tmpl, "Unknown Error(%d).", code)).left(128);
  }
  const QString caption = error ? read("msgbox_error", "Error", 20) : read("msgbox_information", "Information", 20);
  QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Information, caption, text, QMessageBox::Ok,
                  main_ ? main_->HostMain() : nullptr);
  box.exec();
}

int CfgbasicModule::SetModuleParameter(const DxbHeader* link) {
  if (!link) return 0;
  record_.link = *link;
  if (ctx_) ctx_->record.link = *link;
  return 1;
}

}  // namespace cfgbasic_ui
