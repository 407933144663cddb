// Feeds arbitrary bytes to the parser in chunks the input chooses, the way
// the exchange appends what it reads, and checks what it promises: the count
// never grows, never leaves 0..2048, and a parsed frame re-frames the same.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nodrel/nodrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> gather(NODREL_MAX_FRAME), work(NODREL_MAX_FRAME), payload(NODREL_MAX_FRAME);
  int count = 0;
  size_t pos = 0;
  while (pos < size) {
    size_t chunk = 1 + data[pos] % 97;
    ++pos;
    if (chunk > size - pos) chunk = size - pos;
    if (static_cast<size_t>(count) + chunk > gather.size()) chunk = gather.size() - static_cast<size_t>(count);
    std::memcpy(gather.data() + count, data + pos, chunk);
    count += static_cast<int>(chunk);
    pos += chunk;
    for (;;) {
      int before = count, used = 0, code = 0, a1 = 0, a2 = 0, plen = 0;
      uint8_t version = 0, flags = 0;
      int ok = GetDXBPacket2(work.data(), &used, &version, &a1, &a2, &code, &flags, payload.data(), &plen,
                             gather.data(), &count, 0);
      if (count < 0 || count > before || before - count != used) std::abort();
      if (!ok) break;
      std::vector<uint8_t> again(NODREL_MAX_FRAME);
      int len = 0;
      if (!SetDXBPacket2(again.data(), &len, version, a1, a2, static_cast<uint32_t>(code), flags, payload.data(), plen))
        std::abort();
      if (std::memcmp(again.data(), work.data(), static_cast<size_t>(len)) != 0) std::abort();
    }
    if (count == NODREL_MAX_FRAME) count = 0;  // the exchange drops what no longer fits
  }
  return 0;
}
