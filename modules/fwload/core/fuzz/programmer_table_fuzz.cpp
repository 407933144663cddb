// The programmer table ("fw") as fuzzed XML, looked up for a few instruments
// and firmware numbers at and around the usual range bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fwload/programmer_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (uint32_t id : {0x05030000u, 0x00030000u, 0x0000000Au})
    for (uint32_t firmware : {0u, 9999u, 10000u, 15005u, 20000u, 0xFFFFFFFFu}) {
      fwload::ProgrammerSettings s;
      if (fwload::ParseProgrammerTable(xml, id, firmware, s)) {
        if (s.exe.size() > 4 * fwload::kMaxSettingChars || s.cmdlineApplication.size() > 4 * fwload::kMaxSettingChars)
          __builtin_trap();
      }
    }
  return 0;
}
