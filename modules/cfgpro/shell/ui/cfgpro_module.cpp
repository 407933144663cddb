/*
 * Takes one configuration module from the host's start call to its unloading. InitModule builds
 * the window first, then the context that refers to the window's view, then the uploader, and last
 * the pages, tree and unit tables read through that context; TearDown undoes this and also runs
 * before a new start, after a failed one and on destruction. The instrument record exists twice,
 * in record_ and in the context, so the calls that change the access mask or the link write both.
 * Saving, loading and showing work on the context and fail or do nothing without one.
 */
#include "cfgpro_module.h"

#include <QWidget>
#include <cstring>

#include "cfgpro/module_rules.h"
#include "cfgpro/project_storage.h"
#include "config_controls_qt/page_windows.h"
#include "config_controls_qt/qt_control_view.h"
#include "main_window.h"
#include "modkit_ui/fleet_progress.h"
#include "modkit_ui/process_dlg.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace cfgpro_shell {

namespace {
// Copies up to the terminating zero, so the pointer must not be null; SaveData and LoadData test
// it before they call.
std::filesystem::path PathOf(const char16_t* path) {
  std::u16string s;
  for (size_t i = 0; path[i]; ++i) s.push_back(path[i]);
  return velmora::utf16ToUtf8(s);
}
}  // namespace

CfgproModule::CfgproModule() = default;
CfgproModule::~CfgproModule() { TearDown(); }

void CfgproModule::TearDown() {
  // A transfer works on the context: it ends first. The context speaks to
  // the page controls through the client's view, so it goes next; the
  // window takes the tree, the client and every control.
  if (main_) main_->StopTransfer();
  // The sender works on its own copy of the message: it ends (sending what
  // waits, within the link's time-outs) once nothing can queue another.
  if (ctx_) ctx_->uploadConfiguration = nullptr;
  if (fleet_) fleet_->Shutdown();
  fleet_.reset();
  ctx_.reset();
  delete main_;
  main_ = nullptr;
}

int CfgproModule::InitModule(const InputModuleData* record, QWidget** window) {
  if (!record || !window) return cfgpro::kInitNoMainWindow;
  // A second start on the same object begins from nothing, so two windows or contexts never exist
  // side by side.
  TearDown();
  record_ = *record;
  char16_t lang[260] = {};
  InputModuleData_GetLanguageIni(&record_, lang, 260, reinterpret_cast<const void*>(&PathOf));
  languageFile_ = lang[0] ? PathOf(lang) : std::filesystem::path();
  texts_ = cfgpro::ModuleTexts::Read(languageFile_, static_cast<int>(record_.languageId));

  main_ = new CVelDllMain(texts_, record_.hostWindow);
  main_->hide();
  // The context is handed a reference to the client's view, so the window has to be made before it
  // and outlive it.
  ctx_ = std::make_unique<cfgpro::CfgproContext>(record_, *main_->Client()->View());
  ctx_->programFolder = velmora::programFolder();
  ctx_->lang = cfgpro::LangTexts(languageFile_, static_cast<int>(record_.languageId));
  ctx_->sensorSerialText = [ctx = ctx_.get()](const cfgpro::StruSensor& s) {
    return cfgpro::GetSensorSerialText(ctx->record, s);
  };
  QWidget* hostMain = main_->HostMain();
  fleet_ = std::make_unique<cfgpro::ConfigFleetUploader>(
      record_, hostMain ? modkit_ui::MakeFleetProgressPoster(hostMain) : FleetProgressSink{});
  cfgpro::InstallFleetUpload(*ctx_, *fleet_);
  main_->Attach(ctx_.get());

  cfgpro::PageEnv env = ctx_->pageEnv();
  env.clientWidth = main_->Client()->width();
  env.clientHeight = main_->Client()->height();
  if (!cfgpro::LoadPageDescription(ctx_->pages, env)) {
    // The host unloads a module whose start failed without UninitModule:
    // nothing may stay behind in its module area.
    TearDown();
    return cfgpro::kInitNoPages;
  }
  main_->BuildTree();
  ctx_->units = modkit::UnitTable::Load(ctx_->record, ctx_->programFolder);
  ctx_->sensors = modkit::SensorTable::Load(ctx_->record, ctx_->programFolder);
  main_->RefreshSummary();
  *window = main_;
  return cfgpro::kInitOk;
}

int CfgproModule::UninitModule() {
  TearDown();
  return 0;
}

int CfgproModule::GetModuleInfo(ModuleInfo* info) const {
  if (!info) return 0;
  const std::u16string name = velmora::utf8ToUtf16(cfgpro::ModuleCaption(texts_.modulename));
  std::memset(info->name, 0, sizeof info->name);
  // At most 29 units are copied: a 40-unit name loses its last 11. The field is zeroed first, so a
  // shorter name leaves no old characters behind it.
  std::memcpy(info->name, name.data(), std::min(name.size(), size_t{29}) * sizeof(char16_t));
  info->hasProjectData = 1;
  return 0;
}

int CfgproModule::ProvidePwMask(int mask) {
  // Only the low eight bits are kept, so 0x1FF is stored as 0xFF. The buttons are updated last
  // because they read the context's copy.
  record_.accessMask = static_cast<uint8_t>(mask & 0xFF);
  if (ctx_) ctx_->record.accessMask = record_.accessMask;
  if (main_) main_->UpdateAccessButtons();
  return 0;
}

int CfgproModule::SaveData(const char16_t* path) {
  if (!ctx_ || !path) return cfgpro::kStorageFailed;
  return cfgpro::SaveModuleData(*ctx_, PathOf(path)) ? 0 : cfgpro::kStorageFailed;
}

int CfgproModule::LoadData(const char16_t* path) {
  if (!ctx_ || !path) return cfgpro::kStorageFailed;
  if (!cfgpro::LoadModuleData(*ctx_, PathOf(path))) return cfgpro::kStorageFailed;
  main_->ShowSensors(ctx_->work);
  main_->RefreshSummary();
  return 0;
}

int CfgproModule::AboutToShow() {
  if (!ctx_ || !main_) return 0;
  // The result 1 lets the page be shown: at once when no download is needed, otherwise only after
  // a download that returned 0.
  if (!cfgpro::ShowNeedsDownload(ctx_->work.DataValid == 1)) return 1;
  const int rc = main_->RunTransfer(CVelDllMain::Transfer::DownloadAll, true, false);
  if (!ctx_ || !main_) return 0;  // unloaded meanwhile
  if (rc == 0) {
    ctx_->work.DataValid = 1;
    main_->RefreshSummary();
    return 1;
  }
  main_->ShowResultMessage(rc);
  return 0;
}

int CfgproModule::SetModuleParameter(const DxbHeader* link) {
  if (!link) return 0;
  cfgpro::CopyLinkHeader(record_, link);
  if (ctx_) cfgpro::CopyLinkHeader(ctx_->record, link);
  return 1;
}

}  // namespace cfgpro_shell
