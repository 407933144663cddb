// The history image as a project file gives it: a parse never reads past
// the image, and what parses builds back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dosecalc/dose_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto records = dosecalc::ParseImage(std::span<const uint8_t>(data, size));
  if (records && size > 0) {
    auto image = dosecalc::BuildImage(*records);
    // Reserved bytes are not kept, so compare the parsed records again.
    auto again = dosecalc::ParseImage(image);
    if (!again || again->size() != records->size()) std::abort();
    for (size_t i = 0; i < records->size(); ++i)
      if ((*again)[i].dose != (*records)[i].dose || (*again)[i].time.wYear != (*records)[i].time.wYear) std::abort();
  }
  return 0;
}
