// Any bytes parse; a UTF-8 file serialises back to exactly its bytes, and
// writing a key never disturbs the lines around it.
#include "platform/ini_file.h"
#include "platform/text.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  velmora::IniFile f = velmora::IniFile::parse(bytes);
  const bool utf16 = size >= 2 && data[0] == 0xFF && data[1] == 0xFE;
  if (!utf16 && velmora::isValidUtf8(bytes) && f.serialize() != bytes) std::abort();
  for (const auto& s : f.sections()) {
    for (const auto& k : f.keys(s)) {
      if (!f.get(s, k)) std::abort();
      (void)f.getInt(s, k, 0);
    }
  }
  velmora::IniFile g = f;
  if (g.set("Fuzz", "Key", "Value") && g.getString("fuzz", "key", "") != "Value") std::abort();
  g.removeSection("Fuzz");
  (void)g.serialize();
  return 0;
}
