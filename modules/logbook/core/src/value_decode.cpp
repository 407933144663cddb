/*
 * Turns raw sensor words into numbers, alarm marks and texts. A reading passes through
 * GetDisplayValue, which masks the word, and ScaleRawValue, which rounds and divides it; the
 * result then goes to the alarm methods, which compare it with limits in the same unit and take
 * the colour from AlarmColor. Radiation words also carry their alarm level in their own top bits.
 * SensorInfo::Prepare has to run first, as the scaling and the limits rest on fields it derives.
 * The remaining functions name measurements, convert a calendar time and reverse byte order.
 */
#include "logbook/value_decode.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "corehelp/input_module_data.h"
#include "logbook/event_all.h"
#include "logbook/lang_texts.h"
#include "logbook/sensor_info.h"
#include "modkit/sensor_tables.h"

namespace logbook {
namespace {

// A length other than 1, 2 or 4 keeps all 64 bits, here and in SignExtend, so both agree on a
// word's width.
uint64_t LowBytes(uint64_t raw, uint32_t dataLen) {
  switch (dataLen) {
    case 1: return raw & 0xFF;
    case 2: return raw & 0xFFFF;
    case 4: return raw & 0xFFFFFFFF;
    default: return raw;
  }
}

// The narrowing cast brings the sign back: 0xFF85 at length 2 becomes -123, whatever the higher
// bytes hold.
int64_t SignExtend(uint64_t v, uint32_t dataLen) {
  switch (dataLen) {
    case 1: return static_cast<int8_t>(v & 0xFF);
    case 2: return static_cast<int16_t>(v & 0xFFFF);
    case 4: return static_cast<int32_t>(v & 0xFFFFFFFF);
    default: return static_cast<int64_t>(v);
  }
}

bool IsRadiationInstrument(const SensorContext& ctx) {
  return ctx.instrument && InputModuleData_IsRadiation(ctx.instrument);
}

// Damaged records may carry a divisor or factor of 0; it reads as 1.
double NonZero(uint32_t v) { return v ? static_cast<double>(v) : 1.0; }

bool UsesMeasureBits(char letter) {
  return letter == 'E' || letter == 'F' || letter == 'H' || letter == 'K' || letter == 'L';
}

// The flag picks the scale for levels 1 to 3: low, high, radiation when set; radiation low,
// radiation, radiation when clear. The code is written on every path, so a caller can pass an
// uninitialised variable.
uint32_t RadiationStatus(unsigned level, bool flag, uint16_t& code, bool none) {
  code = kAlarmNone;
  if (none || level == 0) return kColorWhite;
  if (flag)
    code = level == 1 ? kAlarmLow : level == 2 ? kAlarmHigh : kAlarmRadiation;
  else
    code = level == 1 ? kAlarmRadiationLow : kAlarmRadiation;
  return AlarmColor(code);
}

}  // namespace

uint32_t AlarmColor(uint16_t code) {
  switch (code) {
    case kAlarmRadiation: return kColorRed;
    case kAlarmHigh:
    case kAlarmRadiationLow: return kColorLightRed;
    case kAlarmLow:
    case kAlarmLowLow:
    case kAlarmStel:
    case kAlarmTwa: return kColorLightYellow;
    default: return kColorWhite;
  }
}

// Bits 13 and 14 hold the level and bit 15 the flag, all above the 13 value bits GetDisplayValue
// keeps. 0xC000 has level 2 with the flag set, so it gives kAlarmHigh.
uint32_t GetRadiationStatus16(uint16_t raw, uint16_t& code, bool none) {
  return RadiationStatus(raw >> 13 & 3, (raw & 0x8000) != 0, code, none);
}

// The same layout moved to bits 29 to 31; bit 26 is not status but the times-1000 mark that
// GetDisplayValue reads.
uint32_t GetRadiationStatus32(uint32_t raw, uint16_t& code, bool none) {
  return RadiationStatus(raw >> 29 & 3, (raw & 0x80000000u) != 0, code, none);
}

// Sixteen values at one end of the range are status codes, returned as 240 to 255; 0 means an
// ordinary reading. Unsigned 2-byte words use the top end, so 0xFFF0 gives 240; signed ones use
// the bottom, so 0x8000 gives 255 and 0x800F gives 240.
uint8_t SensorInfo::GetValueStatus(uint64_t raw) const {
  const uint32_t len = dataLen();
  const uint64_t v = LowBytes(raw, len);
  if (valueSigned == 0) {
    const uint64_t top = LowBytes(~uint64_t{0}, len);
    return v >= top - 15 ? static_cast<uint8_t>(v & 0xFF) : 0;
  }
  if (valueSigned == 1) {
    const int bits = len == 1 ? 8 : len == 2 ? 16 : len == 4 ? 32 : 64;
    const uint64_t most = uint64_t{1} << (bits - 1);
    // The most negative number is 255, the next 254, down to 240.
    return v >= most && v <= most + 15 ? static_cast<uint8_t>(255 - (v - most)) : 0;
  }
  return 0;
}

double SensorInfo::ScaleRawValue(uint64_t raw, bool plain) const {
  // A step or scale of 0 falls through to the plain path, which also keeps the divisions below
  // from dividing by zero.
  if (!plain && (modelLetter == 'F' || modelLetter == 'H') && rawStep != 0 && rawScale != 0) {
    const uint64_t step = rawStep;
    const double scale = static_cast<uint32_t>(rawScale);
    if (valueSigned == 1) {
      // A negative word rounds on its own value: rounding the two's
      // complement bits would move it by the width's remainder (-123 on a
      // step of 5 would read -121).
      const __int128 x = SignExtend(raw, dataLen());
      // The work is done in 128 bits because the rounded multiple can leave the 64-bit range: the
      // most negative word on a step of 3 rounds to one below it.
      const __int128 st = step;
      __int128 q = x / st, r = x % st;
      // Division truncates towards zero, so a negative remainder is moved to the floor first. For
      // -123 on a step of 5, q = -24 and r = -3 become -25 and 2, and the result is -125 before
      // scaling.
      if (r < 0) {
        r += st;
        --q;
      }
      q += 2 * r >= st ? 1 : 0;  // 0 <= r < st: half a step or more rounds up
      return static_cast<double>(q * st) / scale;
    }
    uint64_t q = raw / step;
    const uint64_t r = raw % step;
    q += 2 * r >= step ? 1 : 0;  // r < step < 2^32: half a step or more rounds up
    // Rounding up past the top of 64 bits keeps the lower multiple.
    if (q > std::numeric_limits<uint64_t>::max() / step) --q;
    return static_cast<double>(q * step) / scale;
  }
  // Plain path. Signed sensors keep their sign (the word is sign-extended by
  // its width) and saturate to the signed 32-bit range; the others saturate
  // to the unsigned 32-bit range, so a negative word reads as 0.
  const double divisor = NonZero(rawDivisor());
  const double factor = NonZero(decimalPoint());
  if (valueSigned == 1) {
    const double x = std::floor(static_cast<double>(SignExtend(raw, dataLen())) / divisor + 0.5);
    const double n = std::fmax(std::fmin(x, 2147483647.0), -2147483648.0);
    return n / factor;
  }
  const double x = static_cast<double>(static_cast<int64_t>(raw)) / divisor + 0.5;
  double n = 0;
  if (x >= 4294967295.0)
    n = 4294967295.0;
  else if (x > 0)
    n = std::trunc(x);
  return n / factor;
}

// With rawOnly the masked word is returned unscaled and without its sign, so 0xFF85 at length 2
// gives 65413. With plain, a radiation word keeps its status bits in the number.
double SensorInfo::GetDisplayValue(uint64_t raw, bool rawOnly, bool plain, const SensorContext& ctx) const {
  uint64_t n;
  if (!plain && IsRadiationInstrument(ctx)) {
    if (dataLen() == 4) {
      n = raw & 0x3FFFFFF;
      // Bit 26 lies just above the value mask, so 0x04000005 reads as 5 * 1000 = 5000.
      if (raw & (uint64_t{1} << 26)) n *= 1000;
    } else {
      n = raw & 0x1FFF;
    }
  } else {
    n = LowBytes(raw, dataLen());
  }
  if (rawOnly) return static_cast<double>(static_cast<int64_t>(n));
  const double x = ScaleRawValue(n, plain);
  if (IsGamma(ctx)) return InputModuleData_GetGammaShowValue(ctx.instrument, x, unitCode());
  return x;
}

// The order of the tests decides which mark wins: high before low, and for oxygen low before
// low-low. Limits are inclusive. Without a sensor table a sensor counts as not oxygen, so its low
// limit is a rising one.
uint32_t SensorInfo::GetValueAlarm(double x, uint16_t& code, bool none, const SensorContext& ctx) const {
  code = kAlarmNone;
  if (none) return kColorWhite;
  const uint16_t m = alarmMask();
  const bool oxygen = ctx.sensorTable && ctx.sensorTable->IsOxygenSensor(sensorId(), subId());
  if ((m & 0x004) && x >= highLimit)
    code = kAlarmHigh;
  else if (oxygen) {
    if ((m & 0x002) && x <= lowLimit)
      code = kAlarmLow;
    else if (HasLowLowLimit() && x <= lowLowLimit)
      code = kAlarmLowLow;
  } else if ((m & 0x002) && x >= lowLimit) {
    // A toxic or combustible sensor's low alarm is the lower rising limit.
    code = kAlarmLow;
  }
  return AlarmColor(code);
}

uint32_t SensorInfo::GetStelAlarm(double x, uint16_t& code) const {
  code = (alarmMask() & 0x020) && x >= stelLimit ? kAlarmStel : kAlarmNone;
  return AlarmColor(code);
}

uint32_t SensorInfo::GetTwaAlarm(double x, uint16_t& code) const {
  code = (alarmMask() & 0x040) && x >= twaLimit ? kAlarmTwa : kAlarmNone;
  return AlarmColor(code);
}

// For the bit-mask letters this finds the position of the n-th set bit, counting from 0: mask 0x8B
// with n = 2 gives 3, and n = 4 gives 255. For other letters the mask is itself the code and n is
// ignored.
uint8_t EventAll::GetMeasureBit(int n, uint8_t mask) const {
  if (!UsesMeasureBits(header.ModelLetter())) return mask <= 7 ? mask : 1;
  if (n < 0) return 255;
  int seen = 0;
  // The counter advances on set bits alone, because && skips the right side for a clear one.
  for (uint8_t i = 0; i < 8; ++i)
    if (mask & (1u << i) && seen++ == n) return i;
  return 255;
}

std::u16string EventAll::GetMeasureName(int n, uint8_t mask) const {
  const uint8_t mode = GetRunningMode();
  if (mode == 2 || mode == 3) return {};
  const uint8_t bit = GetMeasureBit(n, mask);
  if (bit == 255) return u"ERR";
  return GetLangText(u"Measure", bit);
}

// Bits 4 to 6 are passed over, and a code with none of the listed bits gives an empty text.
std::u16string EventAll::FormatMeasureType(uint8_t code) const {
  if (!UsesMeasureBits(header.ModelLetter())) return GetLangText(u"Measure", code <= 2 ? code : 3);
  std::u16string out;
  for (int bit : {0, 1, 2, 3, 7}) {
    if (!(code & (1u << bit))) continue;
    if (!out.empty()) out += u"; ";
    out += GetLangText(u"Measure", bit);
  }
  return out;
}

std::u16string FormatWorkerDown(double x) {
  // Halves round up, so 2.5 gives text 3 while 3.5 becomes 4 and reads N/A.
  const double n = std::trunc(x + 0.5);
  if (n >= 0 && n <= 3) return GetLangText(u"WorkerDown", static_cast<int>(n));
  return u"N/A";
}

// The fields are taken as local time, and 0 stands for an unset date.
int64_t SystemTimeToTime64(const SystemTime& t) {
  if (t.wMonth == 0 || t.wDay == 0 || t.wYear < 1900) return 0;
  std::tm tm{};
  tm.tm_year = t.wYear - 1900;
  tm.tm_mon = t.wMonth - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  // A negative value lets mktime work out whether daylight saving applies.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// A refused length leaves dst untouched. When reversing, the buffers must not overlap, since early
// writes would replace bytes still to be read.
bool CopyBytes(const uint8_t* src, uint8_t* dst, size_t length, bool reverse) {
  if (length < 1 || length > 4) return false;
  for (size_t i = 0; i < length; ++i) dst[i] = reverse ? src[length - 1 - i] : src[i];
  return true;
}

// The shifts work on int, so the cast drops the excess: 0x1234 gives 0x123412, cut to 0x3412.
uint16_t SwapU16(uint16_t v, bool swap) { return swap ? static_cast<uint16_t>(v >> 8 | v << 8) : v; }

uint32_t SwapU32(uint32_t v, bool swap) {
  if (!swap) return v;
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

float SwapFloat(float v, bool swap) {
  if (!swap) return v;
  uint32_t u;
  // memcpy moves the bit pattern without converting the number or breaking the aliasing rules.
  std::memcpy(&u, &v, 4);
  u = SwapU32(u, true);
  std::memcpy(&v, &u, 4);
  return v;
}

double SwapDouble(double v, bool swap) {
  if (!swap) return v;
  uint8_t b[8], r[8];
  std::memcpy(b, &v, 8);
  for (int i = 0; i < 8; ++i) r[i] = b[7 - i];
  std::memcpy(&v, r, 8);
  return v;
}

}  // namespace logbook
