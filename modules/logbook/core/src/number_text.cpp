#include "logbook/number_text.h"

#include <charconv>

namespace logbook {
namespace {

void Widen(std::u16string& out, const char* b, const char* e) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(e - b));
  for (char16_t* p = out.data() + at; b != e; ++b, ++p) *p = static_cast<unsigned char>(*b);
}

}  // namespace

int FixedDecimals(std::u16string_view f) {
  if (f.size() == 4 && f[0] == u'%' && f[1] == u'.' && f[2] >= u'0' && f[2] <= u'9' && f[3] == u'f') return f[2] - u'0';
  return -1;
}

void AppendFixed(std::u16string& out, double v, int decimals) {
  // The widest double in fixed notation has 309 integer digits.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  Widen(out, buf, r.ec == std::errc() ? r.ptr : buf);
}

std::u16string FormatFixed(double v, int decimals) {
  std::u16string s;
  AppendFixed(s, v, decimals);
  return s;
}

std::u16string FormatValueText(std::u16string_view format, double v) {
  const int d = FixedDecimals(format);
  return FormatFixed(v, d < 0 ? 3 : d);
}

void AppendInt(std::u16string& out, int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  Widen(out, buf, r.ptr);
}

void AppendUInt(std::u16string& out, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  Widen(out, buf, r.ptr);
}

void AppendInt3(std::u16string& out, int64_t v) {
  if (v >= 0 && v < 100) {
    out += static_cast<char16_t>(u'0' + v / 100);
    out += static_cast<char16_t>(u'0' + v / 10 % 10);
    out += static_cast<char16_t>(u'0' + v % 10);
    return;
  }
  if (v < 0 && v > -10) {
    out += u"-0";
    out += static_cast<char16_t>(u'0' - v);
    return;
  }
  AppendInt(out, v);
}

}  // namespace logbook
