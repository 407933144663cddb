#include "logbook/number_text.h"

#include <charconv>
#include <cmath>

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
  // Most sheet numbers round far from a tie: |v| x 10^d, rounded once to a
  // double, is within 2.4e-7 of the exact product below 2^31, so where its
  // fraction is more than 1e-6 from one half the nearest whole number is
  // the one printf prints. Ties, near-ties and large numbers take the exact
  // conversion.
  static constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals >= 0 && decimals <= 9) {
    const double scaled = std::fabs(v) * kPow10[decimals];
    if (scaled < 2147483648.0) {
      const double whole = std::floor(scaled);
      const double fraction = scaled - whole;
      if (std::fabs(fraction - 0.5) > 1e-6) {
        uint32_t n = static_cast<uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
        char16_t digits[24];
        char16_t* end = digits + sizeof digits / sizeof digits[0];
        char16_t* p = end;
        for (int i = 0; i < decimals; ++i, n /= 10) *--p = static_cast<char16_t>(u'0' + n % 10);
        if (decimals) *--p = u'.';
        do {
          *--p = static_cast<char16_t>(u'0' + n % 10);
          n /= 10;
        } while (n);
        // printf keeps the sign of a negative number that rounds to zero.
        if (std::signbit(v)) *--p = u'-';
        out.append(p, end);
        return;
      }
    }
  }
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
