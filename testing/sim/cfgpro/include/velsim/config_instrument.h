#pragma once
// A second-generation instrument for the configuration module's tests: a
// socket list of sensors, a gas library of the second format served in
// multi-packet streams, settable plain items, and faults per command.
// Everything is public so that a test sets the instrument up, lets the
// module talk to it and then looks at what arrived. Change the state only
// while no exchange is under way.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "velsim/node.h"

namespace velsim::cfgpro {

// Reference r (0..7) of the sensor at position `sensor`, in the 180-byte
// form: each reference its own gases, unit, factor, alarms and date.
Bytes CalRefBlock(int sensor, size_t r);

struct SimSensor {
  uint8_t socket = 0;
  uint8_t idHigh = 0, idLow = 0;
  std::string name, serial;
  uint8_t format = 0x45;  // short-form format byte
  uint8_t unit = 0;
  uint16_t limitMask = 0x0007;
  uint8_t resInt = 1, resExp = 0xFE, rawUnit = 0;
  uint8_t factoryCal = 0;
  // 0x405B reply: socket, status, unit, df and dp (powers of ten) and the
  // threshold: 2560 raw, shown as 25.6.
  Bytes extra = {0, 1, 2, 1, 1, 0, 0, 0x0A, 0x00};
  Bytes crossCal = {0, 0};                          // 0x2626 reply
  bool enabled = true;
  std::vector<Bytes> calRefBlocks = std::vector<Bytes>(8, Bytes(180, 0));
  uint8_t calRefIndex = 0;
  // Settings the pages read and write, one socket at a time.
  uint16_t bumpInterval = 30, calInterval = 180;
  uint8_t bumpTolerance = 50, userCalType = 0;
  uint8_t supportIgt = 0, calIgt = 0, measIgt = 0;
  uint16_t calGas = 0, measGas = 0;
  std::map<int, uint32_t> limits;       // by limit-mask bit: 0..6, 7 cf, 11 drift, 12 range
  Bytes calDate = {25, 1, 2, 3, 4};     // year - 2000, month, day, hour, minute
  Bytes bumpDate = {25, 5, 6, 7, 8};
  uint8_t year = 25, month = 6;         // the date the serial number carries (0x4051)
  // Values are as wide as the format byte says.
  size_t Width() const { return size_t{1} << (format & 3); }
};

// A module inside the instrument, listed by the sub-module command the host
// reads at detection; its position in that list (from 1) is how commands of
// revision 2 name it.
struct SimModule {
  uint32_t typeId = 0;  // a radio type id of the host's table
  std::string serial;
  uint8_t power = 0;
};

struct GlanceName {
  std::string name;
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
  // Leaves its commands on the node silent, once a request being answered
  // is done: a node may outlive the instrument a test put on it.
  ~ConfigInstrument();
  ConfigInstrument(const ConfigInstrument&) = delete;
  ConfigInstrument& operator=(const ConfigInstrument&) = delete;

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

  // The radio module: its power byte answers 0x2706 (reply 0x2806); a
  // switch on (0x2707 [1]) takes effect `radioDelay` ms later (-1: never).
  // Time runs on the monotonic clock, as in an instrument, unless a test
  // points `clock` at a millisecond counter it shares with its waiter. The
  // radio settings written (0x2709 .. 0x2719) are kept in `writes`.
  const int* clock = nullptr;
  int radioDelay = 5000;
  bool radioOn = false;
  // The sub-modules: position 1 is the radio above, the others switch at
  // once. 0x2717's radio configuration is read-only.
  std::vector<SimModule> modules;
  Bytes radioConfig;

  // Glance list, Wi-Fi and remote messages, item 0x4197.
  std::vector<GlanceName> glanceNames;
  Bytes glanceSequence;  // as stored, with its 0xFF end
  std::array<std::u16string, 10> wifiMessages;
  std::array<Bytes, 10> remoteMessages;
  uint8_t item4197 = 0;
  // Restarts asked for with the mode change to 2 (after a sensor was
  // assigned); the instrument comes back in the running mode at once.
  int restarts = 0;
  // The sensors each socket can take (0x403B); 16 sockets answer.
  std::map<uint8_t, std::vector<std::pair<uint8_t, uint8_t>>> supported;

  std::map<uint16_t, CommandFault> faults;
  std::map<uint16_t, int> calls;
  std::map<uint16_t, std::vector<Bytes>> writes;  // every set payload by code

  // A plausible instrument: n sensors, a 227-gas library of `recordSize`
  // bytes, `bottleCount` bottles.
  void Populate(int sensorCount, size_t recordSize = 144, int bottleCount = 2);
  void SetHeader(uint16_t total, uint16_t sizeAllocated);
  SimSensor* SensorAt(uint8_t socket);
  // The instrument-wide plain items back to their first values. Each set
  // command is stored where its get reads it: `items`, by get code.
  void ResetItems();
  std::map<uint16_t, Bytes> items;

private:
  void Add(uint16_t code, std::function<Reply(const Request&)> fn, bool isSet = false);
  // A plain item: `set` stores its payload, `get` answers it.
  void Item(uint16_t get, uint16_t set, Bytes initial);
  int Now() const;
  std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
  int switchedAt_ = -1;
  std::vector<uint16_t> registered_;
  bool wantOn_ = false;
  Reply Stream(const Bytes& data, size_t packet, size_t prefix, Bytes head, size_t markByte);
  void AddSensorItems();
  void AddPlainItems();
  void AddModuleCommands();
  uint8_t RadioPower();
};

}  // namespace velsim::cfgpro
