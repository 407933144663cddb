#pragma once
// Turning a record's raw numbers, packed dates, serials and firmware bytes
// into values and texts, the same way for every report and fleet message.
// Texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>

#include "calreport/records.h"
#include "corehelp/input_module_data.h"
#include "modkit/sensor_tables.h"

namespace calreport {

// What the value functions read besides the record: the module's instrument
// record (date formats, radiation unit, family) and its sensor and unit
// tables. Any of them may be null: dates then print in the default form,
// no sensor is gamma or oxygen, every unit reads "N/A".
struct ValueContext {
  const InputModuleData* record = nullptr;
  const modkit::SensorTable* sensors = nullptr;
  const modkit::UnitTable* units = nullptr;

  bool IsOxygenSensor(uint8_t id, uint8_t subId) const;
  bool IsGammaSensor(uint8_t id, uint8_t subId) const;
  // The unit code as the user's radiation unit shows it.
  uint8_t GammaUnit(uint8_t unit) const;
  std::string UnitName(uint8_t unit) const;
  // InputModuleData_FormatDateTimeBin over 3, 6 or 8 packed bytes.
  std::string FormatDateTimeBin(const uint8_t* packed, int count) const;
};

// How one sensor's raw readings turn into numbers.
struct SensorValueDescriptor {
  uint8_t width = 1;   // bytes of a raw reading: 1, 2, 4 or 8
  uint8_t kind = 0;    // 0 unsigned; 1 signed with error codes; 2, 3 signed
  double scale1 = 1;
  double scale2 = 1;   // 10 ^ decimal places
  uint8_t unitCode = 0;
  uint8_t sensorId = 0;
  uint8_t subId = 0;
  float resolution = 0;
  int8_t exponent = 0;

  static SensorValueDescriptor FromResult(const BumpCaliResDat& r);
  // 0 valid, else the error code (240..255) the reading carries.
  uint8_t IsInvalid(uint32_t low, uint32_t high) const;
  double ToValue(const ValueContext& ctx, uint32_t low, uint32_t high) const;
  // A printf format for one value: "%.0f" .. "%.3f".
  std::string ValueFormat(const ValueContext& ctx, bool integer, bool ignoreResolution) const;
  bool IsGamma(const ValueContext& ctx) const { return ctx.IsGammaSensor(sensorId, subId); }
};

// One double through a "%.Nf" format made by ValueFormat.
std::string FormatNumber(const std::string& format, double value);

// "---" for an invalid reading, else its value in the sensor's format.
std::string FormatReadingText(const ValueContext& ctx, const SensorValueDescriptor& d, uint32_t low, uint32_t high);
// A reading stored at an offset of a result entry (32 bits, the next 32 as
// the high half).
std::string FormatReadingAt(const ValueContext& ctx, const SensorValueDescriptor& d, const BumpCaliResDat& r,
                            size_t offset);
// A 10-character serial gets the family prefix "S0" (3VOVI, Pellum3, 7HV)
// or "SC"; other lengths stay as they are.
std::string FormatSensorSerial(const uint8_t* serial, size_t length, uint32_t instrumentId);
// "V%d.%02d%c" of the packed bytes (no letter when byte 2 is 0).
std::string FormatFirmwareText(uint32_t packed);
// Days from the reference date to start + days (3-byte dates in 32-bit
// words, lowest byte first): -1 for a date that is no calendar date, 0 when
// less than a day is left or the date is past.
int DaysLeft(uint32_t reference, uint32_t start, int days);
// start + days as a date text; "N/A"-style text of the formatter when start
// is no calendar date.
std::string FormatDueDate(const ValueContext& ctx, uint32_t start, int days);
// The first three bytes of a packed date as a 32-bit word.
uint32_t Date3Word(const uint8_t* date);

// A packed date (first four bytes, then bytes 4 and 5) as local time in
// seconds since 1970.
int64_t RecordDateToTime(uint32_t first, uint32_t last);
// The same from six bytes; nullopt when they are no calendar date and time.
std::optional<int64_t> RecordTime(const uint8_t* date6);

inline constexpr float kMolarVolume = 24.45f;
// Converts value in place between two concentration or combustible units.
// False, value unchanged, when the pair has no entry, the molecular weight
// is needed and not positive, or the result leaves 32 bits.
bool ConvertGasUnit(uint8_t from, uint8_t to, uint32_t& value, float molecularWeight);

}  // namespace calreport
