/*
 * Converts C strings between ANSI, UTF-8 and UTF-16 and parses hex text, for callers that work
 * with plain pointers. Functions with an out pointer hand over a new[] array that the caller must
 * free with delete[]; the Buffer forms write into the caller's array. Null text counts as empty in
 * the conversions. Their return of 1 does not promise a result: out is null when memory ran out.
 */
#include "hostcore/text_convert.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace hostcore {

namespace {

std::string_view Narrow(const char* text) { return text ? std::string_view(text) : std::string_view(); }
std::u16string_view Wide(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// A new zero-terminated copy, or null when memory runs out.
template <typename C>
C* NewBuffer(std::basic_string_view<C> text) {
  C* p = new (std::nothrow) C[text.size() + 1];
  if (!p) return nullptr;
  if (!text.empty()) std::memcpy(p, text.data(), text.size() * sizeof(C));
  p[text.size()] = 0;
  return p;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns 1 even when a null buffer or a size of 0 or less means nothing is written.
int AnsiToWideBuffer(const char* ansi, char16_t* buffer, int size) {
  if (buffer && size > 0) velmora::copyToBuffer(velmora::ansiToUtf16(Narrow(ansi)), buffer, static_cast<size_t>(size));
  return 1;
}

int AnsiToWide(const char* ansi, char16_t** out) {
  if (!out) return 0;
  *out = NewBuffer<char16_t>(velmora::ansiToUtf16(Narrow(ansi)));
  return 1;
}

int WideToAnsiBuffer(const char16_t* wide, char* buffer, int size) {
  if (buffer && size > 0) velmora::copyToBuffer(velmora::utf16ToAnsi(Wide(wide)), buffer, static_cast<size_t>(size));
  return 1;
}

int WideToAnsi(const char16_t* wide, char** out) {
  if (!out) return 0;
  *out = NewBuffer<char>(velmora::utf16ToAnsi(Wide(wide)));
  return 1;
}

int Utf8ToWide(const char* utf8, char16_t** out) {
  if (!out) return 0;
  *out = NewBuffer<char16_t>(velmora::utf8ToUtf16(Narrow(utf8)));
  return 1;
}

int Utf8ToAnsi(const char* utf8, char** out) {
  if (!out) return 0;
  *out = NewBuffer<char>(velmora::utf16ToAnsi(velmora::utf8ToUtf16(Narrow(utf8))));
  return 1;
}

// What out holds is released first, so it must be initialised, and utf8 must not point into it.
// The limit n counts bytes, not characters; 0 or less takes the whole text.
void Utf8PrefixToAnsi(const char* utf8, char** out, int n) {
  if (!out) return;
  SafeDeleteArray(out);
  std::string_view text = Narrow(utf8);
  if (n > 0 && static_cast<size_t>(n) < text.size()) text = text.substr(0, static_cast<size_t>(n));
  *out = NewBuffer<char>(velmora::utf16ToAnsi(velmora::utf8ToUtf16(text)));
}

void WideToUtf8(const char16_t* wide, char** out) {
  if (!out) return;
  SafeDeleteArray(out);
  *out = NewBuffer<char>(velmora::utf16ToUtf8(Wide(wide)));
}

int DupWideString(const char16_t* wide, char16_t** out) {
  if (!out) return 0;
  *out = NewBuffer<char16_t>(Wide(wide));
  return 1;
}

// Each pair makes one byte: "1F" gives 31, and "zz" gives 35 * 16 + 35 = 595, which wraps to 83.
// Null text, an odd length or any other character returns 0 with out null. Empty text succeeds
// with length 0.
int HexToBytes(const char* text, uint8_t** out, int* outLength) {
  if (outLength) *outLength = 0;
  if (!out) return 0;
  *out = nullptr;
  std::string_view t = Narrow(text);
  if (!text || t.size() % 2 != 0) return 0;
  size_t count = t.size() / 2;
  uint8_t* bytes = new (std::nothrow) uint8_t[count ? count : 1];
  if (!bytes) return 0;
  for (size_t i = 0; i < count; ++i) {
    int hi = DigitValue(t[2 * i]), lo = DigitValue(t[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      delete[] bytes;
      return 0;
    }
    // Letters beyond F count on (16 to 35); the sum wraps at a byte.
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  *out = bytes;
  if (outLength) *outLength = static_cast<int>(count);
  return 1;
}

// Reading stops at the first character that is not hex, and only the low 16 bits stay: "12345"
// gives 0x2345. Text without digits gives 0.
uint16_t HexStrToWord(const char* text) {
  if (!text) return 0;
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 16);
  if (end == text) return 0;
  return static_cast<uint16_t>(v & 0xFFFF);
}

}  // namespace hostcore
