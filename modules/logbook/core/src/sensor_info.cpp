/*
 * Derives a sensor's limits, scales, number formats and column counts from its raw record bytes.
 * Prepare clears the derived fields, then fills them from the record, the event header and the
 * context. Several settings sit at different record offsets for the HL family, so the accessors
 * choose the offset. The measure mask links header and record: its low byte decides how many
 * columns there are and which one is the main measurement.
 */
#include "logbook/sensor_info.h"

#include <bit>
#include <cmath>
#include <limits>

#include "modkit/sensor_tables.h"

namespace logbook {
namespace {

// Float to unsigned 32-bit truncation that saturates instead of being
// undefined for a value a damaged record makes negative or huge.
uint32_t TruncU32(double v) {
  // The negated test also catches NaN, which would otherwise reach the cast.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

}  // namespace

// A blank record still needs a length and factor of 1: a length of 0 would make RawValueAt read
// eight bytes.
void SensorInfo::Init() {
  record.fill(0);
  record[0] = 1;  // dataLen
  record[4] = 1;  // decimalPoint
  ClearDerived();
}

void SensorInfo::ClearDerived() {
  highLimit = lowLimit = twaLimit = stelLimit = lowLowLimit = 0;
  valueFormat.clear();
  doseRateFormat.clear();
  measureColumnCount = 0;
  valueSigned = 0;
  modelLetter = 0;
  resolution = 0;
  rawScale = 0;
  rawStep = 0;
  mainMeasurement = 0;
  rawScaleExp = 0;
}

uint16_t SensorInfo::alarmMask() const {
  if (IsHLFamily()) return static_cast<uint16_t>(record[15] | record[16] << 8);
  return record[20];
}

uint8_t SensorInfo::resolutionInt() const { return IsHLFamily() ? record[19] : record[158]; }

int8_t SensorInfo::resolutionExp() const { return static_cast<int8_t>(IsHLFamily() ? record[20] : record[159]); }

// Little-endian. Lengths other than 1, 2 and 4 read eight bytes, so the offset must leave room for
// them.
int64_t SensorInfo::RawValueAt(size_t off) const {
  switch (dataLen()) {
    case 1: return record[off];
    case 2: return record[off] | record[off + 1] << 8;
    case 4: return u32(off);
    default: {
      uint64_t v = 0;
      for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(record[off + i]) << (8 * i);
      return static_cast<int64_t>(v);
    }
  }
}

void SensorInfo::Prepare(const EventHeader& header, const SensorContext& ctx) {
  // valueSigned is set only for some models below, so a value from an earlier call must not
  // survive.
  ClearDerived();
  modelLetter = header.ModelLetter();

  const double p = std::pow(10.0, resolutionExp());
  const uint32_t scale = decimalPoint() * rawDivisor();  // wraps like the instrument's 32-bit product
  rawScale = static_cast<int32_t>(scale);
  resolution = static_cast<float>(resolutionInt() * p);
  // With scale 1000, resolution integer 5 and exponent -2, resolution is 0.05, rawStep 50 and
  // rawScaleExp 10.
  rawStep = TruncU32(static_cast<double>(static_cast<float>(scale) * resolution) + 0.5);
  rawScaleExp = TruncU32(scale * p + 0.5);

  // A damaged record may carry a divisor or factor of 0; such a sensor reads
  // its limits as if they were 1 rather than dividing by zero.
  const double divisor = rawDivisor() ? rawDivisor() : 1;
  const double factor = decimalPoint() ? decimalPoint() : 1;
  // Rounds before dividing by the factor: raw 2500 with divisor 10 and factor 100 gives 250, then
  // 2.5.
  auto limit = [&](size_t off) {
    return TruncU32(static_cast<double>(RawValueAt(off)) / divisor + 0.5) / factor;
  };
  highLimit = limit(37);
  lowLimit = limit(29);
  twaLimit = limit(69);
  stelLimit = limit(61);
  lowLowLimit = IsHLFamily() ? limit(85) : 0;

  const bool diag = header.IsDiagnosticMode();
  // GetValueFormat reads resolution, so this must follow its assignment.
  valueFormat = GetValueFormat(diag, false, ctx);
  doseRateFormat = diag ? u"%.0f" : ctx.radiationInSv ? u"%.2f" : u"%.3f";

  measureColumnCount = header.HasMeasureColumns()
                           ? static_cast<uint8_t>(std::popcount(static_cast<unsigned>(GetMeasureMask(header) & 0xFF)))
                           : 1;
  if (modelLetter == 'F')
    valueSigned = record[156] >> 6;
  else if (IsHLFamily())
    valueSigned = record[17] >> 6;
  mainMeasurement = GetMainMeasurement(header);
}

uint16_t SensorInfo::GetMeasureMask(const EventHeader& header) const {
  uint8_t mask;
  if (header.ModelLetter() == 'F')
    mask = record[160];
  else if (header.IsHLFamily())
    mask = record[165];
  else
    mask = header.bytes[13];
  return static_cast<uint16_t>(header.bytes[3] << 8 | mask);
}

// The index counts the mask bits below bit 3: mask 0x0B has two, giving column 2. Without bit 3
// the result is -1.
int8_t SensorInfo::GetMainMeasurement(const EventHeader& header) const {
  if (!header.HasMeasureColumns()) return 0;
  const unsigned m = GetMeasureMask(header) & 0xFF;
  if (!(m & 0x08)) return -1;
  return static_cast<int8_t>(std::popcount(m & 0x07u));
}

// Needs both alarm bits and a main measurement, because BuildSheet adds its index to the sensor's
// first column.
bool SensorInfo::SupportsTwaStel(const EventHeader& header) const {
  return (alarmMask() & 0x60) == 0x60 && GetMainMeasurement(header) >= 0;
}

bool SensorInfo::IsGamma(const SensorContext& ctx) const {
  return ctx.sensorTable && ctx.sensorTable->IsGammaSensor(sensorId(), subId());
}

bool SensorInfo::IsLel(const SensorContext& ctx) const {
  return ctx.sensorTable && ctx.sensorTable->IsLelSensor(sensorId(), subId());
}

bool SensorInfo::Is3DPosition(const SensorContext& ctx) const {
  return ctx.sensorTable && ctx.sensorTable->Is3DPositionSensor(sensorId(), subId());
}

bool SensorInfo::IsPid(const SensorContext& ctx) const {
  if (!ctx.sensorTable) return false;
  for (uint8_t category : {modkit::kSensorPid106, modkit::kSensorPid117, modkit::kSensorPid98})
    if (ctx.sensorTable->IsSensorCategory(sensorId(), subId(), category)) return true;
  return false;
}

bool SensorInfo::IsGammaDoseColumn(const EventHeader& header, const SensorContext& ctx) const {
  return header.IsFHLFamily() && IsGamma(ctx) && (record[160] & 0x80) != 0;
}

std::u16string SensorInfo::GetValueFormat(bool integer, bool raw, const SensorContext& ctx) const {
  if (integer) return u"%.0f";
  if (IsGamma(ctx) && ctx.radiationInSv) return u"%.2f";
  int64_t d = decimalPoint();
  // Exponent -2 gives 100 and so two decimals; raw values use decimalPoint instead.
  if (!raw && (resolutionExp() < 0 || resolution != 0)) {
    // An exponent far below any real resolution gives no format of its own.
    const double scale = std::pow(10.0, -resolutionExp());
    // Guards the cast: exponent -128 would give 1e128, beyond int64_t. The 0 falls through to
    // three decimals.
    d = scale < 1e18 ? static_cast<int64_t>(scale) : 0;
  }
  switch (d) {
    case 1: return u"%.0f";
    case 10: return u"%.1f";
    case 100: return u"%.2f";
    default: return u"%.3f";
  }
}

}  // namespace logbook
