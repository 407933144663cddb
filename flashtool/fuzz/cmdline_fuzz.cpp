// Any command line: the COM port is a real one (1..255) or marked invalid,
// and the relay path holds at most four levels.
#include <cstdint>
#include <string_view>

#include "flashtool/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  flashtool::Switches s;
  flashtool::ParseCommandLine(std::string_view(reinterpret_cast<const char*>(data), size), s);
  if (!s.comPortFree && !s.comPortInvalid && (s.comPort < 1 || s.comPort > 255)) __builtin_trap();
  if (s.targets.size() > 4) __builtin_trap();
  return 0;
}
