#pragma once
// The gas-search instrument's ten custom gases (19 bytes each): read in
// segments (0x207C) and written whole (0x227C), with the faults the module
// must survive. Change the state only while no exchange is under way.
#include <array>
#include <cstdint>

#include "velsim/node.h"

namespace velsim::lumid {

// A model code of our own for the gas-search family.
inline constexpr uint32_t kLumidId = 0x4C000000;

struct LumidInstrument {
  std::array<Bytes, 10> slots;
  size_t segmentBytes = 10;     // record bytes per 0x207C segment
  // Faults.
  bool neverLast = false;       // the last flag never comes
  bool shortSegment = false;    // replies of 4 bytes
  bool silentWrite = false;
  // The write of one slot meets this fault; a refused or unanswered write
  // stores nothing, a short answer stores the record.
  WriteFault writeFault = WriteFault::None;
  size_t writeFaultSlot = 0;

  LumidInstrument();
  void installOn(Node& node);
};

}  // namespace velsim::lumid
