#pragma once
// The three instrument actions, each over a link of its own that is opened
// for the action and closed after it. Every wait is bounded: the open by
// corehelp's own limits, each exchange by a 2000 ms total time-out.
#include <cstdint>
#include <optional>

#include "corehelp/dxb_header.h"

namespace dosecalc {

inline constexpr uint16_t kCmdGetDose = 0x6092;
inline constexpr uint16_t kCmdClearDose = 0x6093;
inline constexpr uint16_t kCmdShutDown = 0x2287;
inline constexpr uint32_t kExchangeTimeoutMs = 2000;

// The accumulated dose (µR), or nothing when the open, the exchange or a
// reply under 4 bytes failed.
std::optional<uint32_t> ReadDose(const DxbHeader& header, uint8_t dump);
bool ClearDose(const DxbHeader& header, uint8_t dump);
bool ShutDown(const DxbHeader& header, uint8_t dump);

}  // namespace dosecalc
