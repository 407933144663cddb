// A record image as a project file gives it: an unpack never reads past the
// image, and every name stays within its field.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lumidgas/lumid_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto t = lumidgas::Unpack(std::span<const uint8_t>(data, size));
  if (!t) return 0;
  for (size_t slot = 0; slot < lumidgas::kSlots; ++slot) {
    if (lumidgas::NameOf(*t, slot).size() > lumidgas::kNameField) std::abort();
    lumidgas::CfText(lumidgas::CfOf(*t, slot));
  }
  if (lumidgas::Pack(*t).size() != lumidgas::kImageSize) std::abort();
  return 0;
}
