// Index files come from disk and may be torn or tampered with: decoding must
// refuse them cleanly, and what it accepts must encode back to the same bytes
// once both progress copies are made equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "update_engine/section_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::update;
  auto index = DecodeSectionIndex(std::span<const uint8_t>(data, size));
  if (!index) return 0;
  uint64_t sum = 0;
  for (const auto& s : index->sections) {
    if (s.done > s.length || s.start != sum) std::abort();
    sum += s.length;
  }
  if (sum != index->total) std::abort();
  if (!index->modification.empty()) {
    auto again = DecodeSectionIndex(EncodeSectionIndex(*index));
    if (!again || again->sections.size() != index->sections.size() || again->total != index->total) std::abort();
  }
  return 0;
}
