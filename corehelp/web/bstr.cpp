#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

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

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the code page leaves
// undefined (they map to the C1 control of the same value, as the system's
// conversion does).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t ansiByteToUnit(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80]) return kCp1252High[b - 0x80];
  return b;
}

// The code page's byte for a code point; '?' when it has none.
uint8_t codePointToAnsi(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<uint8_t>(cp);
  for (int i = 0; i < 32; ++i) {
    char16_t u = kCp1252High[i] ? kCp1252High[i] : char16_t(0x80 + i);
    if (u == cp) return static_cast<uint8_t>(0x80 + i);
  }
  return '?';
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes UTF-8 to code points; a malformed sequence gives U+FFFD.
template <typename Fn>
void forEachUtf8(std::string_view s, Fn fn) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      fn(U'\uFFFD');
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      uint8_t c = static_cast<uint8_t>(s[i + k]);
      if ((c & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      fn(U'\uFFFD');
      ++i;
      continue;
    }
    fn(cp);
    i += len;
  }
}

BSTR bstrFromAnsi(const std::string& ansi) {
  if (ansi.empty()) return nullptr;
  std::u16string u;
  u.reserve(ansi.size());
  for (char c : ansi) u.push_back(ansiByteToUnit(static_cast<uint8_t>(c)));
  BSTR b = SysAllocStringLen(u.data(), static_cast<uint32_t>(u.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

}  // namespace

std::string bstrToUtf8(const char16_t* text) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; text[i]; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, ansiByteToUnit(codePointToAnsi(cp)));
  }
  return out;
}

BSTR utf8ToBstr(std::string_view utf8) {
  std::string ansi;
  forEachUtf8(utf8, [&](char32_t cp) { ansi += static_cast<char>(codePointToAnsi(cp)); });
  return bstrFromAnsi(ansi);
}

BSTR ansiToBstr(std::string_view ansi) { return bstrFromAnsi(std::string(ansi)); }

}  // namespace velmora::web
