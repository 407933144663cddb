/*
 * Gives the detection tests a small station without hardware. StationSet holds named files that
 * can go into a StationFiles object or onto disk, FilesLink answers link commands from such an
 * object, and RecordingSink collects what detection reports. The tests read the sink's results
 * through its locked getters.
 */
#pragma once
// Docking-station files for the detection tests: description files made
// from a few records, written into a simulated station or into a folder,
// and a detection sink that keeps what it is given.
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "hostcore/detection.h"
#include "station/station_link.h"
#include "station_files.h"
#include "station_images.h"

namespace detecttest {

using Bytes = std::vector<uint8_t>;

using stationsim::Description;
using stationsim::PutLE32;
using stationsim::PutText;
using stationsim::Record;
using stationsim::SubModuleFile;
using stationsim::SystemFile;

// A station with a controller, two cradles and one docked instrument with
// two sub-modules; a second instrument is known but not docked.
struct StationSet {
  std::vector<std::pair<std::string, Bytes>> files;
  StationSet() {
    // The second pair ends in 0, which leaves the second cradle empty and INST-2 undocked.
    files.push_back({"System.sys", SystemFile(1, {{1, 1}, {2, 0}})});
    files.push_back({"Controller.sys",
                     Description({Record("CTRL-001", 0x04010000, "DS2", "Dock station", 1, 24, 'A')})});
    files.push_back({"Cradle.sys", Description({Record("CR-1", 0x04020000, "CR", "Cradle", 1, 2, 0),
                                                Record("CR-2", 0x04020000, "CR", "Cradle", 1, 2, 0)})});
    files.push_back({"Instrument.sys", Description({Record("INST-1", 0x05030000, "SIM-1", "Docked", 1, 23, 'A'),
                                                    Record("INST-2", 0x05030000, "SIM-1", "Away", 1, 23, 'A')})});
    files.push_back({"INST-1\\SubModule.sys", SubModuleFile(2)});
  }
  void PutInto(stationsim::StationFiles& station) const {
    for (const auto& [name, bytes] : files) station.put(name, bytes);
  }
  void WriteInto(const std::filesystem::path& folder) const {
    for (const auto& [name, bytes] : files) {
      std::string rel = name;
      // On POSIX a backslash is an ordinary character in a file name, so without this the
      // sub-module file would not land in a folder INST-1.
      for (char& c : rel)
        if (c == '\\') c = '/';
      std::filesystem::path p = folder / rel;
      // An ofstream does not create folders, so the parent must exist before the file is opened.
      std::filesystem::create_directories(p.parent_path());
      // The stream is a temporary that closes at the end of the statement, so each file is
      // complete before the next begins.
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    }
  }
};

// The station model's commands answered by an in-memory station.
class FilesLink : public station::StationLink {
public:
  // Keeps only a reference, so the station files must outlive the link.
  explicit FilesLink(stationsim::StationFiles& files) : files_(files) {}
  int DetectInstrument(DxbHeader& h, uint8_t) override {
    h.version = 21;
    return 1;
  }
  void ClearBuffer(uint8_t) override {}
  uint8_t GetCommandRevision(uint16_t) override { return 1; }
  // The low 16 bits of word are the command code. When the station gives no answer this returns
  // false and leaves the three output values untouched.
  bool SendAndRecv3(DxbHeader, uint32_t word, const void* payload, int length, uint32_t* status,
                    const uint8_t** reply, int* replyLength, int) override {
    const auto* p = static_cast<const uint8_t*>(payload);
    const auto code = static_cast<uint16_t>(word & 0xFFFF);
    auto r = files_.handle(code, Bytes(p, p + length));
    if (!r) return false;
    // The reply points into this member, because the local result ends with the call. It stays
    // valid only until the next answered command, so a caller that needs it longer must copy it.
    last_ = *r;
    *reply = last_.data();
    *replyLength = static_cast<int>(last_.size());
    *status = linkReplyCode(code);
    return true;
  }
  void DumpText(std::string_view) override {}

private:
  stationsim::StationFiles& files_;
  Bytes last_;
};

// Keeps every row and the end of each pass.
class RecordingSink : public hostcore::DetectionSink {
public:
  // Takes the lock like the other callbacks and the getters, so detection may report from one
  // thread while a test reads from another.
  void OnInstrumentFound(const hostcore::DetectionRow& row) override {
    std::lock_guard lock(mutex_);
    rows.push_back(row);
    cv_.notify_all();
  }
  void OnPassFinished(bool found) override {
    std::lock_guard lock(mutex_);
    // One element per pass, in order, so the size is also the number of finished passes.
    finished.push_back(found);
    cv_.notify_all();
  }
  void OnProbesFinished() override {
    std::lock_guard lock(mutex_);
    ++probesFinished;
  }
  void OnPortProblem(const std::string& problem) override {
    std::lock_guard lock(mutex_);
    problems.push_back(problem);
  }
  std::vector<std::string> Problems() {
    std::lock_guard lock(mutex_);
    return problems;
  }
  // Returns a copy made under the lock; a reference would let the test read the vector while a
  // callback extends it.
  std::vector<hostcore::DetectionRow> Rows() {
    std::lock_guard lock(mutex_);
    return rows;
  }
  std::vector<bool> Finished() {
    std::lock_guard lock(mutex_);
    return finished;
  }

private:
  // Guards the rows, the pass results, the probe count and the problems.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<hostcore::DetectionRow> rows;
  std::vector<bool> finished;
  int probesFinished = 0;
  std::vector<std::string> problems;
};

}  // namespace detecttest
