/*
 * Converts instrument values between typed text, raw 32-bit counts and displayed numbers, and
 * holds small helpers for serial dates, instrument ids, record comparison and text splitting. Text
 * is parsed to a double, multiplied by a sensor's factor or a power of ten, then rounded by one
 * shared range check that yields no value when the count does not fit. The display direction
 * divides by the same factors, rounding to a whole count in between.
 */
#include "cfgpro/value_conversions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "cfgpro/context.h"
#include "cfgpro/controls_table.h"
#include "cfgpro/summary_table.h"

namespace cfgpro {

namespace {

constexpr double kU32Limit = 4294967296.0;

// x + 0.5 truncated, when that lands in 0..2^32-1.
std::optional<uint32_t> RoundToU32(double x) {
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. An x of -0.5 still gives 0, while 4294967295.5 is refused.
  const double r = x + 0.5;
  if (std::isnan(r) || r < 0.0 || r >= kU32Limit) return std::nullopt;
  return static_cast<uint32_t>(r);
}

double Pow10(int n) {
  double v = 1.0;
  for (int i = 0; i < n; ++i) v *= 10.0;
  return v;
}

std::string_view SkipBlanks(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  return t;
}

}  // namespace

double ParseLeadingDouble(std::string_view text) {
  std::string_view t = SkipBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    // The sign is taken off by hand since from_chars accepts no leading plus. A second sign, as in
    // "+-5", then fails the digit test and gives 0.
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // Only decimal forms: an instrument value is never typed in hexadecimal,
  // and a text such as "nan" is no number here.
  if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t.front())) || t.front() == '.')) return 0.0;
  double v = 0.0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // from_chars leaves v untouched here, so "1e999" would otherwise read as 0. Infinity makes
  // RoundToU32 refuse it.
  if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
  else if (r.ec != std::errc()) return 0.0;
  return negative ? -v : v;
}

int32_t ParseLeadingInt(std::string_view text) {
  std::string_view t = SkipBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int64_t v = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + (c - '0');
    // Stopping just past 2^31 keeps v far from 64-bit overflow on long digit strings, yet lets
    // -2147483648 through exactly. The clamps below settle the rest.
    if (v > INT64_C(0x80000000)) break;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// With Df 1 and Scale 10, 12.5 becomes 125. A gamma value is first converted from the sensor's
// unit to a raw count, and that count is then scaled.
std::optional<uint32_t> ScaleToRawChecked(const CfgproContext& ctx, const StruSensor& s, double value) {
  if (std::isnan(value)) return std::nullopt;
  if (ctx.sensors.IsGammaSensor(s.IdHigh(), s.IdLow())) {
    if (value < 0.0) return std::nullopt;
    const uint32_t g = ConvertGammaToRaw(&ctx.record, value, static_cast<int>(s.UnitId() & 0xFF));
    // The conversion saturates; the largest count means it did not fit.
    if (g == UINT32_MAX) return std::nullopt;
    value = g;
  }
  const float factor = static_cast<float>(static_cast<int32_t>(s.Df())) * s.Scale();
  return RoundToU32(static_cast<double>(factor) * value);
}

double RawToDisplay(const StruSensor& s, uint32_t raw) {
  // A zero Df or a non-positive Scale counts as 1, so neither division can be by zero.
  const double df = s.Df() ? static_cast<double>(static_cast<int32_t>(s.Df())) : 1.0;
  const double scale = s.Scale() > 0 ? static_cast<double>(s.Scale()) : 1.0;
  return std::trunc(raw / df + 0.5) / scale;
}

std::optional<uint32_t> ScaleByDigits(uint8_t df, uint8_t dp, double value) {
  // Here df and dp are exponents: df 1, dp 1 and 12.5 give 1250, which FormatThreshold turns back
  // into "12.5".
  return RoundToU32(value * Pow10(df + dp));
}

std::string FormatThreshold(uint8_t df, uint8_t dp, uint32_t raw) {
  const double shown = std::trunc(raw / Pow10(df) + 0.5) / Pow10(dp);
  // Printed with a decimal point whatever the process locale.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed, static_cast<int>(dp));
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

bool GasTableNumber::SetFromText(std::string_view text) {
  int decimals = 0;
  if (const size_t dot = text.find('.'); dot != std::string_view::npos)
    decimals = static_cast<int>(std::min<size_t>(text.size() - dot - 1, 4));
  // "12.50" keeps its trailing zero as precision: two decimals, raw 1250. On failure neither field
  // is touched.
  const auto v = RoundToU32(ParseLeadingDouble(text) * Pow10(decimals));
  if (!v) return false;
  // The decimals go in the top three bits, where the cap of 4 fits; the low two bits survive.
  format = static_cast<uint8_t>((format & 0x03) | decimals << 5);
  raw = *v;
  return true;
}

bool GasTableNumber::SetValue(float value) {
  // "%g" without the locale's decimal separator.
  char buf[64];
  // Six significant digits hide float noise, so 0.1f stores one decimal, not four.
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, 6);
  if (r.ec != std::errc()) return false;
  return SetFromText(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

int GasTableEntry::Decimals() const { return ref_[form_ == Form::Bytes180 ? 45 : 41] >> 5; }

float GasTableEntry::GetRowValue(uint32_t raw) const {
  return form_ == Form::Bytes180 ? ScaleRawValue180(ref_, raw) : ScaleRawValue172(ref_, raw);
}

std::string GasTableEntry::FormatValue(uint32_t raw) const {
  return FormatFixed(static_cast<double>(GetRowValue(raw)), Decimals());
}

bool DecodeSerialDate(const CfgproContext& ctx, const CModuleData& data, uint8_t yearCode, uint8_t monthCode,
                      int* year, int* month) {
  // A zero ctx.now means the system clock; any other value fixes the current year used for
  // decoding.
  const time_t now = ctx.now ? static_cast<time_t>(ctx.now) : std::time(nullptr);
  struct tm local{};
  localtime_r(&now, &local);
  return DecodeSerialDate(data, yearCode, monthCode, local.tm_year + 1900, year, month);
}

// When exactly one of the two top bytes is set, that byte is the id: 0x05000012 gives 5. Otherwise
// only the masked bits are cleared, so 0x80F3 gives 3.
uint32_t GetNormalisedInstrumentId(uint32_t id) {
  const uint32_t b2 = id >> 16 & 0xFF, b3 = id >> 24 & 0xFF;
  if (b2 == 0 && b3 != 0) return b3;
  if (b2 != 0 && b3 == 0) return b2;
  return id & ~0x80F0u;
}

bool IsSystemModeDirect(const DxbHeader& header) { return header.stationMode != 0 && header.cradle == 0; }

namespace {
int CompareSized(std::span<const uint8_t> a, std::span<const uint8_t> b, size_t size) {
  // Spans of the wrong length count as different even when identical. The result is 0 or 1, not an
  // ordering.
  if (a.size() != size || b.size() != size) return 1;
  return std::memcmp(a.data(), b.data(), size) != 0 ? 1 : 0;
}
}  // namespace

int CompareCustomGasEntry(std::span<const uint8_t> a, std::span<const uint8_t> b) { return CompareSized(a, b, 128); }
int CompareGasEntry(std::span<const uint8_t> a, std::span<const uint8_t> b) { return CompareSized(a, b, 144); }

// Runs of separators yield no empty pieces: "a,,b" split on "," gives two.
std::vector<std::string> SplitToArray(std::string_view text, std::string_view separators) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find_first_not_of(separators, i);
    if (start == std::string_view::npos) break;
    const size_t end = text.find_first_of(separators, start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    i = end;
  }
  return out;
}

}  // namespace cfgpro
