// Any record-set image: parsing never reads past it, and whatever parses
// saves to an image that parses back to the same image.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "calreport/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto set = calreport::ParseModelImage(std::span<const uint8_t>(data, size));
  if (!set) return 0;
  const auto first = set->SaveModelStream();
  auto again = calreport::ParseModelImage(first);
  if (!again || again->SaveModelStream() != first) std::abort();
  return 0;
}
