// A package from any folder: the container, then its XML to the record and
// the items. Nothing may read outside its input or keep more than it holds.
#include <cstdint>
#include <span>

#include "usertool/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  auto xml = usertool::ExtractXml(bytes);
  // Also the XML text itself, as if it had come out of a package.
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  for (std::string_view text : {xml ? std::string_view(*xml) : std::string_view(), raw}) {
    if (text.empty()) continue;
    if (auto info = usertool::ParseInfo(text)) {
      usertool::IdListMatches(info->idList, 0x05030000);
      usertool::SerialListMatches(info->serialList, "SN");
    }
    if (auto items = usertool::ParseItems(text))
      for (auto& it : *items) usertool::ApplyMask(it);
  }
  return 0;
}
