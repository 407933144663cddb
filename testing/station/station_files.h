#pragma once
// A docking station's file system for tests: the file commands (open, read a
// chunk, write a chunk, close, remove, end of upload) answered from files held
// in memory, with faults a real station has shown or could show. It can answer
// in-process or be installed into a simulator node.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velsim { class Node; }

namespace stationsim {

using Bytes = std::vector<uint8_t>;

struct StationFileFaults {
  int64_t lengthLie = 0;              // added to every length the open reply states
  // The read chunk at this offset comes back short: by chunkDelta bytes,
  // or cut in half when chunkDelta is 0.
  std::optional<uint32_t> shortChunkAt;
  // Bytes added to (> 0) or cut from (< 0) the replies a reader checks by
  // their length: the open reply (6 bytes), every read chunk's (its 10-byte
  // head and the chunk, or only the one at shortChunkAt), every write's
  // echo (6 bytes). Bytes added are 0x20.
  int openReplyDelta = 0;
  int chunkDelta = 0;
  int writeEchoDelta = 0;
  bool refuse1EE = true;              // a read chunk whose length ends in 0x1EE is refused, as stations do
  bool failClose = false;             // the close command gets no answer
  int wrongWriteEchoes = 0;           // this many write replies echo a wrong offset
  // Writes to a file whose name contains this text echo another handle.
  std::string badWriteEchoTo;
  // This many write chunks (-1: all) to a file whose name contains the text
  // are stored with their first byte flipped, as a bad line would.
  std::string corruptWritesTo;
  int corruptWrites = 0;
  bool silentEnd = false;             // the end-of-upload notice gets no answer
  bool silentAfterEnd = false;        // nothing is answered once the notice came
};

class StationFiles {
public:
  void put(const std::string& name, Bytes bytes);
  std::optional<Bytes> get(const std::string& name) const;
  StationFileFaults faults;

  // nullopt means the station does not answer.
  std::optional<Bytes> handle(uint16_t code, const Bytes& payload);
  // Every exchange in order, as "code:detail" text, for tests.
  std::vector<std::string> log() const;
  void clearLog();

  // Registers the file commands on a simulator node.
  void installOn(velsim::Node& node);

private:
  mutable std::mutex mutex_;
  std::map<std::string, Bytes> files_;
  std::map<uint16_t, std::string> open_;
  uint16_t nextHandle_ = 1;
  bool endSeen_ = false;
  std::vector<std::string> log_;
};

}  // namespace stationsim
