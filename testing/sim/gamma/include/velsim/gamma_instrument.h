#pragma once
// The gamma instrument's accumulated dose: read (0x6092), cleared (0x6093)
// and the shut-down (0x2287), after which the instrument answers nothing.
// Public state so that a test sets it up and looks at what arrived; change
// it only while no exchange is under way.
#include <cstdint>

#include "velsim/node.h"

namespace velsim::gamma {

// A model code of the radiation family ('J') in the id's top byte.
inline constexpr uint32_t kGammaId = 0x4A000000;

struct GammaInstrument {
  uint32_t dose = 300;  // µR
  bool shutDown = false;
  int clears = 0;
  // Faults.
  size_t cutDoseReplyTo = 4;  // bytes of the 0x6092 reply kept (3 for a short reply)
  bool refuseClear = false;
  bool silentShutdown = false;

  // Installs the commands (and the family id) on the node.
  void installOn(Node& node);
};

}  // namespace velsim::gamma
