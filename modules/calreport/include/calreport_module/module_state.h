#pragma once
// The module-wide state that the exports set up and tear down: the module's
// copy of the instrument record, its language texts, the two record sets,
// the sensor and unit tables, the fleet upload queue and the selection the
// event list hands to the main window. One per loaded library; InitModule
// sets it up afresh, since the host may keep a freed module mapped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "calreport/download.h"
#include "calreport/fleet_messages.h"
#include "calreport/records.h"
#include "calreport/report_builders.h"
#include "calreport/values.h"
#include "calreport/lang_manager.h"
#include "corehelp/input_module_data.h"
#include "modkit/sensor_tables.h"

class QWidget;
namespace modkit_ui {
class CProcessDlg;
}

namespace calreport {

class ModuleState {
public:
  InputModuleData record{};
  std::filesystem::path langFile;
  int languageIndex = 0;
  std::unique_ptr<CLangManager> lang;
  CModuleData kept, download;
  modkit::SensorTable sensors;
  modkit::UnitTable units;
  std::unique_ptr<CalibrationUploadQueue> uploads;
  // The kept-record indexes the event list dialog hands to the main window
  // with WM_MODULE_RUN_DOWNLOAD.
  std::vector<uint16_t> selection;
  int64_t farDate = 0;
  // Why the serial port of the last exchange did not open, for its box.
  std::string openProblem;
  // The progress dialog whose worker runs (null when none), and the stop
  // that the module's unload gives a run.
  modkit_ui::CProcessDlg* process = nullptr;
  std::stop_source unload;

  // Language file path and texts, from the record (no Qt).
  void OpenLanguageTexts(const std::filesystem::path& path, int languageId);
  void CloseLanguageTexts() { lang.reset(); }
  std::string ModuleText(std::string_view section, std::string_view key, std::string_view defaultText);
  // The texts of section "main" InitModule reads for ShowDeviceError.
  void LoadResultTexts();
  // Caption and text of the box for a device result code.
  struct DeviceErrorText {
    std::string caption, text;
    bool error = true;
  };
  DeviceErrorText DeviceError(int code) const;

  ValueContext Values() const { return {&record, &sensors, &units}; }
  // The width of a text in the page fonts, with which the certificates fit
  // their cells to their columns. Only the window library can measure fonts:
  // it sets this when it makes the window, and every document the module
  // builds, shown, printed or exported, takes it from here.
  std::function<double(std::string_view, const modkit::ReportTextFormat&)> measure;
  // The context a document of the module is built in: the record's values,
  // the labels and the page fonts' measure.
  ReportContext MakeReportContext(ReportLabels& labels) const;
  // A copy of the record for the fleet service unless uploads are off.
  void QueueUpload(const EventAll& r);
  // The state a download or remote-test run reads and fills.
  CalibrationState MakeCalibrationState(ModelNotifier* notifier);

private:
  std::map<std::string, std::string, std::less<>> texts_;
};

ModuleState& Module();

// The section "main" key, default and buffer size of each result text.
struct ResultTextKey {
  const char* key;
  const char* defaultText;
  int size;
};

}  // namespace calreport

// Made by the window library; the exports know the window only through these.
int CalreportCreateMainWindow(calreport::ModuleState& state, QWidget** window);
void CalreportDestroyMainWindow();
// Stops a running communication job and waits for its end (UninitModule).
void CalreportStopCommunication();
void CalreportSetLinkHeader();
// The window's notifier of the model (null before the window exists).
calreport::ModelNotifier* CalreportNotifier();
// A PNG resource of the module by id, or null.
const unsigned char* CalreportFindPng(int id, size_t* size);
