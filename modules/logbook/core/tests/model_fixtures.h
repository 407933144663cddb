#pragma once
// Small builders for datalog test events: headers by family with their
// start and end times where that family keeps them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logbook/event_all.h"
#include "logbook/module_data.h"

namespace logbook::fixtures {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const Bytes& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) s += {kDigits[v >> 4], kDigits[v & 15]};
  return s;
}

// Hex digits with spaces and "#..." comments to the end of a line ignored.
inline Bytes FromHex(std::string_view text) {
  Bytes out;
  int high = -1;
  bool comment = false;
  for (char c : text) {
    if (c == '#') comment = true;
    if (c == '\n') comment = false;
    if (comment) continue;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// A header of the family with the start and end time set where the family
// keeps them.
inline EventHeader HeaderOf(char letter, const EventTime& start, const EventTime& end) {
  EventHeader h;
  h.bytes[2] = static_cast<uint8_t>(letter);
  switch (letter) {
    case 'F':
      std::copy(start.begin(), start.end(), h.bytes.begin() + 50);
      std::copy(end.begin(), end.end(), h.bytes.begin() + 56);
      break;
    case 'H':
      h.setU32(54, PackDateTime32(start));
      h.setU32(58, PackDateTime32(end));
      break;
    case 'L':
      h.setU32(52, PackDateTime32(start));
      h.setU32(56, PackDateTime32(end));
      break;
    default:
      std::copy(start.begin(), start.end(), h.bytes.begin() + 24);
      std::copy(end.begin(), end.end(), h.bytes.begin() + 30);
  }
  return h;
}

// An event numbered n: its times, records and list entry all carry n.
inline EventAll EventNumbered(char letter, uint8_t n) {
  EventAll e;
  e.header = HeaderOf(letter, {24, 3, n, 10, 0, 0}, {24, 3, n, 11, 30, 0});
  e.listEntry[3] = 16;
  e.listEntry[4] = n;
  return e;
}

inline SensorInfo SensorWith(uint8_t id, uint8_t fill) {
  SensorInfo s;
  for (size_t i = 21; i < kSensorRecordSize; ++i) s.record[i] = static_cast<uint8_t>(fill + i);
  s.record[13] = id;
  return s;
}

}  // namespace logbook::fixtures
