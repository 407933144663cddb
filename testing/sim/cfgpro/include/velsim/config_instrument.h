#pragma once
// A second-generation instrument for the configuration module's tests: a
// socket list of sensors, a gas library of the second format served in
// multi-packet streams, settable plain items, and faults per command.
// Everything is public so that a test sets the instrument up, lets the
// module talk to it and then looks at what arrived. Change the state only
// while no exchange is under way.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velsim/node.h"

namespace velsim::cfgpro {

struct SimSensor {
  uint8_t socket = 0;
  uint8_t idHigh = 0, idLow = 0;
  std::string name, serial;
  uint8_t format = 0x45;  // short-form format byte
  uint8_t unit = 0;
  uint16_t limitMask = 0x0007;
  uint8_t resInt = 1, resExp = 0xFE, rawUnit = 0;
  uint8_t factoryCal = 0;
  Bytes extra = {0, 1, 2, 10, 1, 0, 0, 0x01, 0x00};  // 0x405B reply
  Bytes crossCal = {0, 0};                          // 0x2626 reply
  bool enabled = true;
  std::vector<Bytes> calRefBlocks = std::vector<Bytes>(8, Bytes(180, 0));
  uint8_t calRefIndex = 0;
};

struct SimBottle {
  uint8_t configurable = 0, group = 0;
  Bytes lot = Bytes(16, 0);
  std::vector<Bytes> gases;  // each: Gas_Type (68 bytes, as on the wire) and its packed matches
  Bytes date = {25, 6, 30};  // year - 2000, month, day
};

// What a command does wrong, from its Nth call on (1 = the first).
struct CommandFault {
  enum class Kind { None, Refuse, Silence, Empty, Cut, WrongEcho, NoLastMark } kind = Kind::None;
  int fromCall = 1;
  size_t cutTo = 1;  // Cut: reply bytes kept
};

class ConfigInstrument {
public:
  static constexpr uint32_t kFamilyId = 0x05030000;

  // Registers every command on the node and makes it the simulated family.
  explicit ConfigInstrument(std::shared_ptr<Node> node);

  std::shared_ptr<Node> node;
  bool fiveByteMask = true;
  std::vector<SimSensor> sensors;

  // Gas library.
  Bytes header = Bytes(64, 0);
  Bytes gasTable;  // the records one after the other
  std::array<Bytes, 8> customGas;
  std::vector<uint8_t> igtTypes;
  std::map<uint8_t, std::vector<uint16_t>> igtLists;
  std::array<std::array<uint8_t, 3>, 10> myGasList{}, lastGasList{};
  std::vector<SimBottle> bottles;
  size_t packetSize = 128;  // data bytes per packet of a multi-packet stream

  std::map<uint16_t, CommandFault> faults;
  std::map<uint16_t, int> calls;
  std::map<uint16_t, std::vector<Bytes>> writes;  // every set payload by code

  // A plausible instrument: n sensors, a 227-gas library of `recordSize`
  // bytes, `bottleCount` bottles.
  void Populate(int sensorCount, size_t recordSize = 144, int bottleCount = 2);
  void SetHeader(uint16_t total, uint16_t sizeAllocated);
  SimSensor* SensorAt(uint8_t socket);

private:
  void Add(uint16_t code, std::function<Reply(const Request&)> fn);
  Reply Stream(const Bytes& data, size_t packet, size_t prefix, Bytes head, size_t markByte);
};

}  // namespace velsim::cfgpro
