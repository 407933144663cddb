#pragma once
// An instrument's calibration and bump-test records for the simulator: the
// record count (0x2080), each record's 80-byte header (0x2081), its size
// (0x2088) and its data in numbered chunks with a last flag (0x2089), and
// the erase command (0x2288), with the faults a download must survive.
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "velsim/node.h"

namespace velsim {

struct CalibrationRecordFaults {
  int64_t totalLie = 0;          // added to the size 0x2088 states
  std::optional<uint32_t> total; // the size 0x2088 states, whatever the record holds
  bool emptyChunks = false;      // every chunk comes back without data and without the last flag
  bool shortCountReply = false;  // 0x2080 answers one byte
  bool shortHeaderReply = false; // 0x2081 answers 84 bytes
  int silentChunk = -1;          // this chunk number is never answered
};

class CalibrationRecords {
public:
  struct Record {
    Bytes header;  // 80 bytes as the instrument sends them
    Bytes body;    // the record's 384-byte entries
  };
  std::vector<Record> records;
  size_t chunkSize = 256;
  CalibrationRecordFaults faults;

  // nullopt: not one of these commands.
  std::optional<Reply> handle(uint16_t code, const Bytes& payload);
  void installOn(Node& node);

  int chunksServed() const;
  int erases() const;

private:
  mutable std::mutex mutex_;
  int chunks_ = 0;
  int erases_ = 0;
};

}  // namespace velsim
