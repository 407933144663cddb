// Base64 text from the shared settings (the proxy password): decoding any
// text stays in bounds, and what we encode decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "update_engine/system_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = velmora::update::Base64Decode(text);
  if (decoded.size() > size / 4 * 3 + 2) std::abort();
  auto encoded = velmora::update::Base64Encode(data, size);
  auto back = velmora::update::Base64Decode(encoded);
  if (back.size() != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}
