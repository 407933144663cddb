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

namespace detecttest {

using Bytes = std::vector<uint8_t>;

inline void PutText(Bytes& b, size_t at, const std::string& s, size_t max) {
  std::memcpy(b.data() + at, s.data(), std::min(s.size(), max));
}
inline void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 128-byte station record.
inline Bytes Record(const std::string& serial, uint32_t id, const std::string& model, const std::string& product,
                    uint8_t major, uint8_t minor, uint8_t letter, uint8_t option = 0) {
  Bytes r(128, 0);
  PutText(r, 0, serial, 15);
  PutLE32(r, 16, id);
  PutText(r, 20, model, 15);
  PutText(r, 36, product, 31);
  r[68] = major;
  r[69] = minor;
  r[70] = letter;
  r[88] = option;
  return r;
}

// A description file of 128-byte records with the count at 32.
inline Bytes Description(const std::vector<Bytes>& records, uint8_t parts = 0) {
  Bytes b(128, 0);
  b[7] = parts;
  PutLE32(b, 32, static_cast<uint32_t>(records.size()));
  for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
  return b;
}

// System.sys: one slot-map record; slots[i] = {cradle, instrument} of slot i+1.
inline Bytes SystemFile(uint32_t controller, const std::vector<std::pair<uint32_t, uint32_t>>& slots) {
  Bytes b(128, 0);
  b[32] = 1;
  b[35] = 1;
  b[36] = static_cast<uint8_t>(slots.size());
  Bytes rec(84, 0);
  PutLE32(rec, 0, controller);
  for (size_t i = 0; i < slots.size() && i < 10; ++i) {
    PutLE32(rec, 4 + 8 * i, slots[i].first);
    PutLE32(rec, 8 + 8 * i, slots[i].second);
  }
  b.insert(b.end(), rec.begin(), rec.end());
  return b;
}

// SubModule.sys with `count` sub-records.
inline Bytes SubModuleFile(uint8_t count) {
  Bytes b(4224, 0);
  b[32] = count;
  for (uint8_t j = 0; j < count; ++j) {
    uint8_t* r = b.data() + 128 + 128 * j;
    r[0] = 0x10 + j;
    r[3] = 1;  // a radio module
    r[4] = 5;  // radio type 5
    std::memcpy(r + 8, "RADIO", 5);
  }
  return b;
}

// A station with a controller, two cradles and one docked instrument with
// two sub-modules; a second instrument is known but not docked.
struct StationSet {
  std::vector<std::pair<std::string, Bytes>> files;
  StationSet() {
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
      for (char& c : rel)
        if (c == '\\') c = '/';
      std::filesystem::path p = folder / rel;
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    }
  }
};

// The station model's commands answered by an in-memory station.
class FilesLink : public station::StationLink {
public:
  explicit FilesLink(stationsim::StationFiles& files) : files_(files) {}
  int DetectInstrument(DxbHeader& h, uint8_t) override {
    h.version = 21;
    return 1;
  }
  void ClearBuffer(uint8_t) override {}
  uint8_t GetCommandRevision(uint16_t) override { return 1; }
  bool SendAndRecv3(DxbHeader, uint32_t word, const void* payload, int length, uint32_t* status,
                    const uint8_t** reply, int* replyLength, int) override {
    const auto* p = static_cast<const uint8_t*>(payload);
    const auto code = static_cast<uint16_t>(word & 0xFFFF);
    auto r = files_.handle(code, Bytes(p, p + length));
    if (!r) return false;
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
  void OnInstrumentFound(const hostcore::DetectionRow& row) override {
    std::lock_guard lock(mutex_);
    rows.push_back(row);
    cv_.notify_all();
  }
  void OnPassFinished(bool found) override {
    std::lock_guard lock(mutex_);
    finished.push_back(found);
    cv_.notify_all();
  }
  void OnProbesFinished() override {
    std::lock_guard lock(mutex_);
    ++probesFinished;
  }
  std::vector<hostcore::DetectionRow> Rows() {
    std::lock_guard lock(mutex_);
    return rows;
  }
  std::vector<bool> Finished() {
    std::lock_guard lock(mutex_);
    return finished;
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<hostcore::DetectionRow> rows;
  std::vector<bool> finished;
  int probesFinished = 0;
};

}  // namespace detecttest
