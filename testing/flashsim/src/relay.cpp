/*
 * Simulates a relay box on a serial line, with further peers behind its ports. Bytes enter through
 * feed, which buffers them until a probe or a frame is complete, answers probes itself and gives
 * frames bearing the relay's own addresses to handle. Once handle has switched a port through,
 * feed passes bytes to that port's peer and returns its answers, until an escape sequence brings
 * command mode back. Buffer, switch state and port tables share one mutex, which feed holds
 * throughout, even while the peer is called.
 */
#include <algorithm>
#include <cstring>

#include "flashsim/flashsim.h"
#include "nodrel/nodrel.h"

namespace flashsim {

namespace {

// Ends pass-through wherever it appears in the stream, even when split across calls to feed. It is
// taken out and never reaches the peer.
const uint8_t kEscape[6] = {0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23};
// Indexed by the second payload byte of 0x423B, so the order matters: 2 sets 9600 and 11 sets
// 115200. The bound of 12 checked there must follow the size of this table.
const uint32_t kBauds[12] = {2400, 4800, 9600, 14400, 19200, 28800, 38400, 50000, 57600, 76800, 100000, 115200};

}  // namespace

Relay::Relay(Config config) : cfg_(std::move(config)) {}

void Relay::attach(uint8_t port, std::shared_ptr<BytePeer> peer) {
  std::lock_guard lock(mutex_);
  ports_[port] = std::move(peer);
}

std::vector<uint16_t> Relay::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

uint32_t Relay::portBaud(uint8_t port) const {
  std::lock_guard lock(mutex_);
  auto it = portBaud_.find(port);
  return it == portBaud_.end() ? 0 : it->second;
}

// An empty result means the packet could not be built; feed then appends nothing and the other
// side hears silence.
Bytes Relay::frame(uint16_t code, uint8_t flags, const Bytes& payload) {
  Bytes f(NODREL_MAX_FRAME);
  int len = 0;
  if (!SetDXBPacket2(f.data(), &len, cfg_.version, cfg_.address1, cfg_.address2, code, flags, payload.data(),
                     static_cast<int>(payload.size())))
    return {};
  f.resize(static_cast<size_t>(len));
  return f;
}

// Runs with mutex_ already held by feed and takes no lock itself. The code is noted before it is
// examined, so refused and unknown ones appear in seen_ too. A normal reply adds 0x100: 0x2021 is
// answered as 0x2121.
Bytes Relay::handle(uint16_t code, uint8_t, const Bytes& p) {
  seen_.push_back(code);
  const uint16_t reply = static_cast<uint16_t>(code + 0x100);
  // The refused code goes back low byte first, 0x423D as 3D 42, whereas ids are sent high byte
  // first.
  auto refuse = [&] { return frame(static_cast<uint16_t>(0x7100 | NODREL_REFUSED), 0, {uint8_t(code), uint8_t(code >> 8)}); };
  switch (code) {
    case 0x2021:
      return frame(reply, 0, {uint8_t(cfg_.id >> 24), uint8_t(cfg_.id >> 16), uint8_t(cfg_.id >> 8), uint8_t(cfg_.id)});
    case 0x2085:
      return frame(reply, 0, {mode_});
    case 0x228A:
      if (p.size() != 1) return refuse();
      mode_ = p[0];
      return frame(reply, 0, {});
    case 0x423A:
      // 255 cancels the selection and other values select; each of the two has its own setting to
      // make it fail.
      if (p.size() != 2 || (p[0] == 255 ? cfg_.failCancel : cfg_.failSelect)) return refuse();
      selected_ = p[0] == 255 ? 0 : p[0];
      return frame(reply, 0, {});
    case 0x423B:
      if (p.size() != 3 || p[1] >= 12) return refuse();
      portBaud_[p[0]] = kBauds[p[1]];
      // Only remembered here; bytes start to pass with 0x423D.
      through_ = p[0];
      return frame(reply, 0, {});
    case 0x423D: {
      if (p.size() != 1) return refuse();
      Bytes r = frame(reply, 0, {});
      // From the acknowledgement on, bytes pass to the port last set up.
      if (p[0] == 2 && ports_.count(through_)) switched_ = true;
      return r;
    }
    case 0x423E:
      return frame(reply, 0, {});
    case 0x4085: {
      if (p.size() != 1) return refuse();
      // Index 0 asks for the number of units. The units themselves count from 1, so 1 reads
      // units[0].
      if (p[0] == 0) return frame(reply, static_cast<uint8_t>(cfg_.unitRevision), {uint8_t(cfg_.units.size())});
      if (p[0] > cfg_.units.size()) return refuse();
      const auto& u = cfg_.units[p[0] - 1];
      Bytes b;
      // Revision 2 puts the length before the path. Otherwise exactly two bytes are sent, padded
      // with zeros: a path of just 5 becomes 05 00.
      if (cfg_.unitRevision == 2) {
        b.push_back(static_cast<uint8_t>(u.path.size()));
        b.insert(b.end(), u.path.begin(), u.path.end());
      } else {
        b.push_back(u.path.size() > 0 ? u.path[0] : 0);
        b.push_back(u.path.size() > 1 ? u.path[1] : 0);
      }
      b.insert(b.end(), {uint8_t(u.id >> 24), uint8_t(u.id >> 16), uint8_t(u.id >> 8), uint8_t(u.id)});
      // A fixed field of 20 bytes: shorter text is padded with zeros, longer text is cut and has
      // no terminator.
      Bytes t(20, 0);
      std::memcpy(t.data(), u.text.data(), std::min<size_t>(20, u.text.size()));
      b.insert(b.end(), t.begin(), t.end());
      return frame(reply, static_cast<uint8_t>(cfg_.unitRevision), b);
    }
    default:
      return frame(static_cast<uint16_t>(0x7100 | NODREL_REFUSED_UNKNOWN), 0, {uint8_t(code), uint8_t(code >> 8)});
  }
}

Bytes Relay::feed(const uint8_t* data, size_t size, uint32_t) {
  std::lock_guard lock(mutex_);
  in_.insert(in_.end(), data, data + size);
  Bytes out;
  for (;;) {
    if (in_.empty()) break;
    if (switched_) {
      auto it = std::search(in_.begin(), in_.end(), std::begin(kEscape), std::end(kEscape));
      const bool found = it != in_.end();
      size_t pass = static_cast<size_t>(it - in_.begin());
      size_t drop = found ? pass + sizeof kEscape : pass;
      // The tail may be the start of an escape, so it stays buffered for the next call. The
      // longest match must win: for the tail 2A 21 2A, k = 3 holds all three bytes, while trying k
      // = 1 first would pass 2A 21 on and miss the escape that 40 2A 23 completes.
      if (!found)
        for (size_t k = std::min<size_t>(5, in_.size()); k > 0; --k)
          if (std::equal(in_.end() - static_cast<long>(k), in_.end(), std::begin(kEscape))) {
            pass = drop = in_.size() - k;
            break;
          }
      if (pass) {
        auto peer = ports_[through_];
        const uint32_t rate = portBaud_[through_];
        // A listening rate of 0 takes the bytes at whatever rate the port was set to; a differing
        // one garbles them.
        const uint32_t want = peer->listenBaud();
        Bytes chunk(in_.begin(), in_.begin() + static_cast<long>(pass));
        if (want && want != rate) chunk = Garble(chunk.data(), chunk.size());
        Bytes b = peer->feed(chunk.data(), chunk.size(), rate);
        out.insert(out.end(), b.begin(), b.end());
      }
      in_.erase(in_.begin(), in_.begin() + static_cast<long>(drop));
      // Whatever follows the escape in the buffer is read as commands within this same call.
      if (found) {
        switched_ = false;
        continue;
      }
      break;
    }
    const uint8_t b0 = in_[0];
    if (b0 == 0x7B) {
      // With only 0x7B received the length is still unknown, but 3 is enough to make the loop wait
      // for more.
      size_t need = in_.size() >= 2 && in_[1] == 0xB8 ? 5 : 3;
      if (in_.size() < need) break;
      Bytes probe(in_.begin(), in_.begin() + static_cast<long>(need));
      in_.erase(in_.begin(), in_.begin() + static_cast<long>(need));
      if (probe.back() != 0x7D) continue;
      switch (probe[1]) {
        case 0x80: out.insert(out.end(), {0x7B, 0x84, 0x7D}); break;
        case 0x8C:
          if (cfg_.version == 19)
            out.insert(out.end(), {0x7B, 0x8C, 0x13, 0x7D});
          else
            out.insert(out.end(), {0x7B, 0x8C, 0x7D});
          break;
        case 0xB0: {
          Bytes r(12, 0);
          r[0] = 0x7B;
          r[1] = 0xB0;
          r[2] = cfg_.version;
          r[11] = 0x7D;
          out.insert(out.end(), r.begin(), r.end());
          break;
        }
        case 0xB8:
          // Answered only if both bytes equal the relay's own version; otherwise it stays silent.
          if (probe[2] == cfg_.version && probe[3] == cfg_.version)
            out.insert(out.end(), {0x7B, 0xB8, uint8_t(cfg_.address1 >> 8), uint8_t(cfg_.address1),
                                   uint8_t(cfg_.address2 >> 8), uint8_t(cfg_.address2), cfg_.version, cfg_.version, 0x7D});
          break;
      }
      continue;
    }
    if (b0 == NODREL_SYNC0) {
      int count = static_cast<int>(std::min<size_t>(in_.size(), NODREL_MAX_FRAME));
      int offset = 0, flen = 0, code = 0, plen = 0, a1 = 0, a2 = 0;
      uint8_t v = 0, rev = 0;
      Bytes payload(NODREL_MAX_FRAME);
      if (GetDXBPacket(in_.data(), &count, &offset, &flen, &v, &a1, &a2, &code, &rev, payload.data(), &plen) &&
          offset == 0) {
        in_.erase(in_.begin(), in_.begin() + flen);
        payload.resize(static_cast<size_t>(plen));
        // Frames for another box on the same line are not ours to answer.
        if (a1 != cfg_.address1 || a2 != cfg_.address2) continue;
        Bytes a = handle(static_cast<uint16_t>(code), rev, payload);
        out.insert(out.end(), a.begin(), a.end());
        continue;
      }
      if (in_.size() < NODREL_HEADER_SIZE) break;
      // No whole frame at the front. If the header checksum holds, the rest is worth waiting for,
      // unless the buffer already has room for the largest frame. Otherwise the sync byte was a
      // false start, and only that byte is dropped, so a real frame starting just behind it is
      // still found.
      uint16_t hc = nodrel_crc16(in_.data(), 16);
      if (in_[16] == uint8_t(hc) && in_[17] == uint8_t(hc >> 8) && in_.size() < NODREL_MAX_FRAME) break;
      in_.erase(in_.begin());
      continue;
    }
    in_.erase(in_.begin());
  }
  return out;
}

}  // namespace flashsim
