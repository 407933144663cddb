/*
 * Turns the raw words and packed bytes of calibration records into readings, serials, firmware
 * versions, dates and converted gas values. For a reading, FromResult decodes a descriptor,
 * IsInvalid screens the raw word, ToValue scales it and ValueFormat picks the decimals for
 * FormatNumber. ValueContext supplies sensor lookups, unit names and date formatting, and answers
 * false or "N/A" where it has no lookup. Day counts work on day numbers, timestamps go through
 * mktime.
 */
#include "calreport/values.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/civil_date.h"
#include "platform/text.h"

namespace calreport {

bool ValueContext::IsOxygenSensor(uint8_t id, uint8_t subId) const {
  return sensors && sensors->IsOxygenSensor(id, subId);
}

bool ValueContext::IsGammaSensor(uint8_t id, uint8_t subId) const {
  return sensors && sensors->IsGammaSensor(id, subId);
}

uint8_t ValueContext::GammaUnit(uint8_t unit) const { return InputModuleData_GetGammaUnit(record, unit); }

std::string ValueContext::UnitName(uint8_t unit) const { return units ? units->GetUnitName(unit) : "N/A"; }

std::string ValueContext::FormatDateTimeBin(const uint8_t* packed, int count) const {
  char16_t text[128] = {};
  InputModuleData_FormatDateTimeBin(record, text, 128, packed, count);
  return velmora::utf16ToUtf8(text);
}

namespace {

double Pow10(int n) {
  double v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  for (int i = 0; i > n; --i) v /= 10;
  return v;
}

}  // namespace

// The low two bits of the format byte give the width, 1, 2, 4 or 8 bytes, and the top two the
// kind. The scale byte holds two powers of ten: 0x44 gives scale1 = 10 from bits 2 to 4 and scale2
// = 100 from bits 5 to 7. The exponent is signed, so a resolution of 5 with exponent byte 0xFF
// becomes 0.5.
SensorValueDescriptor SensorValueDescriptor::FromResult(const BumpCaliResDat& r) {
  SensorValueDescriptor d;
  uint8_t f = r[result::kFormatByte], s = r[result::kScaleByte];
  d.width = static_cast<uint8_t>(1u << (f & 3u));
  d.kind = static_cast<uint8_t>(f >> 6);
  d.scale1 = Pow10((s >> 2) & 7);
  d.scale2 = Pow10(s >> 5);
  d.unitCode = r[result::kUnit];
  d.sensorId = r[result::kSensorId];
  d.subId = r[result::kSubId];
  d.exponent = static_cast<int8_t>(r[result::kExponent]);
  d.resolution = static_cast<float>(r[result::kResolution] * Pow10(d.exponent));
  return d;
}

// Returns 0 for a usable reading, else a code from 240 to 255. Kind 0 reserves the sixteen highest
// raw values of widths 1, 2 and 4. One-byte kind 1 reserves -128 to -113 and maps them to the same
// codes: 0x80 gives 255, 0x8F gives 240.
uint8_t SensorValueDescriptor::IsInvalid(uint32_t low, uint32_t) const {
  uint8_t b = static_cast<uint8_t>(low);
  if (kind == 0) {
    if (width == 1 && b >= 240) return b;
    if (width == 2 && (low & 0xFFFF) >= 0xFFF0) return b;
    if (width == 4 && low >= 0xFFFFFFF0u) return b;
    return 0;
  }
  if (kind == 1 && width == 1 && static_cast<int8_t>(b) <= -113) return static_cast<uint8_t>(127 - b);
  return 0;
}

// Rounds to a whole number between the two scales: raw 1234 with scale1 10 and scale2 100 becomes
// 123, then 1.23. Reserved raw values are scaled like the rest, so IsInvalid has to be asked
// first.
double SensorValueDescriptor::ToValue(const ValueContext& ctx, uint32_t low, uint32_t high) const {
  uint64_t raw = low;
  if (width == 1) raw &= 0xFF;
  else if (width == 2) raw &= 0xFFFF;
  else if (width == 8) raw |= uint64_t{high} << 32;
  double v = std::floor(static_cast<double>(raw) / scale1 + 0.5) / scale2;
  if (IsGamma(ctx)) v = InputModuleData_GetGammaShowValue(ctx.record, v, unitCode);
  return v;
}

std::string SensorValueDescriptor::ValueFormat(const ValueContext& ctx, bool integer, bool ignoreResolution) const {
  if (integer) return "%.0f";
  if (IsGamma(ctx) && ctx.record && ctx.record->useSvUnit) return "%.2f";
  double d = scale2;
  // Exponent -1 gives 10 and so one decimal. The exact comparisons below hold because Pow10
  // multiplies whole numbers up from 1.
  if (!ignoreResolution && (exponent < 0 || resolution != 0)) d = Pow10(-exponent);
  if (d == 1) return "%.0f";
  if (d == 10) return "%.1f";
  if (d == 100) return "%.2f";
  return "%.3f";
}

std::string FormatNumber(const std::string& format, double value) {
  // Only "%.Nf" formats reach here; anything else prints with three decimals.
  int decimals = 3;
  if (format.size() == 4 && format[0] == '%' && format[1] == '.' && format[3] == 'f' && format[2] >= '0' &&
      format[2] <= '9')
    decimals = format[2] - '0';
  // Holds even the largest double: 309 digits, a sign, the point and nine decimals.
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string FormatReadingText(const ValueContext& ctx, const SensorValueDescriptor& d, uint32_t low, uint32_t high) {
  if (d.IsInvalid(low, high)) return "---";
  return FormatNumber(d.ValueFormat(ctx, false, true), d.ToValue(ctx, low, high));
}

std::string FormatReadingAt(const ValueContext& ctx, const SensorValueDescriptor& d, const BumpCaliResDat& r,
                            size_t offset) {
  return FormatReadingText(ctx, d, U32(r, offset), U32(r, offset + 4));
}

// The bytes need no terminator: reading stops at a zero, at length or at 32. A serial of exactly
// ten UTF-16 units gets a prefix chosen by the instrument id; other lengths come back as they are.
std::string FormatSensorSerial(const uint8_t* serial, size_t length, uint32_t instrumentId) {
  if (!serial) return {};
  const char* p = reinterpret_cast<const char*>(serial);
  std::string narrow(p, strnlen(p, std::min<size_t>(length, 32)));
  std::u16string wide = velmora::ansiToUtf16(narrow);
  if (wide.size() > length) wide.resize(length);
  std::string text = velmora::utf16ToUtf8(wide);
  if (wide.size() != 10) return text;
  auto probe = std::make_unique<InputModuleData>();
  probe->id = instrumentId;
  bool s0 = InputModuleData_Is3GPID(probe.get()) || InputModuleData_IsPellum3(probe.get()) ||
            InputModuleData_Is7HV(probe.get());
  return (s0 ? "S0" : "SC") + text;
}

// The low byte is the major number, the next the minor, the third an optional letter: 0x00410203
// prints as V3.02A.
std::string FormatFirmwareText(uint32_t packed) {
  char text[32];
  std::snprintf(text, sizeof text, "V%d.%02d", static_cast<int>(packed & 0xFF), static_cast<int>(packed >> 8 & 0xFF));
  std::string out = text;
  if (char letter = static_cast<char>(packed >> 16 & 0xFF)) out += velmora::fromAnsi(std::string(1, letter));
  return out;
}

namespace {

std::optional<int64_t> DayNumber(uint32_t word) {
  uint8_t b[3] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16)};
  if (!IsValidDate3(b)) return std::nullopt;
  return velmora::DaysFromCivil(2000 + b[0], b[1], b[2]);
}

}  // namespace

uint32_t Date3Word(const uint8_t* date) {
  return static_cast<uint32_t>(date[0]) | static_cast<uint32_t>(date[1]) << 8 | static_cast<uint32_t>(date[2]) << 16;
}

// Start 2024/03/01 with 30 days, seen from 2024/03/21, leaves 10. A due date that is today or past
// gives 0; -1 means an invalid date or a count beyond int.
int DaysLeft(uint32_t reference, uint32_t start, int days) {
  auto ref = DayNumber(reference), from = DayNumber(start);
  if (!ref || !from) return -1;
  int64_t n = *from + days - *ref;
  if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min()) return -1;
  return n < 1 ? 0 : static_cast<int>(n);
}

std::string FormatDueDate(const ValueContext& ctx, uint32_t start, int days) {
  // These bytes stay as they are when the start date is invalid or the due year is out of range.
  uint8_t due[3] = {255, 255, 255};
  if (auto from = DayNumber(start)) {
    const velmora::CivilDate c = velmora::CivilFromDays(*from + days);
    // A due year the three packed bytes cannot hold prints as no date.
    if (c.year >= 2000 && c.year <= 2255) {
      due[0] = static_cast<uint8_t>(c.year - 2000);
      due[1] = static_cast<uint8_t>(c.month);
      due[2] = static_cast<uint8_t>(c.day);
    }
  }
  return ctx.FormatDateTimeBin(due, 3);
}

// Reads the fields as local time and does not check them; RecordTime does that first. The -1 in
// tm_isdst lets mktime decide on daylight saving time.
int64_t RecordDateToTime(uint32_t first, uint32_t last) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(first & 0xFF) + 2000 - 1900;
  tm.tm_mon = static_cast<int>(first >> 8 & 0xFF) - 1;
  tm.tm_mday = static_cast<int>(first >> 16 & 0xFF);
  tm.tm_hour = static_cast<int>(first >> 24 & 0xFF);
  tm.tm_min = static_cast<int>(last & 0xFF);
  tm.tm_sec = static_cast<int>(last >> 8 & 0xFF);
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::optional<int64_t> RecordTime(const uint8_t* d) {
  if (!IsValidRecordDate(d)) return std::nullopt;
  uint32_t first = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
                   static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
  uint32_t last = static_cast<uint32_t>(d[4]) | static_cast<uint32_t>(d[5]) << 8;
  return RecordDateToTime(first, last);
}

namespace {

// Mode 0 applies the factor alone. Mode 1 also multiplies by molecular weight over molar volume,
// mode 2 by the inverse.
struct Conversion {
  double factor;
  int mode;
};

// Rows are the source unit, columns the target. The two groups of codes are never paired with each
// other, so a conversion between them is not found. From 0x01 to 0x27 multiplies by 20, and back
// by 0.05.
const std::map<std::pair<uint8_t, uint8_t>, Conversion>& ConversionTable() {
  static const auto table = [] {
    std::map<std::pair<uint8_t, uint8_t>, Conversion> t;
    const uint8_t conc[] = {0x00, 0x02, 0x0E, 0x0F, 0x30, 0x31, 0x32};
    const Conversion rows[7][7] = {
        {{1, 0}, {1000, 0}, {1000, 1}, {1, 1}, {1, 0}, {1, 0}, {1, 0}},
        {{0.001, 0}, {1, 0}, {1, 1}, {1, 1}, {0.001, 0}, {0.001, 0}, {0.001, 0}},
        {{0.001, 2}, {1, 2}, {1, 0}, {0.001, 0}, {0.001, 2}, {0.001, 2}, {0.001, 2}},
        {{1, 2}, {1000, 2}, {1000, 0}, {1, 0}, {1, 2}, {1, 2}, {1, 2}},
        {{1, 0}, {1000, 0}, {1000, 1}, {1, 1}, {1, 0}, {1, 0}, {1, 0}},
        {{1, 0}, {1000, 0}, {1000, 1}, {1, 1}, {1, 0}, {1, 0}, {1, 0}},
        {{1, 0}, {1000, 0}, {1000, 1}, {1, 1}, {1, 0}, {1, 0}, {1, 0}},
    };
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j) t[{conc[i], conc[j]}] = rows[i][j];
    const uint8_t comb[] = {0x01, 0x27, 0x28, 0x2F};
    const double combRows[4][4] = {{1, 20, 1, 1}, {0.05, 1, 0.05, 0.05}, {1, 20, 1, 1}, {1, 20, 1, 1}};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) t[{comb[i], comb[j]}] = {combRows[i][j], 0};
    return t;
  }();
  return table;
}

}  // namespace

// Changes value only on success. A pair outside the table fails, even with from equal to to. The
// result is rounded to the nearest whole number: 1600 times 0.001 becomes 2.
bool ConvertGasUnit(uint8_t from, uint8_t to, uint32_t& value, float molecularWeight) {
  const auto& table = ConversionTable();
  auto it = table.find({from, to});
  if (it == table.end()) return false;
  double v = static_cast<double>(value) * it->second.factor;
  if (it->second.mode != 0) {
    // A station may send a gas without its molecular weight.
    if (!(molecularWeight > 0) || !std::isfinite(molecularWeight)) return false;
    if (it->second.mode == 1) v = v * static_cast<double>(molecularWeight) / static_cast<double>(kMolarVolume);
    else v = v * static_cast<double>(kMolarVolume) / static_cast<double>(molecularWeight);
  }
  v += 0.5;
  // Written as a negated comparison so that NaN fails too; casting a double that uint32_t cannot
  // hold is undefined.
  if (!(v < 4294967296.0)) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace calreport
