// Archive bytes and a name: the first byte gives the name's length, the name
// follows, the rest is the archive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "skinmeta/skin_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t nameLen = data[0];
  if (size < 1 + nameLen) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 1), nameLen);
  auto archive = velmora::skin::SkinArchive::openBytes(data + 1 + nameLen, size - 1 - nameLen);
  if (!archive) return 0;
  // A small cap keeps each run quick; the size checks are the same.
  if (auto bytes = archive->read(name, 1 << 20)) {
    volatile uint8_t sink = (*bytes)[0];
    (void)sink;
  }
  return 0;
}
