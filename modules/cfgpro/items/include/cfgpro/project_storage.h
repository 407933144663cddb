#pragma once
// The module's part of the project file: storage "CONFIG" with "S1" (the
// configuration message, LZARI-packed, length-prefixed), "S2" (version 2
// and the MD5 of the packed S1) and "GAS2" (the gas table blob); beside it
// storage "WIRELESS" with the raw wireless image, which keeps the wireless
// fields the message has no place for. Older files hold the raw
// configuration image in S1 (version 0 or 1), "GAS" and "PB" streams.
//
// A save builds every stream before the file is touched and commits once;
// a load reads into a fresh record and hands it over whole, so a refused
// file leaves both the project file and the work record as they were.
#include <filesystem>
#include <string>

#include "cfgpro/context.h"

namespace cfgpro {

inline constexpr uint8_t kConfigStreamVersion = 2;
// The largest expanded stream a project file may hold.
inline constexpr uint32_t kMaxExpandedStream = 16u * 1024u * 1024u;

// True when written, or when there was nothing to write (no configuration
// was read or loaded yet).
bool SaveModuleData(CfgproContext& ctx, const std::filesystem::path& path, std::string* why = nullptr);
// True when a layout was read; the work record is then replaced.
bool LoadModuleData(CfgproContext& ctx, const std::filesystem::path& path, std::string* why = nullptr);
bool LoadModuleDataV2(CfgproContext& ctx, const std::filesystem::path& path, std::string* why = nullptr);

}  // namespace cfgpro
