#pragma once
// Reading calibration and bump-test records from a docking station or an
// instrument (list, download all, download one or several), the remote test
// run on a station's cradles, and the parser of calibration list entries.
// Each run is a job of the kit's progress dialog: it reports progress and
// status, honours the stop token and answers a result code; it touches no
// window.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "calreport/cal_link.h"
#include "calreport/record_header.h"
#include "calreport/records.h"
#include "calreport/storage.h"
#include "corehelp/input_module_data.h"
#include "platform/worker.h"

namespace calreport {

// Result codes of the runs beyond the device codes.
inline constexpr int kResultStopped = 518;
inline constexpr int kResultRecordUnusable = 520;
inline constexpr int kResultNoRecord = 521;
inline constexpr int kResultNoCradle = 1025;

// The largest record an instrument may announce; a larger total is a bad
// reply, never an allocation.
inline constexpr uint32_t kMaxRecordBytes = 1u << 20;
inline constexpr size_t kMinRecordBytes = 464;

// The module's state a run reads and fills.
struct CalibrationState {
  InputModuleData record{};        // identity, link header, dump and debug switches
  CModuleData* kept = nullptr;     // the records shown and stored
  CModuleData* download = nullptr; // what this run found
  ModelNotifier* notifier = nullptr;
  // Every parsed record goes to the fleet upload queue.
  std::function<void(const EventAll&)> queueUpload;
  // Where debug copies go (debug switch set); errors go to log, never to a box.
  std::filesystem::path debugFolder;  // empty: the suite's data folder + "Report"
  std::function<void(const std::string&)> log;
  std::string downloadText = "Downloading...";
  std::string parsingText = "Parsing...";
  // Why the run's serial port did not open (CDeviceLink::OpenProblem).
  std::string openProblem;
  // Set when the module unloads: a remote test then ends at once.
  std::stop_token abort;
};

enum class DownloadMode { List = 0, All = 1, One = 2, Several = 3, RemoteTest = 4 };

// The remote test dialog, answered on the UI's own thread: offers (one byte
// per cradle 1..10, 1 = may be tested) in, the chosen test per cradle out;
// false when the user cancelled. The UI's answer must come back when the
// stop token (the module's unload) is set; the run then ends with 518.
using CradleChooser = std::function<bool(const std::array<uint8_t, 10>& offers, std::array<uint8_t, 10>& choice,
                                         std::stop_token stop)>;

struct DownloadRequest {
  DownloadMode mode = DownloadMode::List;
  uint16_t index = 0;                // One
  std::vector<uint16_t> indexes;     // Several
  CradleChooser chooseCradles;       // RemoteTest
  // Remote test: the settle time after switching the station to running
  // mode, in waits of one second.
  int settleWaits = 30;
  std::chrono::milliseconds pollWait{1000};
};

using ProgressFn = velmora::Worker<int>::ProgressFn;

// The runs over a link the caller opened nothing on; they open and close it.
int RunCalibrationDownload(const DownloadRequest& request, CalibrationState& state, CalLink& link,
                           const ProgressFn& progress);
int RunRemoteTest(const DownloadRequest& request, CalibrationState& state, CalLink& link, const ProgressFn& progress);

// The progress dialog's job for the request: a DeviceCalLink on the
// record's link header, then the run the mode asks for. The state is the
// module's and must outlive the job; the window reads the record sets after
// the job's end or a DataChanged notice.
velmora::Worker<int>::Job MakeCalibrationJob(DownloadRequest request, CalibrationState& state);

// Parses one record from its run of 384-byte entries (record entry first).
// 0 with the record filled and handed to the upload queue and the debug
// copy; 520 when there is no record entry. date6 null: the record's own date.
int ParseBumpCalEntries(std::span<const uint8_t> entries, EventAll& record, const uint8_t* date6,
                        CalibrationState* state);

// The same without a state, for tests and fuzzers.
int ParseBumpCalEntries(std::span<const uint8_t> entries, EventAll& record, const uint8_t* date6);

// The folder of the debug copies: data folder + "Report" + the sanitised
// serial + "Ombrel2" or "COM".
std::filesystem::path DebugCopyFolder(const CalibrationState& state);

}  // namespace calreport
