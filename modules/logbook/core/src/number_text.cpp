#include "logbook/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace logbook {
namespace {

void Widen(std::u16string& out, const char* b, const char* e) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(e - b));
  for (char16_t* p = out.data() + at; b != e; ++b, ++p) *p = static_cast<unsigned char>(*b);
}

int DigitCount(uint32_t n) {
  int count = 1;
  for (uint32_t above = 10; count < 10 && n >= above; above *= 10) ++count;
  return count;
}

// The decimal digits of n, written to end at end; returns their start.
char16_t* Digits(char16_t* end, uint32_t n) {
  static constexpr auto kPairs = [] {
    std::array<char16_t, 200> t{};
    for (int i = 0; i < 100; ++i) {
      t[2 * i] = static_cast<char16_t>(u'0' + i / 10);
      t[2 * i + 1] = static_cast<char16_t>(u'0' + i % 10);
    }
    return t;
  }();
  while (n >= 100) {
    const uint32_t pair = n % 100;
    n /= 100;
    *--end = kPairs[2 * pair + 1];
    *--end = kPairs[2 * pair];
  }
  if (n >= 10) {
    *--end = kPairs[2 * n + 1];
    *--end = kPairs[2 * n];
  } else {
    *--end = static_cast<char16_t>(u'0' + n);
  }
  return end;
}

}  // namespace

int FixedDecimals(std::u16string_view f) {
  if (f.size() == 4 && f[0] == u'%' && f[1] == u'.' && f[2] >= u'0' && f[2] <= u'9' && f[3] == u'f') return f[2] - u'0';
  return -1;
}

char16_t* PutFixed(char16_t* out, double v, int decimals) {
  // Most sheet numbers round far from a tie: |v| x 10^d, rounded once to a
  // double, is within 2.4e-7 of the exact product below 2^31, so where its
  // fraction is more than 1e-6 from one half the nearest whole number is
  // the one printf prints. Ties, near-ties and large numbers take the exact
  // conversion.
  static constexpr double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals >= 0 && decimals <= 9) {
    const double scaled = std::fabs(v) * kPow10[decimals];
    if (scaled < 2147483648.0) {  // a NaN is not
      const uint32_t whole = static_cast<uint32_t>(scaled);  // the floor of what is not negative
      const double fraction = scaled - whole;
      if (std::fabs(fraction - 0.5) > 1e-6) {
        uint32_t n = whole + (fraction > 0.5 ? 1 : 0);
        // printf keeps the sign of a negative number that rounds to zero.
        if (std::signbit(v)) *out++ = u'-';
        char16_t* end = out + std::max(DigitCount(n), decimals + 1) + (decimals ? 1 : 0);
        char16_t* p = end;
        for (int i = 0; i < decimals; ++i, n /= 10) *--p = static_cast<char16_t>(u'0' + n % 10);
        if (decimals) *--p = u'.';
        Digits(p, n);
        return end;
      }
    }
  }
  // The widest double in fixed notation has 309 integer digits.
  char buf[kFixedRoom];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  for (const char* c = buf; c != (r.ec == std::errc() ? r.ptr : buf); ++c) *out++ = static_cast<unsigned char>(*c);
  return out;
}

void AppendFixed(std::u16string& out, double v, int decimals) {
  char16_t buf[kFixedRoom];
  out.append(buf, PutFixed(buf, v, decimals));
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

char16_t* PutInt3(char16_t* out, int64_t v) {
  if (v >= 0 && v < 100) {
    out[0] = u'0';
    out[1] = static_cast<char16_t>(u'0' + v / 10);
    out[2] = static_cast<char16_t>(u'0' + v % 10);
    return out + 3;
  }
  if (v < 0 && v > -10) {
    out[0] = u'-';
    out[1] = u'0';
    out[2] = static_cast<char16_t>(u'0' - v);
    return out + 3;
  }
  if (v > 0 && v <= UINT32_MAX) {
    const uint32_t n = static_cast<uint32_t>(v);
    char16_t* end = out + DigitCount(n);
    Digits(end, n);
    return end;
  }
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (const char* c = buf; c != r.ptr; ++c) *out++ = static_cast<unsigned char>(*c);
  return out;
}

void AppendInt3(std::u16string& out, int64_t v) {
  char16_t buf[kIntRoom];
  out.append(buf, PutInt3(buf, v));
}

}  // namespace logbook
