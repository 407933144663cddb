/*
 * Derives a sensor record's scaling fields from its header, compares sensors, and decides which
 * correction value a sensor type uses and whether it is set. Recompute stores the scale,
 * resolution and display format in the header, and results bound for unsigned raw fields are
 * rounded by adding 0.5 and then clamped. The type codes from GetIgtType are those that
 * IsIgtValueSet and IsIgtValueSetEx switch on.
 */
#include "cfgpro/sensor.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "corehelp/input_module_data.h"
#include "modkit/sensor_tables.h"

namespace cfgpro {

uint32_t SaturateToU32(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  // The limits are tested before the cast because converting an out-of-range double to an integer
  // is undefined behaviour.
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(v);
}

int32_t SaturateToI32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int StruSensor::EffectiveDecimalPoint() const {
  int32_t d = DecimalPoint();
  return d < 0 ? 0 : (d > 3 ? 3 : d);
}

// Steps run in dependency order: resolution, scale, ScaledDf, then ScaledResolution. With
// DecimalPoint 1, Df 1 and ResInt 0, the defaults give resolution 0.1 and scale 10, so ScaledDf is
// 10 and ScaledResolution is 1.
void StruSensor::Recompute() {
  const int dp = EffectiveDecimalPoint();
  if (head.Get(sensor::ResInt) == 0) {
    head.Set(sensor::ResInt, 1);
    head.Set(sensor::ResExp, static_cast<uint8_t>(-static_cast<int8_t>(DecimalPoint() & 0xFF)));
  }
  // The exponent is kept as an unsigned byte, so 0xFF has to be read back as -1.
  const int8_t resExp = static_cast<int8_t>(head.Get(sensor::ResExp));
  const float resolution =
      static_cast<float>(std::pow(10.0, resExp) * static_cast<double>(head.Get(sensor::ResInt)));
  head.SetFloat(sensor::Resolution, resolution);
  // 10^dp exactly: dp is at most 3.
  float scale = 1.0f;
  for (int i = 0; i < dp; ++i) scale *= 10.0f;
  head.SetFloat(sensor::Scale, scale);
  const uint32_t scaledDf = SaturateToU32(static_cast<double>(Df()) * scale + 0.5);
  head.Set(sensor::ScaledDf, scaledDf);
  // A very negative exponent can underflow the float to zero; ScaledResolution then keeps its
  // previous value.
  if (resolution != 0.0f)
    head.Set(sensor::ScaledResolution, SaturateToU32(static_cast<double>(scaledDf) * resolution + 0.5));
  char fmt[8];
  std::snprintf(fmt, sizeof fmt, "%%.%df", dp);
  head.SetWide(sensor::DisplayFormat, fmt);
}

// A value of 2.5 with Df 1 and scale 10 gives 25; negative products and NaN give 0.
uint32_t StruSensor::ScaleToRaw(double value) const {
  return SaturateToU32(value * static_cast<double>(Df()) * static_cast<double>(Scale()) + 0.5);
}

bool StruSensor::IsSameSensor(const StruSensor& o, bool compareSerial, bool is3Vovi) const {
  namespace k = sensor;
  const Field fields[] = {k::Installed, k::Enabled, k::IdHigh, k::Socket, k::DataLen, k::Df, k::DecimalPoint,
                          k::UnitId, k::ResInt, k::ResExp, k::FactoryCalType, k::LimitMask};
  for (Field f : fields)
    if (Get(f) != o.Get(f)) return false;
  // Leaves before the low id and the serial are looked at, so compareSerial has no effect in this
  // mode.
  if (is3Vovi) return true;
  if (IdLow() != o.IdLow()) return false;
  return !compareSerial || SerialA == o.SerialA;
}

uint8_t StruSensor::Category(const modkit::SensorTable& table) const {
  const modkit::SensorPara* p = table.Find(IdHigh(), IdLow());
  return p ? p->Category : 0;
}

// Returns 4 when no single correction value applies, which IsIgtValueSet reports as not set.
int StruSensor::GetIgtType(const modkit::SensorTable& table) const {
  const uint8_t cat = Category(table);
  if (IdHigh() == 0x88) {
    if (cat == modkit::kSensorPid106) return 0;
    if (cat == modkit::kSensorPid117) return 2;
    if (cat == modkit::kSensorPid98) return 1;
    return 4;
  }
  return cat == modkit::kSensorLel ? 3 : 4;
}

bool StruSensor::IsQelLel(const modkit::SensorTable& table) const {
  return table.IsQelLelSensor(IdHigh(), IdLow());
}

bool StruSensor::HasIgtValue(const modkit::SensorTable& table, float cf98, float cf106, float cf117,
                             float cfLel) const {
  constexpr float kMin = 0.0001f;
  if (IdHigh() == 0x88) {
    switch (Category(table)) {
      case modkit::kSensorPid106: return cf106 > kMin;
      case modkit::kSensorPid117: return cf117 > kMin;
      case modkit::kSensorPid98: return cf98 > kMin;
      // With an unlisted category one value of the three is enough, whereas type 4 in
      // IsIgtValueSet yields false.
      default: return cf98 > kMin || cf106 > kMin || cf117 > kMin;
    }
  }
  return table.IsLelSensor(IdHigh(), IdLow()) && cfLel > kMin;
}

bool IsIgtValueSet(int type, float cf98, float cf106, float cf117, float cfLel) {
  constexpr float kMin = 0.0001f;
  switch (type) {
    case 0: return cf106 > kMin;
    case 1: return cf98 > kMin;
    case 2: return cf117 > kMin;
    case 3: return cfLel > kMin;
    default: return false;
  }
}

// Types 5, 6 and 7 are the x4 counterparts of 0, 1 and 2, while type 3 has one value for both.
bool IsIgtValueSetEx(int type, float cf98x7, float cf106x7, float cf117x7, float cf98x4, float cf106x4,
                     float cf117x4, float cfLel) {
  constexpr float kMin = 0.0001f;
  switch (type) {
    case 0: return cf106x7 > kMin;
    case 1: return cf98x7 > kMin;
    case 2: return cf117x7 > kMin;
    case 3: return cfLel > kMin;
    case 5: return cf106x4 > kMin;
    case 6: return cf98x4 > kMin;
    case 7: return cf117x4 > kMin;
    default: return false;
  }
}

// Without a record, or with useSvUnit off, the value is only rounded and clamped, so 12.6 becomes
// 13 and unit is ignored.
uint32_t ConvertGammaToRaw(const InputModuleData* record, double value, int unit) {
  if (record && record->useSvUnit) {
    const uint8_t u = static_cast<uint8_t>(unit);
    value = InputModuleData_ConvertGamma(record, value, InputModuleData_GetGammaUnit(record, u), u);
  }
  return SaturateToU32(value + 0.5);
}

}  // namespace cfgpro
