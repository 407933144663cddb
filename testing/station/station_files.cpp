/*
 * Plays a station's file service from memory: open, close, read, write, remove and end requests
 * work on a map of named byte strings. An open hands out a handle that stands for the name, and
 * reads and writes look the file up through it each time. Each request is logged, and the
 * configured faults bend the replies or the stored bytes. A request that is malformed or refused
 * gets no reply, which installOn turns into silence on the node.
 */
#include "station_files.h"

#include <algorithm>

#include "velsim/node.h"

namespace stationsim {
namespace {
// Does no bounds check; callers make sure that four bytes follow at.
uint32_t BE32(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
void PutBE32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// A negative delta cuts from the end and stops at empty; a positive one pads with 0x20.
void Resize(Bytes& b, int delta) {
  if (delta < 0) b.resize(b.size() - std::min(b.size(), static_cast<size_t>(-delta)));
  else b.insert(b.end(), static_cast<size_t>(delta), 0x20);
}
}  // namespace

void StationFiles::put(const std::string& name, Bytes bytes) {
  std::lock_guard lk(mutex_);
  files_[name] = std::move(bytes);
}

std::optional<Bytes> StationFiles::get(const std::string& name) const {
  std::lock_guard lk(mutex_);
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> StationFiles::log() const {
  std::lock_guard lk(mutex_);
  return log_;
}
void StationFiles::clearLog() {
  std::lock_guard lk(mutex_);
  log_.clear();
}

std::optional<Bytes> StationFiles::handle(uint16_t code, const Bytes& p) {
  std::lock_guard lk(mutex_);
  char head[16];
  std::snprintf(head, sizeof head, "%04X", code);
  std::string entry = head;
  std::optional<Bytes> reply;
  // Once an end request has been seen, this fault leaves everything after it unanswered, yet still
  // logged.
  if (endSeen_ && faults.silentAfterEnd) {
    log_.push_back(entry + ":unanswered");
    return std::nullopt;
  }
  switch (code) {
    case 0x5000: {
      // The name length is in byte 1, the name follows and the mode is the last byte, so a
      // 10-character name makes exactly 13 bytes.
      if (p.size() < 3 || p.size() != size_t(p[1]) + 3) break;
      std::string name(p.begin() + 2, p.begin() + 2 + p[1]);
      char mode = static_cast<char>(p.back());
      entry += ":open " + name + " " + mode;
      Bytes r;
      auto it = files_.find(name);
      // Only mode 'r' needs the file to exist and otherwise gets handle 0xFFFF; other modes create
      // it empty, and an existing file keeps its content.
      if (it == files_.end() && mode == 'r') {
        r = {0xFF, 0xFF, 0, 0, 0, 0};
      } else {
        if (it == files_.end()) files_[name] = {};
        uint16_t h = nextHandle_++;
        open_[h] = name;
        r = {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h)};
        PutBE32(r, static_cast<uint32_t>(int64_t(files_[name].size()) + faults.lengthLie));
      }
      Resize(r, faults.openReplyDelta);
      reply = r;
      break;
    }
    case 0x5001: {
      entry += ":close";
      // The handle is dropped even when failClose withholds the reply.
      if (p.size() >= 2) open_.erase(static_cast<uint16_t>((p[0] << 8) | p[1]));
      if (!faults.failClose) reply = Bytes{};
      break;
    }
    case 0x5003: {
      if (p.size() < 10) break;
      uint16_t h = static_cast<uint16_t>((p[0] << 8) | p[1]);
      uint32_t off = BE32(p, 2), count = BE32(p, 6);
      entry += ":read " + std::to_string(off) + "+" + std::to_string(count);
      auto it = open_.find(h);
      if (it == open_.end() || count > 1024) break;
      if (faults.refuse1EE && (count & 0x1FF) == 0x1EE) break;
      const Bytes& f = files_[it->second];
      // Ten zero bytes precede the data, so a full 1024-byte read answers 1034 bytes. Past the end
      // of the file the data is filled with zeros rather than cut short.
      Bytes r(10, 0);
      for (uint32_t i = 0; i < count; ++i) r.push_back(off + i < f.size() ? f[off + i] : 0);
      // With shortChunkAt set, only the read at that offset is altered, and a delta of 0 halves
      // the whole reply; without it chunkDelta applies to every read.
      if (faults.shortChunkAt && *faults.shortChunkAt == off) {
        if (faults.chunkDelta == 0) r.resize(r.size() / 2);
        else Resize(r, faults.chunkDelta);
      } else if (!faults.shortChunkAt) {
        Resize(r, faults.chunkDelta);
      }
      reply = r;
      break;
    }
    case 0x5004: {
      if (p.size() < 10) break;
      uint16_t h = static_cast<uint16_t>((p[0] << 8) | p[1]);
      uint32_t off = BE32(p, 2), count = BE32(p, 6);
      entry += ":write " + std::to_string(off) + "+" + std::to_string(count);
      auto it = open_.find(h);
      if (it == open_.end() || p.size() != 10 + size_t(count)) break;
      const std::string& name = it->second;
      Bytes& f = files_[name];
      // A write past the end fills the gap with zeros: 8 bytes at 200 in a 100-byte file make it
      // 208 long.
      if (f.size() < off + count) f.resize(off + count);
      std::copy(p.begin() + 10, p.end(), f.begin() + off);
      if (count && !faults.corruptWritesTo.empty() && name.find(faults.corruptWritesTo) != std::string::npos &&
          faults.corruptWrites != 0) {
        // Flipped after the copy, so the reply gives no sign of it and only reading back shows the
        // damage.
        f[off] ^= 0xFF;
        // A negative count is never used up and damages every matching write.
        if (faults.corruptWrites > 0) --faults.corruptWrites;
      }
      Bytes r = {p[0], p[1]};
      if (!faults.badWriteEchoTo.empty() && name.find(faults.badWriteEchoTo) != std::string::npos) r[1] ^= 0x40;
      PutBE32(r, faults.wrongWriteEchoes > 0 ? off + 1 : off);
      if (faults.wrongWriteEchoes > 0) --faults.wrongWriteEchoes;
      Resize(r, faults.writeEchoDelta);
      reply = r;
      break;
    }
    case 0x5006: {
      // Unlike in an open request, the length is in byte 2 and no mode follows the name.
      if (p.size() < 3 || p.size() != size_t(p[2]) + 3) break;
      std::string name(p.begin() + 3, p.end());
      entry += ":remove " + name;
      files_.erase(name);
      reply = Bytes{};
      break;
    }
    case 0x5019:
      entry += ":end";
      endSeen_ = true;
      // silentAfterEnd withholds the reply to the end request itself too.
      if (!faults.silentEnd && !faults.silentAfterEnd) reply = Bytes{};
      break;
  }
  // Requests that broke out early are logged as well, some with nothing but their code.
  log_.push_back(entry);
  return reply;
}

void StationFiles::installOn(velsim::Node& node) {
  for (uint16_t code : {0x5000, 0x5001, 0x5003, 0x5004, 0x5006, 0x5019}) {
    node.registerCommand(code, [this, code](velsim::Node&, const velsim::Request& r) {
      auto reply = handle(code, r.payload);
      return reply ? velsim::Reply::ok(*reply) : velsim::Reply::silent();
    });
  }
}

}  // namespace stationsim
