#pragma once
// A module's sub-module record as the project file stores it.
#include <cstddef>
#include <cstdint>

#include "corehelp/input_module_data.h"

namespace hostcore {

// SubModuleInfo as the project file stores it: 55 bytes.
constexpr size_t kSubModuleInfoSize = 55;
void EncodeSubModuleInfo(const SubModuleInfo& s, uint8_t out[kSubModuleInfoSize]);
// Decodes up to `size` bytes (the older 26-byte form fills only the start).
void DecodeSubModuleInfo(const uint8_t* bytes, size_t size, SubModuleInfo& s);

}  // namespace hostcore
