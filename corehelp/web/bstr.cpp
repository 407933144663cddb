#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/text.h"
#include "web_text.h"

// A BSTR points just past a 4-byte byte count and is followed by a zero unit,
// so that it reads as a plain zero-terminated UTF-16 text as well.
BSTR SysAllocStringLen(const char16_t* text, uint32_t units) {
  if (units > (UINT32_MAX - 6) / 2) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(4 + size_t(units) * 2 + 2));
  if (!block) return nullptr;
  uint32_t bytes = units * 2;
  std::memcpy(block, &bytes, 4);
  auto* out = reinterpret_cast<char16_t*>(block + 4);
  if (text) std::memcpy(out, text, size_t(units) * 2);
  else std::memset(out, 0, size_t(units) * 2);
  out[units] = 0;
  return out;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  uint32_t n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - 4);
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<uint8_t*>(text) - 4, 4);
  return bytes / 2;
}

namespace velmora::web {
namespace {

BSTR newBstr(const std::u16string& u) {
  if (u.empty()) return nullptr;
  BSTR b = SysAllocStringLen(u.data(), static_cast<uint32_t>(u.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

}  // namespace

std::string bstrToUtf8(const char16_t* text) {
  if (!text) return {};
  return fromAnsi(utf16ToAnsi(std::u16string_view(text)));
}

BSTR utf8ToBstr(std::string_view utf8) { return newBstr(ansiToUtf16(toAnsi(utf8))); }

BSTR ansiToBstr(std::string_view ansi) { return newBstr(ansiToUtf16(ansi)); }

}  // namespace velmora::web
