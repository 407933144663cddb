#pragma once
// The module's storage "GAS" at the root of the project file: S1 (u32
// length + LZARI stream of the record blob), S2 (version byte + MD5 of that
// stream), S3 (the 64-byte library header) and GAS (u32 row count + the
// gas table's 128-byte rows).
#include <filesystem>
#include <string>

#include "gaslib/gas_data.h"

namespace gaslib {

inline constexpr const char* kStorageName = "GAS";

// Without data nothing is written and the result is true. A failure leaves
// the project file as it was.
bool SaveModuleData(const std::filesystem::path& project, const CModuleData& current, std::string* why = nullptr);
// Every stream is read and checked into a scratch copy first; only when all
// of them pass does `current` take it over (dataPresent set). S3 and GAS
// are optional: without them header and table keep their contents.
bool LoadModuleData(const std::filesystem::path& project, CModuleData& current, std::string* why = nullptr);

}  // namespace gaslib
