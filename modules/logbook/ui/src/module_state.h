#pragma once
// The module-wide state of the datalog plug-in: the instrument record copy,
// the language file and texts, the model, the sensor tables, and the hooks
// through which the window reaches the parts of the datalog that are built
// beside it (the event sheet, the export writer, the download job).
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"
#include "logbook/download/datalog_upload.h"
#include "logbook/module_data.h"
#include "logbook/views/view_rules.h"
#include "modkit/sensor_tables.h"

namespace modkit_ui {
class CProcessDlg;
class ProcessJob;
}  // namespace modkit_ui

namespace logbook_ui {

class CVelDllMain;

// What the window needs of the datalog beside it, installed by InitModule
// (InstallDatalogHooks); a test may replace one after loading.
struct DatalogHooks {
  // Builds the event's record and TWA/STEL sheets under its filters.
  std::function<void(logbook::EventAll&, const logbook::SensorContext&)> buildSheet;
  // The summary text (CR LF lines) and its tab widths in twips.
  std::function<std::u16string(logbook::EventAll&, std::vector<int>& widths)> summary;
  // The progress dialog's job for modes 0-6 on the module's model; the
  // result is the dialog's.
  std::function<int(const modkit_ui::ProcessJob&)> downloadJob;
};

struct ModuleState {
  InputModuleData record{};
  std::filesystem::path langFile;
  int language = 0;
  std::string moduleName = "Datalog";
  std::string msgPrompt = "PROMPT", msgError = "ERROR", msgInformation = "INFORMATION";
  std::map<int, std::string> resultTexts;  // by result code; -1 the unknown-error format
  // Why the serial port of the last exchange did not open, for its box.
  std::string openProblem;
  logbook::CModuleData model;
  std::unique_ptr<modkit::SensorTable> sensors;
  std::unique_ptr<modkit::UnitTable> units;
  CVelDllMain* window = nullptr;
  // The event list a mode-0 run read, before the event list dialog merges it.
  logbook::CModuleData download;
  std::unique_ptr<logbook::download::DatalogUploader> uploader;
  // The progress dialog while a job runs, so unloading can stop it.
  QPointer<modkit_ui::CProcessDlg> process;
  DatalogHooks hooks;
  // The event list dialog's selection (indexes into the model).
  std::vector<uint16_t> selection;

  logbook::SensorContext Context() const;
};

ModuleState& Module();
// Starts the module's fleet upload worker (when the host has a service URL).
void StartUploader(QObject* progressReceiver);
// A test that links the window's code beside the loaded plug-in points its
// copy at the plug-in's state (LogbookModuleState), so both read one state.
void UseModuleInstance(ModuleState* state);
// Back to the state of a freshly loaded library.
void ResetModule();
void InstallDatalogHooks(DatalogHooks& hooks);


QString Q(const std::string& utf8);
QString Q(const std::u16string& s);

}  // namespace logbook_ui
