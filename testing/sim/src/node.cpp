/*
 * Plays one device on a serial line: bytes given to feed collect in in_, are cut into probes and
 * framed packets, and come back as the reply bytes to send. A packet goes from feed to
 * handleFrame, which applies the revision rules and the blanket faults, then to dispatch, which
 * runs the handler registered for its code; frame encodes the result and applies the remaining
 * reply faults. A switched relay or station instead hands raw bytes to the attached node until the
 * escape sequence arrives. Handlers and the steps behind feed run under the mutex_ lock that feed
 * holds.
 */
#include "velsim/node.h"

#include <algorithm>
#include <cstring>

#include "nodrel/nodrel.h"

namespace velsim {
namespace {

// Ends pass-through when it appears in the bytes sent to a switched node. It may arrive split over
// several feed calls, so feed has to recognise every proper prefix of it.
const uint8_t kEscape[6] = {0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Fills the handler table by kind: the identity and mode commands go on every node, the switching
// commands only on a relay or station. Handlers receive the node as an argument instead of
// capturing it, and registering a code again replaces its handler.
Node::Node(Kind kind) : kind_(kind) {
  registerCommand(0x2020, [](Node& n, const Request&) { return Reply::ok(n.serial); });
  registerCommand(0x2021, [](Node& n, const Request&) {
    return Reply::ok({uint8_t(n.id >> 24), uint8_t(n.id >> 16), uint8_t(n.id >> 8), uint8_t(n.id)});
  });
  registerCommand(0x2022, [](Node& n, const Request&) { return Reply::ok(text(n.modelName)); });
  registerCommand(0x2023, [](Node& n, const Request&) { return Reply::ok(text(n.firmware)); });
  registerCommand(0x2024, [](Node& n, const Request&) { return Reply::ok(text(n.productName)); });
  registerCommand(0x2025, [](Node& n, const Request&) { return Reply::ok(n.sysOptions); });
  registerCommand(0x2085, [](Node& n, const Request&) {
    // An instrument still settling after its switch takes the mode change
    // but does not answer for the mode yet.
    if (n.faults.silentModeRead && (n.mode == 8 || n.mode == 14)) return Reply::silent();
    return Reply::ok({n.mode});
  });
  registerCommand(0x228A, [](Node& n, const Request& r) {
    if (r.payload.size() != 1) return Reply::refuse(NODREL_REFUSED_LENGTH);
    if (n.refuseModeChange) return Reply::refuse(NODREL_REFUSED);
    // Mode 8 is stored as 14 while the relay or station above has switched with the value 2; any
    // other requested value is stored unchanged.
    n.mode = r.payload[0] == 8 && n.relayedMode2 ? 14 : r.payload[0];
    return Reply::ok();
  });
  registerCommand(0x6028, [](Node& n, const Request& r) {
    if (r.payload.size() != 1 || r.payload[0] > 1) return Reply::refuse(NODREL_REFUSED_LENGTH);
    const std::string& s = n.specialInfo[r.payload[0]];
    // The text follows its own length in one byte, so "AB" is answered as 02 41 42.
    Bytes b{static_cast<uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return Reply::ok(b);
  });
  registerCommand(0x7210, [](Node& n, const Request&) {
    Bytes b{0};
    std::string s = n.fwloadVersion;
    // Pads with blanks or cuts to exactly six characters, so the reply is seven bytes whatever the
    // length of fwloadVersion.
    s.resize(6, ' ');
    b.insert(b.end(), s.begin(), s.end());
    return Reply::ok(b);
  });
  if (kind == Kind::Relay) {
    id = 0x02000000;
    registerCommand(0x423D, [](Node& n, const Request& r) {
      if (r.payload.size() != 1) return Reply::refuse(NODREL_REFUSED_LENGTH);
      // Without a downstream node the command is still acknowledged but the relay stays
      // unswitched. Once set, the flag already applies to bytes behind this frame in the same
      // buffer, because feed tests it on each pass of its loop.
      n.switched_ = r.payload[0] != 0 && n.downstream_;
      if (n.downstream_) n.downstream_->relayedMode2 = n.switched_ && r.payload[0] == 2;
      return Reply::ok();
    });
  }
  if (kind == Kind::Station) {
    id = 0x04010000;
    registerCommand(0x5012, [](Node& n, const Request& r) {
      if (r.payload.size() != 2) return Reply::refuse(NODREL_REFUSED_LENGTH);
      // Only a cradle number given to setCradle can be selected; a refusal leaves the earlier
      // selection in place.
      if (!n.cradles_.count(r.payload[1])) return Reply::refuse(NODREL_REFUSED);
      n.cradle_ = r.payload[1];
      return Reply::ok();
    });
    registerCommand(0x5013, [](Node& n, const Request& r) {
      if (r.payload.size() != 1) return Reply::refuse(NODREL_REFUSED_LENGTH);
      n.switched_ = r.payload[0] != 0 && n.cradles_.count(n.cradle_);
      // The flag goes to the node in the selected cradle, so 0x5012 has to come before 0x5013 for
      // the intended instrument to be switched.
      if (Node* t = n.target()) t->relayedMode2 = n.switched_ && r.payload[0] == 2;
      return Reply::ok();
    });
  }
}

void Node::registerCommand(uint16_t code, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[code] = std::move(handler);
}

// Makes a stored value readable under one code and writable under another. Both handlers key
// items_ by getCode, and they touch it directly because feed already holds mutex_ when they run; a
// write replaces the whole value, whatever its length.
void Node::addItem(uint16_t getCode, uint16_t setCode, Bytes initial) {
  std::lock_guard lock(mutex_);
  items_[getCode] = std::move(initial);
  handlers_[getCode] = [getCode](Node& n, const Request&) { return Reply::ok(n.items_[getCode]); };
  handlers_[setCode] = [getCode](Node& n, const Request& r) {
    n.items_[getCode] = r.payload;
    return Reply::ok();
  };
}

std::optional<Bytes> Node::item(uint16_t getCode) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(getCode);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void Node::setDownstream(std::shared_ptr<Node> node) {
  std::lock_guard lock(mutex_);
  downstream_ = std::move(node);
}

void Node::setCradle(int number, std::shared_ptr<Node> node) {
  std::lock_guard lock(mutex_);
  cradles_[number] = std::move(node);
}

// Taking and releasing the lock makes the caller wait until a feed under way on another thread has
// finished.
void Node::settle() const { std::lock_guard lock(mutex_); }

Faults Node::currentFaults() const {
  std::lock_guard lock(mutex_);
  return faults;
}

void Node::setFaults(const Faults& f) {
  std::lock_guard lock(mutex_);
  faults = f;
}

// Works once per request for a change: the pending rate moves into faults.baud and is cleared, so
// the next call returns nothing. Keeping it pending lets the reply go out at the old rate first.
std::optional<uint32_t> Node::applyBaudAfterReply() {
  std::lock_guard lock(mutex_);
  if (!baudAfterReply) return std::nullopt;
  faults.baud = *baudAfterReply;
  baudAfterReply.reset();
  return faults.baud;
}

std::vector<uint16_t> Node::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// Gives the node that pass-through bytes go to, or null when none is attached or the selected
// cradle has no entry. The pointer is borrowed from the shared_ptr held here, and the caller must
// hold mutex_.
Node* Node::target() {
  if (kind_ == Kind::Relay) return downstream_.get();
  auto it = cradles_.find(cradle_);
  return it == cradles_.end() ? nullptr : it->second.get();
}

namespace {

// Writes the CRC of the first `over` bytes at `at`, low byte first.
void PutCheck(Bytes& f, size_t at, size_t over) {
  const uint16_t c = nodrel_crc16(f.data(), static_cast<int>(over));
  f[at] = static_cast<uint8_t>(c);
  f[at + 1] = static_cast<uint8_t>(c >> 8);
}

// Makes one field of an intact frame wrong, the checks recomputed over what
// is sent unless the field is a check.
void Spoil(Bytes& f, FrameField field) {
  const size_t n = f.size() - NODREL_OVERHEAD;
  auto setLength = [&](size_t v) {
    f[14] = static_cast<uint8_t>(v);
    f[15] = static_cast<uint8_t>(v >> 8);
  };
  switch (field) {
    case FrameField::None: return;
    case FrameField::Sync0: f[0] ^= 0xFF; break;
    case FrameField::Sync1: f[1] ^= 0xFF; break;
    case FrameField::Code: {
      // Adds one across both bytes, low byte first, so the carry is kept: 0x20FF goes out as
      // 0x2100.
      const uint16_t code = static_cast<uint16_t>((f[4] | f[5] << 8) + 1);
      f[4] = static_cast<uint8_t>(code);
      f[5] = static_cast<uint8_t>(code >> 8);
      break;
    }
    case FrameField::ZeroCode: f[4] = f[5] = 0; break;
    case FrameField::LengthShort:
      if (n == 0) return;  // no length below 0: the frame stays intact
      setLength(n - 1);
      break;
    case FrameField::LengthLong: setLength(n + 1); break;
    // Returns before the checks are recomputed, since that would repair the very byte just
    // spoiled.
    case FrameField::HeaderCheck: f[16] ^= 0x01; return;
    case FrameField::FrameCheck: f.back() ^= 0x80; return;
  }
  // The header check has to be written first, because the frame check covers every byte before
  // itself, including those two.
  PutCheck(f, 16, 16);
  PutCheck(f, f.size() - 2, f.size() - 2);
}

}  // namespace

// Encodes one reply, with any garbage bytes in front. The faults build on each other: shortReplies
// empties the payload first, payloadDelta then cuts or pads what is left, and the wrong field is
// applied to the finished frame.
Bytes Node::frame(uint16_t code, uint8_t flags, const Bytes& payload, int v, int32_t a1, int32_t a2) {
  Bytes out;
  for (size_t i = 0; i < faults.garbageBefore; ++i) out.push_back(static_cast<uint8_t>(0x31 + i % 7));
  Bytes f(NODREL_MAX_FRAME);
  int len = 0;
  Bytes p = faults.shortReplies ? Bytes{} : payload;
  // The reply faults that may be kept to one request's replies; a refusal
  // carries the refused code, anything else answers code - 0x100.
  const uint16_t asked = (code & 0xFF00) == 0x7100 && payload.size() == 2 ? static_cast<uint16_t>(payload[0] | payload[1] << 8)
                                                                           : static_cast<uint16_t>(code - 0x100);
  const bool spoil = faults.onlyCode == 0 || faults.onlyCode == asked;
  if (spoil && faults.payloadDelta < 0)
    p.resize(p.size() - std::min(p.size(), static_cast<size_t>(-faults.payloadDelta)));
  if (spoil && faults.payloadDelta > 0) p.insert(p.end(), static_cast<size_t>(faults.payloadDelta), 0x20);
  if (spoil && faults.replyRevision) flags = *faults.replyRevision;
  if (!SetDXBPacket2(f.data(), &len, v, a1, a2, code, flags, p.data(), static_cast<int>(p.size()))) return {};
  f.resize(static_cast<size_t>(len));
  if (spoil) Spoil(f, faults.wrongField);
  // Comes after Spoil, which would otherwise recompute the check and undo it. It applies to every
  // reply, whatever onlyCode says.
  if (faults.corruptCheck) f.back() ^= 0x5A;
  out.insert(out.end(), f.begin(), f.end());
  return out;
}

Reply Node::dispatch(const Request& r) {
  auto it = handlers_.find(r.code);
  if (it == handlers_.end()) return Reply::refuse(NODREL_REFUSED_UNKNOWN);
  // Runs a copy, so a handler that replaces its own entry in handlers_ does not destroy the
  // function being executed.
  Handler h = it->second;
  return h(*this, r);
}

Bytes Node::handleFrame(const Request& r, int v, int32_t a1, int32_t a2) {
  // Recorded before any fault or refusal, so seen() also lists requests that got no answer.
  seen_.push_back(r.code);
  if (faults.silence) return {};
  const uint16_t replyCode = static_cast<uint16_t>(r.code + 0x100);
  const Bytes refused{uint8_t(r.code), uint8_t(r.code >> 8)};
  if (faults.refuseAll) return frame(uint16_t(0x7100 | NODREL_REFUSED), 0, refused, v, a1, a2);
  if (NeedCommandRev(version)) {
    auto rv = revisions.find(r.code);
    uint8_t mine = rv == revisions.end() ? defaultRevision : rv->second;
    // A request with neither revision nor payload asks which revision the command has: the answer
    // carries it in the flags byte with no payload, and the handler does not run.
    if (r.revision == NODREL_NO_REVISION && r.payload.empty()) {
      if (!handlers_.count(r.code)) return frame(uint16_t(0x7100 | NODREL_REFUSED_UNKNOWN), 0, refused, v, a1, a2);
      return frame(replyCode, mine, {}, v, a1, a2);
    }
    // A command the instrument gives no revision for takes any.
    if (r.revision != NODREL_NO_REVISION && mine != NODREL_NO_REVISION && r.revision != mine)
      return frame(uint16_t(0x7100 | NODREL_REFUSED_REVISION), 0, refused, v, a1, a2);
  }
  Reply reply = dispatch(r);
  switch (reply.kind) {
    case Reply::Kind::Silent:
      return {};
    case Reply::Kind::Refuse:
      return frame(uint16_t(0x7100 | reply.reason), 0, refused, v, a1, a2);
    default:
      return frame(replyCode, reply.flags, reply.payload, v, a1, a2);
  }
}

// Answers the short probes framed by 0x7B and 0x7D. Reading p[2] and p[3] relies on feed passing
// five bytes for 0xB8; the other probes have three.
Bytes Node::handleProbe(const Bytes& p) {
  if (faults.silence) return {};
  const bool newer = version != 0;
  switch (p[1]) {
    case 0x80:
      return {0x7B, static_cast<uint8_t>(newer ? 0x84 : 0x80), 0x7D};
    case 0x8C:
      if (!newer) return {0x7B, 0x88, 0x7D};
      if (version == 19) return {0x7B, 0x8C, 0x13, 0x7D};
      return {0x7B, 0x8C, 0x7D};
    case 0xB0: {
      Bytes b(12, 0);
      b[0] = 0x7B;
      b[1] = 0xB0;
      b[2] = version;
      b[11] = 0x7D;
      return b;
    }
    case 0xB8:
      if (faults.silentEcho) return {};
      if (p[2] != version || p[3] != version) return {0x7B, 0xB8, 0x7D};
      // Addresses 5 and 1 are left out of the echo; any other pair is sent before the version
      // bytes, high byte first.
      if (address1 == 5 && address2 == 1) return {0x7B, 0xB8, version, version, 0x7D};
      return {0x7B, 0xB8, uint8_t(address1 >> 8), uint8_t(address1), uint8_t(address2 >> 8), uint8_t(address2),
              version, version, 0x7D};
    default:
      return {};
  }
}

// Takes input in pieces of any size; an incomplete probe, frame or escape stays in in_ for the
// next call. Each pass of the loop consumes bytes or stops, and one call may return several
// replies joined together.
Bytes Node::feed(const uint8_t* data, size_t size) {
  std::lock_guard lock(mutex_);
  in_.insert(in_.end(), data, data + size);
  Bytes out;
  for (;;) {
    if (in_.empty()) break;
    if (switched_) {
      // Everything goes through except the relay escape, which ends it.
      auto it = std::search(in_.begin(), in_.end(), std::begin(kEscape), std::end(kEscape));
      const bool found = it != in_.end();
      size_t pass = static_cast<size_t>(it - in_.begin());
      size_t drop = pass;
      if (found) {
        drop += sizeof kEscape;
      } else {
        // Hold back a tail that may be the start of an escape.
        for (size_t k = std::min<size_t>(5, in_.size()); k > 0; --k)
          if (std::equal(in_.end() - static_cast<long>(k), in_.end(), std::begin(kEscape))) {
            pass = drop = in_.size() - k;
            break;
          }
      }
      // With no target the bytes are dropped. Otherwise the attached node takes its own lock while
      // this one is held, so locks are taken from the top node downwards.
      if (pass && target()) {
        Bytes b = target()->feed(in_.data(), pass);
        out.insert(out.end(), b.begin(), b.end());
      }
      in_.erase(in_.begin(), in_.begin() + static_cast<long>(drop));
      if (found) {
        switched_ = false;
        // Whatever follows the escape is parsed as this node's own input.
        continue;
      }
      break;
    }
    uint8_t b0 = in_[0];
    if (b0 == 0x7B) {
      // With only the first byte present the need is three, so the loop waits and decides again
      // once the second byte shows which probe it is.
      size_t need = in_.size() >= 2 && in_[1] == 0xB8 ? 5 : 3;
      if (in_.size() < need) break;
      Bytes probe(in_.begin(), in_.begin() + static_cast<long>(need));
      in_.erase(in_.begin(), in_.begin() + static_cast<long>(need));
      if (probe.back() != 0x7D) continue;
      Bytes a = handleProbe(probe);
      out.insert(out.end(), a.begin(), a.end());
      continue;
    }
    if (b0 == NODREL_SYNC0) {
      int count = static_cast<int>(std::min<size_t>(in_.size(), NODREL_MAX_FRAME));
      int offset = 0, flen = 0, code = 0, plen = 0, a1 = 0, a2 = 0;
      uint8_t v = 0, rev = 0;
      Bytes payload(NODREL_MAX_FRAME);
      if (GetDXBPacket(in_.data(), &count, &offset, &flen, &v, &a1, &a2, &code, &rev, payload.data(), &plen) &&
          offset == 0) {
        // The frame leaves the buffer before its handler runs, so if the handler switches this
        // node, only the bytes behind the frame are passed on.
        in_.erase(in_.begin(), in_.begin() + flen);
        payload.resize(static_cast<size_t>(plen));
        Request r{static_cast<uint16_t>(code), rev, payload};
        Bytes a = handleFrame(r, v, a1, a2);
        out.insert(out.end(), a.begin(), a.end());
        continue;
      }
      // A frame still arriving stays; a frame that can no longer be whole goes.
      if (in_.size() < NODREL_MAX_FRAME && (in_.size() < NODREL_HEADER_SIZE ||
                                           [&] {
                                             uint16_t hc = nodrel_crc16(in_.data(), 16);
                                             return in_[16] == uint8_t(hc) && in_[17] == uint8_t(hc >> 8);
                                           }()))
        break;
      // Drops a single byte, not the whole buffer, so that a good frame starting further in is
      // still found.
      in_.erase(in_.begin());
      continue;
    }
    // Escape bytes and noise mean nothing to a node that is not switched.
    in_.erase(in_.begin());
  }
  return out;
}

}  // namespace velsim
