/*
 * Offers the compiled-in gas table as a fixed-size span whose length is checked while compiling.
 */
#include "modkit/library_gases.h"

namespace modkit {
namespace {
constexpr LibraryGas kGases[] = {
#include "library_gases.inc"
};
static_assert(std::size(kGases) == kLibraryGasCount, "the gas library holds 227 gases");
}  // namespace

std::span<const LibraryGas, kLibraryGasCount> LibraryGases() { return std::span(kGases); }

}  // namespace modkit
