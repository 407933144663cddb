#pragma once
// The configuration record of the first-generation instruments: the item
// area, the extension block and one stored record per sensor. All three are
// kept as the bytes the project file stores (little-endian, unaligned,
// UTF-16LE texts), read and written through the named fields below, so an
// image loads and saves byte for byte, fields nobody names included.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"

namespace cfgbasic {

constexpr size_t kItemAreaSize = 280;
constexpr size_t kExtensionSize = 1024;
constexpr size_t kSensorRecordSize = 221;
// The instrument never reports more sensors than this.
constexpr size_t kMaxSensors = 8;
constexpr size_t kImageHead = 5;

constexpr size_t ImageSize(size_t sensors) {
  return kImageHead + kSensorRecordSize * sensors + kItemAreaSize + kExtensionSize;
}
constexpr size_t kMaxImageSize = ImageSize(kMaxSensors);

// A place inside one of the byte blocks; for texts the width is in bytes
// (two per character, the last character the terminating NUL).
struct Field {
  uint16_t offset;
  uint16_t width;
};

// Item area fields.
namespace item {
inline constexpr Field kAlarmType{0, 1};
inline constexpr Field kAlarmSetting{1, 1};
inline constexpr Field kClock{2, 16};
inline constexpr Field kSyncWithPc{18, 4};
inline constexpr Field kSystemOption{22, 4};
inline constexpr Field kTempUnit{26, 1};
inline constexpr Field kLastRuntime{27, 2};
inline constexpr Field kLcdContrast{29, 1};
inline constexpr Field kLogInterval{30, 2};
inline constexpr Field kAverageType{32, 1};
inline constexpr Field kSecureBeep{33, 1};
inline constexpr Field kLanguageIndex{34, 1};
inline constexpr Field kBackLightOption{35, 1};
inline constexpr Field kBackLightTrigger{36, 2};
inline constexpr Field kDatalogStartType{38, 1};
inline constexpr Field kMemoryFullStop{39, 1};
inline constexpr Field kStartupMode{40, 1};
inline constexpr Field kDatalogDataType{41, 1};
inline constexpr Field kPassword{42, 2};
inline constexpr Field kCalIndex{44, 1};
inline constexpr Field kMeasIndex{45, 1};
inline constexpr Field kResponseFactor{46, 2};
inline constexpr Field kCustomFactor{48, 2};
inline constexpr Field kCustomGas{50, 100};
inline constexpr Field kSecurityLevel{150, 1};
inline constexpr Field kSecurityExtra{151, 3};
inline constexpr Field kDisplayUnitLel{154, 1};
inline constexpr Field kCalibrationDueDate{155, 3};
inline constexpr Field kRunTime{158, 1};
inline constexpr Field kWaitTime{159, 1};
inline constexpr Field kBatteryVoltage{160, 1};
inline constexpr Field kPumpSpeed{161, 1};
inline constexpr Field kDutyCycle{162, 1};
inline constexpr Field kSiteId{163, 18};
inline constexpr Field kUserId{181, 18};
inline constexpr Field kDateFormat{199, 1};
inline constexpr Field kTimeFormat{200, 1};
inline constexpr Field kUserRight{201, 1};
inline constexpr Field kHostId{202, 1};
inline constexpr Field kSlaveId{203, 1};
inline constexpr Field kPowerOnZero{204, 1};
inline constexpr Field kAlarmSettingRadiation{205, 1};
inline constexpr Field kTemperature{206, 1};
inline constexpr Field kCalibrationTime{207, 2};
inline constexpr Field kGammaAlarmCoefficient{209, 2};
inline constexpr Field kMenuAccess{211, 2};
inline constexpr Field kVibratorInfo{213, 1};
inline constexpr Field kNeutronAlarmCoefficient{214, 2};
inline constexpr Field kRunningMode{216, 1};
inline constexpr Field kUnitFeature{217, 4};
inline constexpr Field kCommSetting{221, 1};
inline constexpr Field kRadioType{222, 1};
inline constexpr Field kPidLampType{223, 1};
inline constexpr Field kModuleFw{224, 14};
inline constexpr Field kSensorSn{238, 40};
inline constexpr Field kManualLampId{278, 1};
inline constexpr Field kTubeType{279, 1};
// The fields that hold a password or a key: every command whose reply or
// payload carries one is hidden in the communication dump, and the dump's
// list is derived from these.
inline constexpr Field kSecretFields[] = {kPassword};
}  // namespace item

// Extension block fields.
namespace ext {
inline constexpr Field kStelSampling{0, 1};
}  // namespace ext

// Fields of the stored sensor record.
namespace sensor {
inline constexpr Field kName{0, 100};
inline constexpr Field kDivisor{100, 4};
inline constexpr Field kUnitClass{104, 4};
inline constexpr Field kDecimals{108, 4};
inline constexpr Field kSensorFlagA{112, 4};
inline constexpr Field kSensorFlagB{116, 4};
inline constexpr Field kLastCalibration{120, 16};
inline constexpr Field kSpan{136, 4};
inline constexpr Field kSpan2{140, 4};
inline constexpr Field kLow{144, 4};
inline constexpr Field kHigh{148, 4};
inline constexpr Field kStel{152, 4};
inline constexpr Field kTwa{156, 4};
inline constexpr Field kOver{160, 4};
inline constexpr Field kDose{164, 4};
inline constexpr Field kLowUnit{168, 1};
inline constexpr Field kHighUnit{169, 1};
inline constexpr Field kDoseUnit{170, 1};
inline constexpr Field kType{171, 1};
inline constexpr Field kNumberFormat{172, 16};
}  // namespace sensor

// Little-endian access to a byte block. Reads and writes outside the block
// are not possible: every Field above lies inside its block, and the
// accessors check it anyway.
template <size_t N>
class ByteBlock {
public:
  ByteBlock() { bytes_.fill(0); }

  uint32_t Get(Field f) const;
  void Set(Field f, uint32_t value);
  int32_t GetInt(Field f) const { return static_cast<int32_t>(Get(f)); }

  // A NUL-ended text of at most width / 2 - 1 characters.
  std::u16string GetText(Field f) const;
  // Cut to the field, the rest of the field zeroed.
  void SetText(Field f, std::u16string_view text);

  SystemTime GetTime(Field f) const;
  void SetTime(Field f, const SystemTime& t);

  std::span<const uint8_t> Raw(Field f) const;
  void SetRaw(Field f, std::span<const uint8_t> data);

  const std::array<uint8_t, N>& bytes() const { return bytes_; }
  std::array<uint8_t, N>& bytes() { return bytes_; }
  bool operator==(const ByteBlock&) const = default;

private:
  static bool Inside(Field f) { return size_t(f.offset) + f.width <= N; }
  std::array<uint8_t, N> bytes_;
};

using ItemArea = ByteBlock<kItemAreaSize>;
using Extension = ByteBlock<kExtensionSize>;

class StruSensor {
public:
  ByteBlock<kSensorRecordSize> rec;

  std::u16string Name() const { return rec.GetText(sensor::kName); }
  void SetName(std::u16string_view name) { rec.SetText(sensor::kName, name); }
  uint8_t Type() const { return static_cast<uint8_t>(rec.Get(sensor::kType)); }
  int32_t Divisor() const { return rec.GetInt(sensor::kDivisor); }
  int32_t UnitClass() const { return rec.GetInt(sensor::kUnitClass); }
  int32_t Decimals() const { return rec.GetInt(sensor::kDecimals); }
  std::u16string NumberFormat() const { return rec.GetText(sensor::kNumberFormat); }

  // decimals := log10(divisor) rounded; the number format follows.
  void UpdateFormat();
  // raw / divisor (a divisor below 1 counts as 1).
  double ToDisplayValue(uint32_t raw) const;
  // The quotient with the sensor's decimals.
  std::string FormatValue(uint32_t raw) const;

  bool operator==(const StruSensor&) const = default;
};

class CModuleData {
public:
  CModuleData();
  virtual ~CModuleData() = default;
  CModuleData(const CModuleData&) = default;
  CModuleData& operator=(const CModuleData&) = default;
  // Declared so that a loaded record handed over is moved, not copied.
  CModuleData(CModuleData&&) = default;
  CModuleData& operator=(CModuleData&&) = default;

  std::vector<StruSensor> sensors;
  std::u16string displaySerial;  // at most 19 characters
  ItemArea items;
  Extension extension;

  void ClearSensors() { sensors.clear(); }
  void CopySensorsFrom(const CModuleData& other) { sensors = other.sensors; }
  // Sensors, item area, extension and display serial.
  void CopyFrom(const CModuleData& other);

  // The plain image: u32 length of what follows, sensor count, sensor
  // records, item area, extension.
  std::vector<uint8_t> Pack() const;
  // Refuses (record unchanged) an image too short for its head or its
  // sensor records, or naming more than kMaxSensors sensors. An image that
  // ends inside the item area loads what it holds; the extension is taken
  // only from an image of exactly the full length.
  bool Unpack(std::span<const uint8_t> image, bool is3GPID);

  // Third-generation PID instruments show "S0" before a 10-character serial.
  void MakeDisplaySerial(bool is3GPID);

  bool operator==(const CModuleData&) const = default;
};

}  // namespace cfgbasic
