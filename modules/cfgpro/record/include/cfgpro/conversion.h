#pragma once
// Between the record and its configuration message. Unpacking fills the
// record from a message; packing rebuilds the sensors, the supported-sensor
// list, the IGT tables and extended_info from the record and lets the
// page handlers (the showAllPages hook) write every other field.
#include <cstdint>
#include <functional>
#include <string>

#include "cfgpro/module_data.h"

struct InputModuleData;
namespace modkit {
class SensorTable;
class UnitTable;
}  // namespace modkit

namespace cfgpro {

struct ConversionEnv {
  const InputModuleData* record = nullptr;
  const modkit::SensorTable* sensors = nullptr;
  const modkit::UnitTable* units = nullptr;
  // Packing, step 6: the page handlers show every page's items and mirror
  // them into the message.
  std::function<void(CModuleData&)> showAllPages;
  // The serial text of a sensor as the pages show it; SerialA when unset.
  std::function<std::string(const StruSensor&)> sensorSerialText;
  // Seconds since 1970 for gmt_config_time; the clock when 0.
  int64_t now = 0;
};

// The limit-name map: bit -> name.
const std::map<uint32_t, std::string>& LimitNames();

// false (record untouched) for a message with more than 16 sensors or more
// bottles or calibration references than a record holds. The message is only
// read, so it may be the record's own `info`.
bool UnpackConfiguration(CModuleData& data, const InstrumentConfigInfo& msg, const ConversionEnv& env);
void PackConfiguration(CModuleData& data, const ConversionEnv& env);
// The gas library header as the message carries it.
void PackGasHeader(const ByteArea<kHeaderBlockSize>& header, message::qelinstrument::GasInfo::GasHeaderStruct& out);
// Gas j of a bottle as the message carries it.
void PackBottleGas(message::qelinstrument::Gas2_Type* m, const GasBottle& b, uint32_t j);

// The stored message bytes; false when it cannot be serialised.
bool SerializeMessage(const InstrumentConfigInfo& msg, std::vector<uint8_t>& out);

}  // namespace cfgpro
