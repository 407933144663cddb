// The ten exports of the datalog module; they forward to the module state
// and its main window.
#include <QApplication>
#include <QPainter>

#include <chrono>
#include <thread>

#include "bitmaps.h"
#include "modcontract/module_contract.h"
#include "logbook/download/datalog_upload.h"
#include "logbook/lang_texts.h"
#include "modkit/lang_text.h"
#include "modkit/stream_pair.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/module_exports.h"
#include "modkit_ui/process_dlg.h"
#include "module_state.h"
#include "platform/text.h"
#include "vel_dll_main.h"

using logbook_ui::Module;

namespace {

constexpr int kWindowNotCreated = 260;

struct ResultText {
  int code;
  const char* key;
  const char* english;
};

constexpr ResultText kResultTexts[] = {
    {516, "err_sn_incorrect", "SN is incorrect. Please redetect the instrument."},
    {517, "err_recv_data", "Data received from the instrument is incorrect."},
    {518, "err_stop_by_user", "Stopped by user."},
    {769, "err_cannot_open_com", "Cannot open COM Port."},
    {770, "err_cannot_communicate", "Cannot communicate with the instrument."},
    {520, "err_single_datalog_error", "Event data error."},
    {521, "err_no_datalog_record", "No datalog record."},
    {530, "err_communication_mode", "The communicatiom mode is wrong."},
    {-1, "err_unknown", "Unknown Error(%d)."},
};

// The download worker reaches the model, the sensor tables and the
// uploader through the module state, so nothing of it may go before the
// worker has ended. The stop event is the one its link waits on, which
// cuts a reply wait short; what cannot be cut is bounded by the exchange's
// own time-outs, so this wait has no limit of its own. Events are handled
// meanwhile: the worker's reports and its calls into the UI thread must not
// wait for us.
void StopDownload() {
  auto& m = Module();
  if (!m.process) return;
  m.process->CancelEvent().set();
  while (m.process && m.process->WorkerRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int InitModule(const InputModuleData* data, QWidget** window) {
  if (!data || !window) return kWindowNotCreated;
  // The host keeps a freed module mapped: every load starts afresh. The
  // record is copied first, as it may be the module's own copy.
  const InputModuleData given = *data;
  logbook_ui::ResetModule();
  auto& m = Module();
  m.record = given;
  logbook_ui::InstallDatalogHooks(m.hooks);
  char16_t path[260] = {};
  InputModuleData_GetLanguageIni(&m.record, path, 260, reinterpret_cast<const void*>(&InitModule));
  m.langFile = velmora::utf16ToUtf8(path);
  m.language = static_cast<int>(m.record.languageId);
  m.moduleName = modkit::ReadLangString(m.langFile, m.language, "main", "modulename", "Datalog", 30);
  m.msgPrompt = modkit::ReadLangString(m.langFile, m.language, "main", "msgbox_prompt", "PROMPT", 20);
  m.msgError = modkit::ReadLangString(m.langFile, m.language, "main", "msgbox_error", "ERROR", 20);
  m.msgInformation = modkit::ReadLangString(m.langFile, m.language, "main", "msgbox_information", "INFORMATION", 20);
  for (const ResultText& t : kResultTexts)
    m.resultTexts[t.code] = modkit::ReadLangString(m.langFile, m.language, "main", t.key, t.english, 100);
  m.sensors = std::make_unique<modkit::SensorTable>(modkit::SensorTable::Load(m.record));
  m.units = std::make_unique<modkit::UnitTable>(modkit::UnitTable::Load(m.record));
  m.window = modkit_ui::MakeModuleWindow<logbook_ui::CVelDllMain>(m.record.hostWindow);
  *window = m.window;
  logbook_ui::StartUploader(m.window);
  return 0;
}

MODULE_EXPORT int UninitModule() {
  auto& m = Module();
  // A running download is stopped and waited for before anything it uses
  // goes: the uploader it queues to, the tables and the window.
  StopDownload();
  if (m.uploader) m.uploader->Shutdown();
  m.uploader.reset();
  delete m.window;
  m.window = nullptr;
  m.sensors.reset();
  m.units.reset();
  logbook::ClearLangTexts();
  return 0;
}

MODULE_EXPORT int GetModuleInfo(ModuleInfo* info) {
  if (!info) return 0;
  info->hasProjectData = 1;
  modkit_ui::SetModuleName(info->name, Module().moduleName);
  return 0;
}

MODULE_EXPORT int ProvidePwMask(int) { return 0; }

MODULE_EXPORT int SaveData(const char16_t* path) {
  if (!path) return modkit::kModuleDataFailed;
  auto& model = Module().model;
  modkit::StreamPairSave save;
  save.modelImage = [&](std::vector<uint8_t>& image) { return model.SaveModelStream(image); };
  save.timeImage = [&](std::vector<uint8_t>& image) { return model.SaveTimeStream(image); };
  return modkit::SaveStreamPair(velmora::utf16ToUtf8(path), &Module().record, modkit::kDatalogStreams,
                                model.hasData != 0, save);
}

MODULE_EXPORT int LoadData(const char16_t* path) {
  if (!path) return modkit::kModuleDataFailed;
  auto fresh = std::make_shared<logbook::CModuleData>();
  const auto ctx = Module().Context();
  modkit::StreamPairLoad load;
  load.loadModel = [&](std::span<const uint8_t> image) { return fresh->LoadModelStream(image, ctx); };
  load.loadTime = [&](std::span<const uint8_t> image) { return image.empty() || fresh->LoadTimeStream(image); };
  load.commit = [&] {
    fresh->hasData = 1;
    Module().model = std::move(*fresh);
    if (Module().window) modkit_ui::PostHostMessage(Module().window, modkit::WM_MODULE_DATA_CHANGED);
  };
  return modkit::LoadStreamPair(velmora::utf16ToUtf8(path), &Module().record, modkit::kDatalogStreams, load);
}

MODULE_EXPORT int DownloadData() { return 0; }
MODULE_EXPORT int UploadData() { return 0; }
MODULE_EXPORT int AboutToShow() { return 1; }

MODULE_EXPORT int SetModuleParameter(const DxbHeader* header) {
  return modkit_ui::TakeLinkHeader(header, &Module().record.link);
}

// The button picture the host shows (PNG resource 11120).
MODULE_EXPORT const unsigned char* FindModuleResource(const char* type, int id, size_t* size) {
  static modkit_ui::ButtonPicture picture([](QPainter& p) { p.drawPixmap(4, 4, logbook_ui::ModuleBitmap(1023)); });
  return picture.Find(type, id, size);
}

// The module's state, for the datalog parts built beside the window (they
// install their hooks here) and for the module's tests.
MODULE_EXPORT void* LogbookModuleState() { return &Module(); }
