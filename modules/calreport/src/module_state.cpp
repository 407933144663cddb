/*
 * Holds the one module state and turns it into what reports, message boxes and runs need. Texts
 * come by two routes: ModuleText asks the language manager at each call, while the device result
 * texts are read once into a map that DeviceError consults. OpenLanguageTexts and the language
 * index must therefore be set before LoadResultTexts. Report contexts and run states point back
 * into this object, so they must not outlive the data they use.
 */
#include "calreport_module/module_state.h"

#include "modkit/device_link.h"
#include "modkit/lang_text.h"

namespace calreport {

namespace {
// Serves both as the list of keys to load and as the fallback in DeviceError, so a key used there
// needs a row here or its text comes out empty.
const ResultTextKey kResultTexts[] = {
    {"msgbox_error", "ERROR", 20},
    {"msgbox_information", "INFORMATION", 20},
    {"err_sn_incorrect", "SN is incorrect. Please redetect the instrument.", 100},
    {"err_recv_data", "Data received from the instrument is incorrect.", 100},
    {"err_stop_by_user", "Stopped by user.", 100},
    {"err_cannot_open_com", "Cannot open COM Port.", 100},
    {"err_cannot_communicate", "Cannot communicate with the instrument.", 100},
    {"err_single_datalog_error", "Event data error.", 100},
    {"err_no_datalog_record", "No datalog record.", 100},
    {"err_communication_mode", "The communicatiom mode is wrong.", 100},
    {"err_unknown", "Unknown Error(%d).", 100},
};
}  // namespace

// Built at the first call and the same object from then on; a new InitModule refills its fields
// rather than replacing it.
ModuleState& Module() {
  static ModuleState state;
  return state;
}

// The measure is empty until the window library sets it, so a context made earlier carries no font
// measure.
ReportContext ModuleState::MakeReportContext(ReportLabels& labels) const {
  ReportContext ctx{Values(), labels};
  ctx.measure = measure;
  return ctx;
}

// The language id reaches only the manager; languageIndex, which the other reads use, is left for
// the caller to set.
void ModuleState::OpenLanguageTexts(const std::filesystem::path& path, int languageId) {
  langFile = path;
  lang = std::make_unique<CLangManager>(path, "main", languageId);
}

std::string ModuleState::ModuleText(std::string_view section, std::string_view key, std::string_view defaultText) {
  // Before the texts are opened and after CloseLanguageTexts the built-in text is returned.
  if (!lang) return std::string(defaultText);
  return lang->Text(section, key, defaultText);
}

void ModuleState::LoadResultTexts() {
  texts_.clear();
  for (const auto& t : kResultTexts)
    texts_[t.key] = modkit::ReadLangString(langFile, languageIndex, "main", t.key, t.defaultText, t.size);
}

ModuleState::DeviceErrorText ModuleState::DeviceError(int code) const {
  // A loaded text wins, then the table's default, so a box has words even before LoadResultTexts
  // has run.
  auto text = [this](const char* key) {
    auto it = texts_.find(key);
    if (it != texts_.end()) return it->second;
    for (const auto& t : kResultTexts)
      if (std::string_view(t.key) == key) return std::string(t.defaultText);
    return std::string();
  };
  DeviceErrorText out;
  out.caption = text("msgbox_error");
  switch (code) {
    case 516: out.text = text("err_sn_incorrect"); break;
    case 517: out.text = text("err_recv_data"); break;
    case 518: out.text = text("err_stop_by_user"); out.error = false; break;
    case 520: out.text = text("err_single_datalog_error"); break;
    case 521: out.text = text("err_no_datalog_record"); out.error = false; break;
    case 530: out.text = text("err_communication_mode"); break;
    case 769: out.text = text("err_cannot_open_com"); break;
    case 770: out.text = text("err_cannot_communicate"); break;
    case 1025: out.text = "No Instrument!"; break;
    default:
      // Codes without a case, 0 among them, end here as information, so callers must sort out
      // success before asking.
      out.text = modkit::FormatLangText(text("err_unknown"), "Unknown Error(%d).", code);
      out.error = false;
      break;
  }
  // Chosen after the switch because only then is it known whether the code counts as an error; a
  // user stop (518) and an empty log (521) do not.
  if (!out.error) out.caption = text("msgbox_information");
  // Only the two connection codes get the port's open problem, which would mislead beside a data
  // or mode error.
  if (code == 769 || code == 770) out.text = modkit::WithOpenProblem(out.text, openProblem);
  return out;
}

void ModuleState::QueueUpload(const EventAll& r) {
  // Without a queue the record is passed over silently.
  if (uploads) QueueFleetUpload(*uploads, r);
}

// The run fills this module's own record sets through pointers and its upload callback holds this
// object, so the run must end before these are torn down, as UninitModule arranges by stopping
// communication first.
CalibrationState ModuleState::MakeCalibrationState(ModelNotifier* notifier) {
  CalibrationState s;
  s.record = record;
  s.kept = &kept;
  s.download = &download;
  s.notifier = notifier;
  s.queueUpload = [this](const EventAll& r) { QueueUpload(r); };
  // Tied to the current stop source: InitModule installs a new one, so a state made before that
  // does not hear its stop.
  s.abort = unload.get_token();
  // The run's status texts, read afresh at each start.
  s.downloadText = modkit::ReadLangString(langFile, languageIndex, "comm_thread", "download", "Downloading...", 128);
  s.parsingText = modkit::ReadLangString(langFile, languageIndex, "comm_thread", "parsing", "Parsing...", 128);
  return s;
}

}  // namespace calreport
