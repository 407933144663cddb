// Pack bytes as a file would hold them: the table and the names parsed, and
// the destinations formed, with the digest check left out so the fuzzer gets
// past it. Nothing is written.
#include <cstddef>
#include <cstdint>
#include <span>

#include "update_packs/image_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> pack(data, size);
  (void)velmora::update::VerifyResourcePack(pack);
  auto table = velmora::update::ReadPackTable(pack);
  if (!table) return 0;
  for (const auto& e : *table) (void)velmora::update::PackEntryDestination("/unpack/images/0", e.name);
  return 0;
}
