#pragma once
// The 227 gases of a photo-ionisation instrument's built-in gas library, by
// gas index. The configuration module and the gas library module both build
// their stand-in tables from this one list, so a name or formula can never
// differ between them.
#include <cstddef>
#include <span>

namespace modkit {

struct LibraryGas {
  const char* name;     // at most 48 narrow characters
  const char* formula;  // "------" for mixtures without one
  const char* cas;      // empty where the number is not known
};

inline constexpr size_t kLibraryGasCount = 227;

std::span<const LibraryGas, kLibraryGasCount> LibraryGases();

}  // namespace modkit
