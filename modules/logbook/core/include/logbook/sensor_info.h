#pragma once
// One sensor of an event: the instrument's 186-byte sensor record, held and
// stored byte for byte, and the part derived from it by Prepare.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "logbook/event_header.h"

struct InputModuleData;

namespace modkit {
class SensorTable;
class UnitTable;
}

namespace logbook {

constexpr size_t kSensorRecordSize = 186;

// What the derived part needs beyond the header: the sensor table (gamma
// sensors) and the instrument record's wish for radiation in Sv.
struct SensorContext {
  const modkit::SensorTable* sensorTable = nullptr;
  bool radiationInSv = false;
  // The module's copy of the host's instrument record: decides whether raw
  // words carry a radiation status and how gamma values are shown. None
  // reads as a plain gas instrument.
  const InputModuleData* instrument = nullptr;
  // Unit names of "name(unit)"; none reads every unit as "N/A".
  const modkit::UnitTable* unitTable = nullptr;
  // The gas-monitor flag of the instrument's supported-instrument entry:
  // which limit layout the sensor records of the older families use.
  bool GasMonitor() const;
};

class EventAll;

struct SensorInfo {
  std::array<uint8_t, kSensorRecordSize> record{};

  // Derived, never stored.
  double highLimit = 0, lowLimit = 0, twaLimit = 0, stelLimit = 0, lowLowLimit = 0;
  std::u16string valueFormat;
  std::u16string doseRateFormat;
  uint8_t measureColumnCount = 0;
  uint8_t valueSigned = 0;
  char modelLetter = 0;
  float resolution = 0;
  int32_t rawScale = 0;
  uint32_t rawStep = 0;
  int8_t mainMeasurement = 0;
  uint32_t rawScaleExp = 0;

  SensorInfo() { Init(); }
  void Init();

  uint32_t dataLen() const { return u32(0); }
  uint32_t decimalPoint() const { return u32(4); }
  uint32_t rawDivisor() const { return u32(8); }
  uint8_t unitCode() const { return record[12]; }
  uint8_t sensorId() const { return record[13]; }
  uint8_t subId() const { return record[14]; }
  // 16 bits for 'H' and 'L' (at 15), 8 bits for the others (at 20).
  uint16_t alarmMask() const;
  uint8_t resolutionInt() const;
  int8_t resolutionExp() const;
  // A raw value at a record offset read with dataLen: 1, 2, 4 unsigned,
  // anything else the 8 bytes as signed.
  int64_t RawValueAt(size_t off) const;

  void Prepare(const EventHeader& header, const SensorContext& ctx = {});

  uint16_t GetMeasureMask(const EventHeader& header) const;
  int8_t GetMainMeasurement(const EventHeader& header) const;
  bool IsLastMeasureColumn(int n) const { return n + 1 == measureColumnCount; }
  bool SupportsTwaStel(const EventHeader& header) const;
  bool IsGammaDoseColumn(const EventHeader& header, const SensorContext& ctx) const;
  // Sensor classes by the sensor table; false without one.
  bool IsGamma(const SensorContext& ctx) const;
  bool IsLel(const SensorContext& ctx) const;
  bool Is3DPosition(const SensorContext& ctx) const;
  bool IsPid(const SensorContext& ctx) const;
  bool IsHLFamily() const { return modelLetter == 'H' || modelLetter == 'L'; }
  // 'H' and 'L' only: the low-low limit is enabled and its slot still holds
  // it. The measurement gas name is written over bytes 85..92 of the slot
  // when its bit (0x080) is set too, so the slot no longer holds a limit.
  bool HasLowLowLimit() const { return IsHLFamily() && (alarmMask() & 0x180) == 0x100; }
  // One of "%.0f", "%.1f", "%.2f", "%.3f".
  std::u16string GetValueFormat(bool integer, bool raw, const SensorContext& ctx) const;

  // Raw value decoding (value_decode.cpp). A raw value's low dataLen bytes
  // hold the word; 0 for a valid value, else the invalid code 240..255.
  uint8_t GetValueStatus(uint64_t raw) const;
  double GetDisplayValue(uint64_t raw, bool rawOnly, bool plain, const SensorContext& ctx) const;
  double ScaleRawValue(uint64_t raw, bool plain) const;
  // Alarm colours (0x00BBGGRR); code receives the alarm letter or 0.
  uint32_t GetValueAlarm(double x, uint16_t& code, bool none, const SensorContext& ctx) const;
  uint32_t GetStelAlarm(double x, uint16_t& code) const;
  uint32_t GetTwaAlarm(double x, uint16_t& code) const;

  // Texts of the sensor (identity_texts.cpp). Each is cut to what the
  // summary's 156-unit buffers hold.
  // The serial of 'F', 'H' and 'L' sensors; false and empty for the others.
  bool FormatSerial(const EventHeader& header, std::u16string& out) const;
  std::u16string FormatName(const EventHeader& header, const SensorContext& ctx) const;
  std::u16string FormatNameWithUnit(const EventHeader& header, const SensorContext& ctx) const;
  // One raw setting or limit ("N/A" when the instrument marks it invalid).
  std::u16string FormatValue(uint64_t raw, const SensorContext& ctx) const;
  // The raw 8-byte slot at a record offset.
  uint64_t SlotAt(size_t off) const;
  // The measurement gas name, at most its field (17 bytes, 16 for 'H' and
  // 'L') up to a zero byte, widened from the system code page.
  std::u16string GasNameText() const;

private:
  void ClearDerived();
  uint32_t u32(size_t off) const {
    return record[off] | record[off + 1] << 8 | record[off + 2] << 16 | static_cast<uint32_t>(record[off + 3]) << 24;
  }
};

}  // namespace logbook
