// Message composition over arbitrary language texts and rules: no text may
// act as a format, and no rule may read outside what it holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cfgpro/user_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24) return 0;
  cfgpro::RangeDef rule;
  int32_t flags;
  std::memcpy(&flags, data, 4);
  std::memcpy(&rule.min, data + 4, 8);
  std::memcpy(&rule.max, data + 12, 8);
  int32_t len;
  std::memcpy(&len, data + 20, 4);
  rule.flags = flags;
  rule.len = len;
  std::string rest(reinterpret_cast<const char*>(data + 24), size - 24);
  // Pieces split at '\n': two number formats, then language texts.
  auto next = [&]() {
    size_t nl = rest.find('\n');
    std::string piece = rest.substr(0, nl);
    rest = nl == std::string::npos ? std::string() : rest.substr(nl + 1);
    return piece;
  };
  rule.minFormat = next();
  rule.maxFormat = next();
  cfgpro::ModuleTexts t;
  for (std::string* field : {&t.rangeErr1, &t.rangeErr2, &t.rangeErr3, &t.rangeErr4, &t.rangeErr5, &t.rangeErr6,
                             &t.rangeLength, &t.errUnknown, &t.rangeFormatError, &t.msgNotEqual, &t.errUnknownCode})
    if (!rest.empty()) *field = next();
  (void)cfgpro::RangeMessage(rule, false, t);
  (void)cfgpro::RangeMessage(rule, true, t);
  (void)cfgpro::ResolutionMessage(len, rule.minFormat, t);
  (void)cfgpro::NotEqualMessage(len, t);
  (void)cfgpro::ResultMessage(len, t);
  return 0;
}
