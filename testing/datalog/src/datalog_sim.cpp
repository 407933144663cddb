/*
 * Answers an instrument's datalog commands from the events, image and memory a test has filled in.
 * The install methods register a lambda for each command code on the node; it calls handle, which
 * counts the request, runs the hook and applies the faults, while answer builds the reply itself.
 * The mutex guards the counters and the list of baud switches but not the data or the faults, so
 * those must not be changed while another thread is having a command answered.
 */
#include "datalog_sim/datalog_sim.h"

#include <algorithm>

#include "nodrel/nodrel.h"
#include "velsim/node.h"

namespace datalogsim {
namespace {

using velsim::Reply;
using velsim::Request;

// Does not check the length of b: callers compare the payload size first. The bytes 12 34 read
// with width 2 give 0x1234.
uint32_t BE(const Bytes& b, size_t at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = v << 8 | b[at + i];
  return v;
}

// Appends the low `width` bytes of v, highest first: 300 with width 4 becomes 00 00 01 2C.
void AppendBigEndian(Bytes& b, uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One chunk of `data` as 0x2089 and 0x2084 send it.
struct Chunk {
  Bytes bytes;
  bool last = false;
};

// With 1100 bytes and a size of 512, chunks 0 and 1 carry 512 bytes each and chunk 2 the remaining
// 76 with the last mark. Data of exactly 1024 bytes has the mark on chunk 1, so no empty chunk
// follows. A chunk past the end is empty and marked last.
Chunk ChunkOf(const Bytes& data, uint32_t c, size_t size, const DatalogFaults& f) {
  Chunk out;
  // Leaves before the last mark is worked out, so a client that waits for the mark never gets it.
  if (f.emptyChunks) return out;
  size_t from = static_cast<size_t>(c) * size;
  if (from < data.size()) {
    size_t n = std::min(size, data.size() - from);
    out.bytes.assign(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(from + n));
  }
  out.last = from + size >= data.size();
  if (f.earlyLastChunk && c >= *f.earlyLastChunk) out.last = true;
  return out;
}

}  // namespace

uint32_t DatalogSim::BaudFromCode(uint8_t code) {
  static const uint32_t rates[] = {2400, 4800, 9600, 14400, 19200, 28800, 38400, 50000, 57600, 76800, 100000, 115200};
  // Code 11 gives 115200; codes from 12 on fall back to 19200.
  return code < 12 ? rates[code] : 19200;
}

size_t DatalogSim::count(uint16_t code) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(code);
  return it == counts_.end() ? 0 : it->second;
}

std::vector<uint8_t> DatalogSim::baudSwitches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

namespace {

// The two lists decide what gets registered and what handle accepts. A new command needs an entry
// here as well as a case in answer.
constexpr uint16_t kEventCommands[] = {0x2080, 0x2081, 0x2088, 0x2089, 0x2288};
constexpr uint16_t kOtherCommands[] = {0x2083, 0x2084, 0x4030, 0x4086, 0x423B};

bool Known(uint16_t code) {
  for (uint16_t c : kEventCommands)
    if (c == code) return true;
  for (uint16_t c : kOtherCommands)
    if (c == code) return true;
  return false;
}

}  // namespace

int DatalogSim::chunksServed() const {
  std::lock_guard lock(mutex_);
  return chunks_;
}

int DatalogSim::erases() const {
  std::lock_guard lock(mutex_);
  return erases_;
}

void DatalogSim::installEventsOn(velsim::Node& node) {
  // The lambda keeps a pointer to this object, which must stay in place as long as the node can
  // call it. Dereferencing the result is sound because handle gives nullopt only for codes outside
  // the lists.
  for (uint16_t code : kEventCommands)
    node.registerCommand(code, [this, code](velsim::Node& n, const Request& r) { return *handle(n, code, r.payload); });
}

void DatalogSim::installOn(velsim::Node& node) {
  installEventsOn(node);
  for (uint16_t code : kOtherCommands)
    node.registerCommand(code, [this, code](velsim::Node& n, const Request& r) { return *handle(n, code, r.payload); });
}

// Every command first counts, runs the hook and applies the per-command
// faults; answer() then replies from the datalog.
std::optional<Reply> DatalogSim::handle(velsim::Node& node, uint16_t code, const Bytes& payload) {
  if (!Known(code)) return std::nullopt;
  size_t before = 0;
  {
    std::lock_guard lock(mutex_);
    // Counts from zero: the hook sees 0 on the first request of a code.
    before = counts_[code]++;
  }
  // Runs after the lock is released, so the hook may call count() and the other getters, which
  // take the same mutex.
  if (onRequest) onRequest(code, before);
  // Silence wins over refusal, and refusal over an empty reply. All three return before answer
  // runs, so a silenced 0x2288 erases nothing and a refused 0x423B switches no rate.
  if (faults.silentOn.count(code)) return Reply::silent();
  if (faults.refuseOn.count(code)) return Reply::refuse(NODREL_REFUSED);
  if (faults.shortOn.count(code)) return Reply::ok({});
  Reply reply = answer(node, code, payload);
  auto cut = faults.truncateOn.find(code);
  // The cut comes after answer, so the command has had its effect by then. A reply already short
  // enough stays as it is.
  if (cut != faults.truncateOn.end() && reply.kind == Reply::Kind::Payload && reply.payload.size() > cut->second)
    reply.payload.resize(cut->second);
  return reply;
}

Reply DatalogSim::answer(velsim::Node& n, uint16_t code, const Bytes& p) {
  switch (code) {
    case 0x2080:
      return Reply::ok({static_cast<uint8_t>(events.size() >> 8), static_cast<uint8_t>(events.size())});
    case 0x2081: {
      if (p.size() < 2) return Reply::refuse(NODREL_REFUSED_LENGTH);
      uint16_t i = static_cast<uint16_t>(BE(p, 0, 2));
      if (i >= events.size()) return Reply::refuse(NODREL_REFUSED);
      // HeaderOf returns a copy, so the 'Z' written below does not alter the stored event.
      Bytes header = HeaderOf(events[faults.duplicateOfFirst.count(i) ? 0 : i]);
      if (faults.unsupported.count(i)) header[2] = 'Z';
      Bytes reply{p[0], p[1], 0, 0, 0};
      reply.insert(reply.end(), header.begin(), header.end());
      return Reply::ok(reply);
    }
    case 0x2088: {
      if (p.size() < 2) return Reply::refuse(NODREL_REFUSED_LENGTH);
      uint16_t i = static_cast<uint16_t>(BE(p, 0, 2));
      if (i >= events.size()) return Reply::refuse(NODREL_REFUSED);
      // A set eventLength replaces the sum, and the lie is then ignored. Otherwise a block of 139
      // bytes with a lie of 5 is stated as 144.
      const int64_t stated = faults.eventLength ? *faults.eventLength
                                                : static_cast<int64_t>(events[i].size()) + faults.eventLengthLie;
      Bytes reply{p[0], p[1]};
      AppendBigEndian(reply, static_cast<uint32_t>(stated), 4);
      return Reply::ok(reply);
    }
    case 0x2089: {
      if (p.size() < 4) return Reply::refuse(NODREL_REFUSED_LENGTH);
      uint16_t i = static_cast<uint16_t>(BE(p, 0, 2));
      uint16_t c = static_cast<uint16_t>(BE(p, 2, 2));
      if (i >= events.size()) return Reply::refuse(NODREL_REFUSED);
      // Comes before the counter, so an unanswered chunk is not part of chunksServed().
      if (faults.silentChunk && c == *faults.silentChunk) return Reply::silent();
      {
        std::lock_guard lock(mutex_);
        ++chunks_;
      }
      Chunk chunk = ChunkOf(events[i], c, chunkSize, faults);
      Bytes reply{p[0], p[1], static_cast<uint8_t>(chunk.last), p[2], p[3]};
      reply.insert(reply.end(), chunk.bytes.begin(), chunk.bytes.end());
      return Reply::ok(reply);
    }
    case 0x2288:
      // Only the erase-all form is known.
      if (p.size() != 1 || p[0] != 0xFF) return Reply::refuse(NODREL_REFUSED);
      {
        std::lock_guard lock(mutex_);
        ++erases_;
      }
      // From here on 0x2080 reports zero events and the commands that take an event index refuse.
      events.clear();
      return Reply::ok();
    case 0x2083: {
      Bytes reply;
      AppendBigEndian(reply, faults.imageLength.value_or(static_cast<uint32_t>(image.size())), 4);
      return Reply::ok(reply);
    }
    case 0x2084: {
      if (p.size() < 2) return Reply::refuse(NODREL_REFUSED_LENGTH);
      uint16_t c = static_cast<uint16_t>(BE(p, 0, 2));
      Chunk chunk = ChunkOf(image, c, chunkSize, faults);
      Bytes reply{static_cast<uint8_t>(chunk.last), p[0], p[1]};
      reply.insert(reply.end(), chunk.bytes.begin(), chunk.bytes.end());
      return Reply::ok(reply);
    }
    case 0x4030: {
      if (p.size() != 6) return Reply::refuse(NODREL_REFUSED_LENGTH);
      // The address sits in bytes 1 to 4; the first and last payload bytes are not looked at.
      uint32_t a = BE(p, 1, 4);
      if (faults.dumpNoEnd) return Reply::ok({4});
      if (faults.dumpErrorAt && a >= *faults.dumpErrorAt) return Reply::ok({1});
      Bytes reply{0};
      size_t n = a < memory.size() ? std::min<size_t>(128, memory.size() - a) : 0;
      // With 300 bytes of memory, address 128 gives 128 bytes and status 0, while address 256
      // gives the last 44 and status 2.
      if (a + n >= memory.size()) reply[0] = 2;
      reply.insert(reply.end(), memory.begin() + a, memory.begin() + a + static_cast<long>(n));
      return Reply::ok(reply);
    }
    case 0x4086:
      return Reply::ok(baudCodes);
    case 0x423B:
      if (p.size() != 2) return Reply::refuse(NODREL_REFUSED_LENGTH);
      {
        std::lock_guard lock(mutex_);
        switches_.push_back(p[1]);
      }
      // The instrument answers at the old rate and switches afterwards.
      n.baudAfterReply = BaudFromCode(p[1]);
      return Reply::ok();
    default:
      return Reply::silent();
  }
}

}  // namespace datalogsim
