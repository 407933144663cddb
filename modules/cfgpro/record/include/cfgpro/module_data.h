#pragma once
// One instrument configuration: the configuration message, the sensor list,
// the gas library, the item area and the maps and texts beside them. The
// module keeps two (the work record and the device record) in its context;
// loads build a fresh one and hand it over whole.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "cfgpro/gas_info.h"
#include "cfgpro/item_area.h"
#include "cfgpro/sensor.h"
#include "schemas/qelinstrument.pb.h"

namespace cfgpro {

using InstrumentConfigInfo = message::qelinstrument::InstrumentConfigInfo;
using SensorConfigInfo = message::qelinstrument::SensorConfigInfo;

// Sensors an instrument can hold; images and messages naming more are refused.
inline constexpr size_t kMaxSensors = 16;
// Sane caps for the lists a message sizes the record from.
inline constexpr size_t kMaxBottles = 255;
inline constexpr size_t kMaxCalRefs = 255;
inline constexpr size_t kMaxIgtTables = 64;
inline constexpr size_t kWifiMessageCount = 10;
inline constexpr size_t kRawWirelessImageSize = 2052;

struct SensorSlot {
  uint8_t socket = 0, id = 0, subId = 0;
  std::string name;    // 8-bit, at most 15 bytes
  std::string serial;  // 8-bit, at most 15 bytes
  bool operator==(const SensorSlot&) const = default;
};

struct GlanceItem {
  uint8_t index = 0, visible = 0, status = 0;
  std::string name;  // at most 39 bytes
  bool operator==(const GlanceItem&) const = default;
};

class CModuleData {
public:
  CModuleData();
  CModuleData(const CModuleData&) = default;
  CModuleData& operator=(const CModuleData&) = default;
  // Declared so that handing a loaded record over moves it: with only the
  // copies declared, std::move would copy the whole message and gas tables.
  CModuleData(CModuleData&&) = default;
  CModuleData& operator=(CModuleData&&) = default;

  InstrumentConfigInfo info;
  uint8_t SensorDisplayUnit = 0;
  uint32_t DataValid = 0;
  std::vector<StruSensor> Sensors;
  CGasInfo Gas;
  std::map<std::string, uint16_t> SensorNameIds;
  ItemArea area;
  int32_t MaxSensor = 0;
  int32_t CurrentSensor = -1;
  std::map<uint32_t, SensorSlot> SupportedSensors;
  std::map<uint8_t, SensorSlot> InstalledSensors;
  std::map<uint8_t, uint8_t> SerialYearCodes;
  std::map<uint8_t, uint8_t> SerialMonthCodes;
  uint8_t GlanceEnable = 0;
  std::map<uint8_t, GlanceItem> GlanceItems;
  std::vector<uint8_t> GlanceSequence;
  NetworkConfig network;
  std::array<std::string, kWifiMessageCount> WifiMessages;  // UTF-8, at most 63 UTF-16 units each

  // Field access to the item area.
  uint32_t Get(Field f) const { return area.Get(f); }
  void Set(Field f, uint32_t v) { area.Set(f, v); }

  void ClearSensorsAndGas();
  void CopySensorsGasAndExtras(const CModuleData& src);
  void CopyAllFrom(const CModuleData& src);
  void UpdateNarrowSensorTexts();
  void MoveLegacyExtensionFields();

  // The raw configuration image of older project files (u32 L, sensor count,
  // 276-byte sensor heads, basic block, extension block in the long form).
  // Refused, record unchanged, when the image is shorter than its sensors
  // or names more than 16 of them.
  bool ReadRawImage(std::span<const uint8_t> image);
  std::vector<uint8_t> BuildRawImage() const;
  // u32 2048 and the wireless block; refused below 2052 bytes.
  bool ReadWirelessImage(std::span<const uint8_t> image);
  std::vector<uint8_t> BuildWirelessImage() const;

  bool ParseMessage(std::span<const uint8_t> bytes);
  // Sensor entry index of the message, the repeated field first refilled
  // with empty entries when its count differs from the sensor list.
  SensorConfigInfo* GetSensorConfig(int index);
  // The "PB" stream of older files: a SupportedSensorList message.
  bool LoadSupportedSensorList(std::span<const uint8_t> bytes);

  static constexpr uint32_t BasicBlockSize() { return area::kBasicSize; }
  static constexpr uint32_t SensorHeadSize() { return kSensorHeadSize; }
};

// Year letter and month character of a sensor serial.
bool DecodeSerialDate(const CModuleData& data, uint8_t yearCode, uint8_t monthCode, int currentYear, int* year,
                      int* month);

// The 1-based position of the first sub-module of that kind, -1 when none.
int FindWirelessModuleIndex(const InputModuleData* record, int moduleType);

}  // namespace cfgpro
