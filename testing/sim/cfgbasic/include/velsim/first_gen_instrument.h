#pragma once
// A first-generation instrument for the configuration module's tests: a
// sensor list (0x2030 types and masks, 0x2031 names, 0x2032 formats, 0x203F
// lamp, 0x2232 units) and an item store of read/write pairs whose writes
// must have the item's exact length (fixed, a group per sensor, or a range
// for the LEL parameters). The constructor fills the store with every item
// the three simulated families know, with values a page can show.
// Everything is public: a test sets it up, lets the module talk, then looks.
// Change the state only while no exchange is under way.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velsim/node.h"

namespace velsim::firstgen {

struct SimSensor {
  uint8_t type = 0;
  std::string name;
  uint8_t format = 0;  // bits 2-3: divisor 1, 10, 100, 1000
  uint8_t unit = 0;
  bool installed = true, enabled = true;
};

struct StoredItem {
  uint16_t setCode = 0;  // 0: read only
  size_t length = 0;     // fixed length, or the group per sensor
  bool perSensor = false;
  Bytes value;
  size_t maxLength = 0;  // nonzero: a write of length..maxLength bytes is accepted
};

class FirstGenInstrument {
public:
  // Registers every command on the node and gives it the model's id and
  // sensors: 0x42 multi-gas, 0x48 radiation, 0x16 third-generation PID.
  FirstGenInstrument(std::shared_ptr<Node> node, uint8_t model);

  std::shared_ptr<Node> node;
  uint8_t model;
  std::vector<SimSensor> sensors;
  uint8_t lampType = 0;
  std::map<uint16_t, StoredItem> items;  // by read code
  std::map<uint8_t, uint8_t> unitsWritten;  // 0x2232: sensor -> unit
  std::vector<std::pair<uint16_t, Bytes>> writes;  // every accepted write, in order

  // The instrument clock (0x2052 / 0x2242) runs from this wall clock plus
  // the offset the last clock write left; a test pins it.
  std::function<std::chrono::system_clock::time_point()> wallClock = [] { return std::chrono::system_clock::now(); };
  std::chrono::seconds clockOffset{0};

  // Faults.
  std::optional<uint8_t> reportedCount;  // the count byte 0x2030 claims
  std::optional<uint16_t> wrongLengthAt; // this read code answers one byte too many
  std::optional<uint16_t> silentAt;      // this code answers nothing
  std::vector<uint16_t> refusedWrites;   // writes refused for their length or value, by code

  // A read/write pair; the value is sized to the rule.
  void AddItem(uint16_t getCode, uint16_t setCode, size_t length, bool perSensor = false, uint8_t fill = 0);
  size_t ExpectedLength(const StoredItem& item) const;
  // Whether a write of this length fits the item.
  bool AcceptsLength(const StoredItem& item, size_t length) const;

  // The stored bytes of a read code (per-sensor values sized to the sensor list).
  const Bytes& Value(uint16_t getCode);
  // A per-sensor group of a 4-byte limit item, big-endian.
  void SetSensorValue(uint16_t getCode, size_t sensor, uint32_t value);
  uint32_t SensorValue(uint16_t getCode, size_t sensor);
  // The instrument clock as its six wire bytes (year − 2000 ... second).
  Bytes ClockBytes() const;

private:
  void Populate();
  void AddSpecialItems();
};

}  // namespace velsim::firstgen
