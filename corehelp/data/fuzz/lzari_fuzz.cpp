// The decoder on outside bytes: it must stay inside them, stop at the stated
// length and never allocate beyond its cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "corehelp/lzari.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LZARIInternal* h = [] {
    LZARIInternal* p = LZARI_create();
    LZARI_SetMaxOutput(p, 1u << 20);
    return p;
  }();
  if (size > (1u << 20)) return 0;
  uint8_t* out = nullptr;
  int n = 0;
  if (LZARI_UnCompress(h, data, static_cast<int>(size), &out, &n) && n > 0) {
    const uint32_t stated = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    if (static_cast<uint32_t>(n) != stated || out[n] != 0) std::abort();
  }
  LZARI_Release(h);
  return 0;
}
