#pragma once
// A first-generation instrument for the configuration module's tests: a
// sensor list (0x2030 types and masks, 0x2031 names, 0x2032 formats, 0x203F
// lamp, 0x2232 units) and an item store of read/write pairs whose writes
// must have the item's exact length (fixed, or a group per sensor).
// Everything is public: a test sets it up, lets the module talk, then looks.
// Change the state only while no exchange is under way.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

  // Faults.
  std::optional<uint8_t> reportedCount;  // the count byte 0x2030 claims
  std::optional<uint16_t> wrongLengthAt; // this read code answers one byte too many
  std::optional<uint16_t> silentAt;      // this code answers nothing
  std::vector<uint16_t> refusedWrites;   // writes refused for their length, by code

  // A read/write pair; the value is sized to the rule.
  void AddItem(uint16_t getCode, uint16_t setCode, size_t length, bool perSensor = false, uint8_t fill = 0);
  size_t ExpectedLength(const StoredItem& item) const;
};

}  // namespace velsim::firstgen
