#pragma once
// A photo-ionisation instrument's gas library: the 64-byte library header
// (or, on the older road, a 2-byte version), the gas table read in
// segments, the calibration-reference index, eight custom gases and eight
// calibration entries read in segments, My Gas List and the Last Ten Gas
// List; the writes store what they carry. With the faults the module must
// survive. Change the state only while no exchange is under way.
#include <array>
#include <cstdint>
#include <vector>

#include "velsim/node.h"

namespace velsim::gaslib {

// A model code of our own in the third-generation PID family (26).
inline constexpr uint32_t kGaslibId = 0x1A000000;

struct GaslibInstrument {
  Bytes header = Bytes(64, 0);       // revision word at 32 (little-endian)
  uint16_t version = 4;              // the older road's 2-byte version
  std::vector<Bytes> table;          // 128-byte rows
  uint8_t calRefIndex = 0;           // counted from 0
  std::array<Bytes, 8> custom;       // 128 bytes each
  std::array<Bytes, 8> cal;          // 230 bytes each
  std::array<uint16_t, 10> myList{}, lastTen{};

  size_t tableSegmentBytes = 512;    // table bytes per 0x20A1 reply
  size_t recordSegmentBytes = 100;   // record bytes per 0x207C / 0x207E reply
  size_t customGasBytes = 128;       // how much of a custom gas the instrument gives

  // Faults.
  bool silentTable = false;          // 0x20A1 unanswered
  bool shortHeader = false;          // 0x207D answers 66 bytes
  bool neverLast = false;            // segmented reads never flag their last segment
  bool emptySegments = false;        // ... and carry no data
  bool shortSegments = false;        // 0x207C / 0x207E replies of 3 bytes
  // Record one pause long enough for a test to press Cancel: the given
  // calibration entry's first read waits this long (ms).
  int calEntryDelayMs = 0;
  size_t calEntryDelayAt = 0;
  // The custom-gas write of one slot meets this fault; a refused or
  // unanswered write stores nothing, a short answer stores the record.
  WriteFault writeFault = WriteFault::None;
  size_t writeFaultSlot = 0;

  // Every 0x227C payload, in order, as it came.
  std::vector<Bytes> customWrites;
  std::vector<Bytes> indexWrites;    // 0x2278 / 0x4278 payloads
  size_t tableReads = 0;             // 0x20A1 exchanges answered or ignored

  GaslibInstrument();
  void setRevision(uint16_t revision);  // the header's revision word
  void installOn(Node& node);
};

}  // namespace velsim::gaslib
