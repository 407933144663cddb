// relay.bin text: a tree within its port and depth limits, and unit ports
// looked up for every selection the lists can make.
#include <cstdint>
#include <string_view>

#include "flashtool/settings.h"

namespace {
int depth(const flashtool::RelayRecord& r) {
  int d = 0;
  for (auto& c : r.subRelays) {
    if (c.portCount > flashtool::kMaxRelayPorts || c.units.size() != static_cast<size_t>(c.portCount)) __builtin_trap();
    d = std::max(d, 1 + depth(c));
  }
  return d;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto relays = flashtool::ReadRelayText(std::string_view(reinterpret_cast<const char*>(data), size));
  for (auto& [k, r] : relays) {
    if (r.portCount > flashtool::kMaxRelayPorts) __builtin_trap();
    if (depth(r) > flashtool::kMaxRelayDepth) __builtin_trap();
    for (int n = -1; n <= r.portCount + 1; ++n) flashtool::RelayUnitPort(r, n);
  }
  return 0;
}
