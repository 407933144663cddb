#pragma once
// Builders of a docking station's description files for tests: 128-byte
// station records, description files of them (count at 32, parts in byte
// 7), System.sys with its slot map and SubModule.sys. The detection tests
// and the calibration report tests build their stations from these.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace stationsim {

using Bytes = std::vector<uint8_t>;

inline void PutText(Bytes& b, size_t at, const std::string& s, size_t max) {
  std::memcpy(b.data() + at, s.data(), std::min(s.size(), max));
}
inline void PutLE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 128-byte station record (Controller.sys, Cradle.sys, Instrument.sys).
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

// System.sys: one slot-map record; slots[i] = {cradle (or occupied word),
// instrument} of slot i+1. The header states the slots given, so a map of
// more than ten slots keeps only ten in the record.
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

}  // namespace stationsim
