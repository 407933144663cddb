#pragma once
// The detection pass and the device-location pass: one pass thread that
// enumerates the links and starts one probe thread per candidate (at most
// 256), each opening its link, reading the identity and handing a row to the
// sink. No dialogs here: the UI runs a pass object, shows the rows it is
// given and, on a choice, takes a copy of the detected element
// (FindDetectedByConnection / FindDetectedBySerial).
//
// Cancelling sets the host's stop event, which every probe hands to
// Linkhelp_OpenDevice and the pass polls; threads end by themselves and are
// joined, none is killed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostcore/detection_host.h"
#include "modkit/device_link.h"
#include "hostcore/station_access.h"
#include "platform/manual_reset_event.h"

namespace hostcore {

inline constexpr size_t kMaxProbes = 256;
inline constexpr size_t kMaxStationClients = 20;

enum class DetectionMode {
  Automatic,  // every serial port, USB device and station drive
  Manual,     // only the configured link
  Location,   // after a project file was opened: every link, from the file's header
};

// What a pass reads of the host's settings, copied when it starts.
struct DetectionConfig {
  DetectionMode mode = DetectionMode::Automatic;
  // Manual: the configured link (the host's current record's link, filled
  // from the communication settings). Location: the opened file's link.
  DxbHeader configuredLink;
  bool autoBaudRate = false;
  uint16_t tcpPort = 9800;
  std::u16string clientAddress;  // "address[:port];address[:port]..."
  uint8_t dumpEnabled = 1;
};

// One row of the detection list, with a copy of the record it shows.
struct DetectionRow {
  DetectedInstrument record;
  std::u16string name;        // column 0: product name
  std::u16string version;     // column 1: firmware text
  std::u16string serial;      // column 2
  std::u16string connection;  // column 3: the connection text Select looks up
  std::u16string baud;        // column 4
  uint8_t icon = 1;           // image of the supported-instrument entry
  size_t index = 0;           // where the row goes: the last element's place
  bool selected = false;      // the first element of the list is shown selected
};

class DetectionSink {
public:
  virtual ~DetectionSink() = default;
  // From a probe thread with the core lock held: post the row (it is a copy)
  // and return; never wait for the UI thread here.
  virtual void OnInstrumentFound(const DetectionRow& row) = 0;
  // From the pass thread after every probe has ended. Automatic and manual:
  // found = the detected list holds an element. Location: found = this pass
  // added a row; it comes after the pause that follows the probes.
  virtual void OnPassFinished(bool found) = 0;
  // Location pass: every probe has ended ("Detection complete.").
  virtual void OnProbesFinished() {}
  // From a probe thread: a serial port that could not be opened, with its
  // device and the reason, for the user to act on; never wait here.
  virtual void OnPortProblem(const std::string& /*problem*/) {}
};

// What a pass looks at, replaceable for tests.
struct DetectionEnvironment {
  // The links; default: Linkhelp_EnumDevice(DT_ALL) for at most 256 entries
  // on the pass's own link object.
  std::function<std::vector<linkhelp::DevicePara>(CDeviceLink&)> enumerateLinks;
  std::vector<std::filesystem::path> driveSearchRoots = DefaultDriveSearchRoots();
  std::chrono::milliseconds relayWait{1000};     // for the instrument behind a relay
  std::chrono::milliseconds locationPause{1000};  // between location passes
};

class DetectionPass {
public:
  DetectionPass(DetectionHost& host, DetectionSink& sink, velmora::ManualResetEvent& stopEvent,
                DetectionEnvironment env = {});
  // Sets the stop event and joins whatever still runs.
  ~DetectionPass();
  DetectionPass(const DetectionPass&) = delete;
  DetectionPass& operator=(const DetectionPass&) = delete;

  // Ends a pass that still runs (stop event set, pass and probes joined),
  // clears the detected list, resets the stop event and starts a new pass.
  // False when no thread could be had. Start, Cancel and Join are called
  // from one thread, the UI's.
  bool Start(const DetectionConfig& config);
  // Sets the stop event; returns at once.
  void Cancel();
  // Waits for the pass thread, which has joined every probe.
  void Join();
  bool Running() const { return running_.load(); }
  // Probe threads the last pass started (at most kMaxProbes).
  size_t ProbesStarted() const { return probesStarted_.load(); }

private:
  void Run(DetectionConfig config);

  DetectionHost& host_;
  DetectionSink& sink_;
  velmora::ManualResetEvent& stop_;
  DetectionEnvironment env_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<size_t> probesStarted_{0};
  std::atomic<size_t> rowsAdded_{0};
};

// Baud rates a serial probe tries: 19200, 115200, 38400 for 0, else the one.
std::vector<int32_t> SerialBaudList(int32_t baud);

struct StationAddress {
  std::u16string address;
  uint16_t port = 0;
};
// "a[:port];b;..." with the default port for entries without one. Entries
// whose port is not a decimal number from 1 to 65535, and empty entries, are
// skipped.
std::vector<StationAddress> ParseClientAddresses(const std::u16string& text, uint16_t defaultPort);

// The connection and baud texts of a row.
void RowTexts(const DxbHeader& link, std::u16string& connection, std::u16string& baud);

// Adds the row for a record the reader has just listed: nothing (0) when a
// project file's location is sought and the model differs; else the row
// goes to the sink and a copy to the local-database queue, under the core
// lock (1).
int ShowFoundInstrument(DetectionHost& host, DetectionSink& sink, const DetectedInstrument& record);

}  // namespace hostcore
