#pragma once
// One sensor of the instrument. Its first 276 bytes are the stored head that
// older project files hold raw; the rest is kept in memory only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "cfgpro/byte_area.h"

namespace message::qelinstrument {
class SensorConfigInfo_SensorCrossCal;
}
namespace modkit {
class SensorTable;
}
struct InputModuleData;

namespace cfgpro {

inline constexpr size_t kSensorHeadSize = 276;
using SensorHead = ByteArea<kSensorHeadSize>;

namespace sensor {
inline constexpr Field Name{0, 100}, Serial{100, 22}, IdHigh{122, 1}, IdLow{123, 1}, DataLen{124, 4}, Df{128, 4},
    DecimalPoint{132, 4}, UnitId{136, 4}, Installed{140, 4}, Enabled{144, 4}, LastCalDate{148, 16},
    CalInterval{164, 2}, LastBumpDate{166, 16}, BumpInterval{182, 2}, LimitMask{184, 2}, Limits{186, 40},
    Socket{226, 1}, Scale{227, 4}, DisplayFormat{231, 16}, CalGasIndex{247, 2}, MeasGasIndex{249, 2},
    CalIgtType{251, 1}, MeasIgtType{252, 1}, SupportIgtType{253, 1}, DataRange{254, 1}, ResInt{255, 1},
    ResExp{256, 1}, RawUnitId{257, 1}, Resolution{258, 4}, ScaledDf{262, 4}, ScaledResolution{266, 4},
    FactoryCalType{270, 1}, UserCalType{271, 1}, BumpTolerance{272, 1};
// Limit slot k (0..9) of Limits: span, low, high, span2, over, stel, twa, cf, drift, range.
constexpr Field Limit(uint32_t k) { return k < 10 ? Field{186 + 4 * k, 4} : Field{kSensorHeadSize, 4}; }
}  // namespace sensor

using CrossCalMessage = message::qelinstrument::SensorConfigInfo_SensorCrossCal;

struct StruSensor {
  SensorHead head;                 // bytes 0..275
  std::string NameA;               // 8-bit copy of the name, at most 49 bytes
  std::string SerialA;             // 8-bit copy of the serial, at most 15 bytes
  uint32_t LowLowLimit = 0;
  uint32_t HighHighLimit = 0;
  std::shared_ptr<const CrossCalMessage> CrossCal;  // shared by copies

  uint32_t Get(Field f) const { return head.Get(f); }
  void Set(Field f, uint32_t v) { head.Set(f, v); }
  uint8_t IdHigh() const { return static_cast<uint8_t>(head.Get(sensor::IdHigh)); }
  uint8_t IdLow() const { return static_cast<uint8_t>(head.Get(sensor::IdLow)); }
  uint8_t Socket() const { return static_cast<uint8_t>(head.Get(sensor::Socket)); }
  uint32_t DataLen() const { return head.Get(sensor::DataLen); }
  uint32_t Df() const { return head.Get(sensor::Df); }
  int32_t DecimalPoint() const { return head.GetSigned(sensor::DecimalPoint); }
  uint32_t UnitId() const { return head.Get(sensor::UnitId); }
  float Scale() const { return head.GetFloat(sensor::Scale); }
  float Resolution() const { return head.GetFloat(sensor::Resolution); }
  std::string DisplayFormat() const { return head.GetWide(sensor::DisplayFormat); }

  // Derives Scale, DisplayFormat, Resolution, ScaledDf and ScaledResolution
  // from the format fields. A decimal point outside 0..3 counts as its
  // nearest value of that set, so the derived values stay defined.
  void Recompute();
  // The decimal point used for scaling and formatting: DecimalPoint cut to 0..3.
  int EffectiveDecimalPoint() const;

  // value x Df x Scale + 0.5, saturated to 0..2^32-1 (gamma sensors first
  // take the instrument's unit through toRaw when it is given).
  uint32_t ScaleToRaw(double value) const;

  // Same sensor: identity and format fields, IdLow unless the instrument is
  // a 3VOVI model, and the serial when asked.
  bool IsSameSensor(const StruSensor& other, bool compareSerial, bool is3Vovi) const;

  // Category tests through the kit's sensor table.
  uint8_t Category(const modkit::SensorTable& table) const;
  // 0 PID 10.6, 1 PID 9.8, 2 PID 11.7, 3 LEL, 4 other.
  int GetIgtType(const modkit::SensorTable& table) const;
  // A QEL LEL sensor reads the second LEL factor of a gas.
  bool IsQelLel(const modkit::SensorTable& table) const;
  // Whether a gas of the first record format (its four factors) has a
  // factor above 0.0001 for this sensor: the lamp's factor for a PID (any
  // of the three when the lamp is not known), the LEL factor for an LEL
  // sensor; no other sensor has one.
  bool HasIgtValue(const modkit::SensorTable& table, float cf98, float cf106, float cf117, float cfLel) const;
  // The sensor's flags, kept in the byte the sensor-list read takes from
  // the factory calibration reply: bit 2 lets an oxygen sensor's first
  // limit keep its lower bound at one count.
  uint8_t SensorFlags() const { return static_cast<uint8_t>(head.Get(sensor::FactoryCalType)); }
};

// Whether the factor of an IGT type is above 0.0001: 0 cf106, 1 cf98,
// 2 cf117, 3 cfLel; other types have none.
bool IsIgtValueSet(int type, float cf98, float cf106, float cf117, float cfLel);
// The same over the seven factors of the second record format: 0, 1, 2 the
// 7R lamps, 3 LEL, 5, 6, 7 the 4R lamps.
bool IsIgtValueSetEx(int type, float cf98x7, float cf106x7, float cf117x7, float cf98x4, float cf106x4,
                     float cf117x4, float cfLel);

// A gamma value in the instrument's unit: converted when the record shows
// radiation in Sv, then rounded; saturated like ScaleToRaw.
uint32_t ConvertGammaToRaw(const InputModuleData* record, double value, int unit);

}  // namespace cfgpro
