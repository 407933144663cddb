#pragma once
// An instrument's datalog behind the simulator's commands: the event list
// and event blocks (0x2080/81/88/89; calibration and bump-test records come
// the same way), their erase (0x2288), the datalog image (0x2083/84), the
// memory dump (0x4030), the baud-rate codes (0x4086) and the baud switch
// (0x423B, which moves the node's throttle once its reply is out). Faults
// name what instruments have been seen to do wrong.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "datalog_sim/event_blocks.h"

#include "velsim/node.h"

namespace datalogsim {

struct DatalogFaults {
  std::set<uint16_t> silentOn;   // no answer to these commands
  std::set<uint16_t> refuseOn;   // a refusal to these commands
  std::set<uint16_t> shortOn;    // an empty reply payload to these commands
  // The reply payload of these commands cut to this many bytes (a count
  // of one byte, a header one byte short).
  std::map<uint16_t, size_t> truncateOn;
  // 0x2088's stated length instead of the block's (0xFFFFFFFF, or longer
  // than what is sent).
  std::optional<uint32_t> eventLength;
  int64_t eventLengthLie = 0;  // added to the block's length 0x2088 states
  std::optional<uint32_t> silentChunk;  // this 0x2089 chunk number is never answered
  std::optional<uint32_t> imageLength;  // the same for 0x2083
  bool emptyChunks = false;             // chunks without data or last mark
  std::optional<uint32_t> earlyLastChunk;  // the last mark on this chunk
  // 0x4030: status 1 once the address reaches this; status 4 without data
  // forever (no end).
  std::optional<uint32_t> dumpErrorAt;
  bool dumpNoEnd = false;
  // 0x2081 of this event gives the model letter 'Z' (unsupported).
  std::set<uint16_t> unsupported;
  // 0x2081 of these events repeats the header of event 0 (a duplicate).
  std::set<uint16_t> duplicateOfFirst;
};

class DatalogSim {
public:
  // The event list and its blocks in the instrument's byte order.
  std::vector<Bytes> events;
  size_t chunkSize = 512;   // data bytes per 0x2089 and 0x2084 chunk
  Bytes image;              // 0x2083/84
  Bytes memory;             // 0x4030
  Bytes baudCodes{};        // 0x4086; empty: no codes
  DatalogFaults faults;
  // Called before each datalog command is answered, with its code and how
  // many of that code came before (a test sets its stop event here).
  std::function<void(uint16_t code, size_t count)> onRequest;

  // Every command below, or only the event ones and the erase.
  void installOn(velsim::Node& node);
  void installEventsOn(velsim::Node& node);
  // The answer to one command (nullopt: not a datalog command), counted and
  // with its faults, for a link that answers in-process.
  std::optional<velsim::Reply> handle(velsim::Node& node, uint16_t code, const Bytes& payload);
  size_t count(uint16_t code) const;
  int chunksServed() const;  // 0x2089 chunks answered
  int erases() const;        // 0x2288 erases done
  // The baud codes the last 0x423B requests carried, in order.
  std::vector<uint8_t> baudSwitches() const;

  static uint32_t BaudFromCode(uint8_t code);

private:
  velsim::Reply answer(velsim::Node& node, uint16_t code, const Bytes& payload);

  mutable std::mutex mutex_;
  std::map<uint16_t, size_t> counts_;
  int chunks_ = 0;
  int erases_ = 0;
  std::vector<uint8_t> switches_;
};

}  // namespace datalogsim
