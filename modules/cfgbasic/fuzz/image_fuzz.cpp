// Unpacks arbitrary images and, from the same bytes taken as an LZARI
// stream, whatever they expand to.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cfgbasic/module_data.h"
#include "modkit/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfgbasic::CModuleData d;
  std::span<const uint8_t> bytes(data, size);
  if (d.Unpack(bytes, size % 2 == 0)) {
    std::vector<uint8_t> again = d.Pack();
    (void)again;
  }
  std::vector<uint8_t> in(data, data + size), out;
  if (DecompressByteArray(in, out, cfgbasic::kMaxImageSize)) {
    cfgbasic::CModuleData e;
    (void)e.Unpack(out, true);
  }
  return 0;
}
