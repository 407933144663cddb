/*
 * Exchanges data with an instrument or relay over one serial port in three ways: framed numbered
 * commands, short brace-framed probes and bracketed text queries. The framed methods go through
 * command, which stores the caller's header, empties the port, settles the command's revision and
 * leaves the exchange to SendAndRecv. Header, reply buffer and revision cache are shared between
 * calls, so use or copy a reply before the next exchange starts. DetectProtocol and the text
 * queries bypass that path; detection finds the baud rate and fills in the header values that
 * framed commands need.
 */
#include "flashtool/dxb_wrapper.h"

#include <algorithm>
#include <cstdio>

#include "nodrel/nodrel.h"

namespace flashtool {

// The first character may be anything, but it must be there, as %c takes it. "V2.05B" gives {2, 5,
// 'B'} and "V2.05" gives {2, 5, ' '}. On failure out is left unchanged.
bool ParseFirmwareVersion(std::string_view text, FwVersion& out) {
  std::string s(text.substr(0, 64));
  char lead = 0, suffix = ' ';
  int major = 0, minor = 0;
  int n = std::sscanf(s.c_str(), "%c%d.%02d%c", &lead, &major, &minor, &suffix);
  if (n < 3) return false;
  if (n < 4) suffix = ' ';
  out = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint8_t>(suffix)};
  return true;
}

// The index itself is what goes to the relay: 19200 is sent as 4 and 115200 as 11. A rate that is
// not in the table gives 0, the index of 2400.
int CDxbWrapper::BaudIndex(int baud) {
  for (size_t i = 0; i < kRelayBaudTable.size(); ++i)
    if (kRelayBaudTable[i] == baud) return static_cast<int>(i);
  return 0;
}

// Throws away what is still arriving after a failed attempt, so that the tail of a bad or late
// reply is not read as the answer to the next one.
void CDxbWrapper::drain() {
  uint8_t sink[256];
  port_.Read(sink, sizeof sink, false, true);
}

// Addresses and version come from header_, which command sets. The low half of commandWord is the
// command, the high half its revision. Timeouts, undecodable bytes and foreign replies each use up
// one of the tries.
bool CDxbWrapper::SendAndRecv(uint32_t commandWord, std::span<const uint8_t> payload, uint32_t& replyCode,
                              std::span<const uint8_t>& data, int tries) {
  std::vector<uint8_t> packet(NODREL_MAX_FRAME);
  int packetLength = 0;
  if (!SetDXBPacket2(packet.data(), &packetLength, static_cast<int>(header_.dxbVersion & 0xFF),
                     static_cast<int32_t>(header_.unitAddress), static_cast<int32_t>(header_.hostAddress),
                     commandWord, commandWord >> 16, payload.data(), static_cast<int>(payload.size())))
    return false;
  const uint16_t command = static_cast<uint16_t>(commandWord);
  std::vector<uint8_t> work(NODREL_MAX_FRAME), body(NODREL_MAX_FRAME);
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (port_.Write(packet.data(), packetLength) != packetLength) {
      drain();
      continue;
    }
    uint8_t received[256];
    int count = port_.Read(received, sizeof received, false, true);
    if (count <= 0) {
      drain();
      continue;
    }
    int used = 0, code = 0, bodyLength = 0;
    uint8_t flags = 0;
    if (!GetDXBPacket2(work.data(), &used, nullptr, nullptr, nullptr, &code, &flags, body.data(), &bodyLength,
                       received, &count, 0)) {
      drain();
      continue;
    }
    // A refusal is a definite answer, so it ends the exchange without another try. Only replyCode
    // is set; the stored revision and code word still belong to the last accepted reply.
    if (((code >> 8) & 0xFF) == NODREL_REFUSAL_HIGH) {
      replyCode = static_cast<uint32_t>(code);
      return false;
    }
    // An accepted reply carries the command plus 0x100, so 0x2021 is answered by 0x2121. Anything
    // else belongs to another exchange and is dropped.
    if (static_cast<uint16_t>(code) != static_cast<uint16_t>(command + 0x100)) {
      drain();
      continue;
    }
    replyRevision_ = flags;
    lastCodeWord_ = static_cast<uint32_t>(flags) << 16 | static_cast<uint16_t>(code);
    replyCode = lastCodeWord_;
    reply_.assign(body.begin(), body.begin() + std::clamp<int>(bodyLength, 0, NODREL_MAX_FRAME));
    // The span points into reply_, which the next accepted reply overwrites.
    data = reply_;
    return true;
  }
  return false;
}

// Revision 0xFF with an empty payload asks for the revision, which comes back in the flags of the
// reply. 0xFF is also the result when the version uses no revisions or the question fails.
uint8_t CDxbWrapper::GetCommandRevision(uint16_t command) {
  if (!NeedCommandRev(static_cast<int>(header_.dxbVersion & 0xFF))) return 0xFF;
  auto it = revisions_.find(command);
  if (it != revisions_.end()) return it->second;
  uint32_t code = 0;
  std::span<const uint8_t> data;
  if (SendAndRecv(0xFF0000u | command, {}, code, data, 3)) return replyRevision_;
  return 0xFF;
}

bool CDxbWrapper::command(const LinkHeader& h, uint16_t cmd, std::span<const uint8_t> payload,
                          std::span<const uint8_t>& data, int tries) {
  // The header must be stored first, because both the revision lookup and the exchange read it.
  header_ = h;
  port_.Purge();
  uint8_t rev = GetCommandRevision(cmd);
  // The cache is keyed by command alone, not by unit, and keeps the 0xFF of a failed lookup too.
  revisions_[cmd] = rev;
  uint32_t code = 0;
  return SendAndRecv(static_cast<uint32_t>(rev) << 16 | cmd, payload, code, data, tries);
}

int CDxbWrapper::SetMode(const LinkHeader& h, uint8_t mode) {
  std::span<const uint8_t> data;
  if (!command(h, 0x2085, {}, data)) return 99;
  // An empty answer counts as success, and a mode already in force is not set again.
  if (data.empty() || data[0] == mode) return 0;
  const uint8_t p[1] = {mode};
  if (!command(h, 0x228A, p, data)) return 99;
  // The mode is read back after the change, except for 0xFB, but the outcome does not affect the
  // result.
  if (mode != 0xFB) command(h, 0x2085, {}, data);
  return 0;
}

int CDxbWrapper::ReadInstrumentId(const LinkHeader& h, uint32_t& id, int tries) {
  std::span<const uint8_t> data;
  if (!command(h, 0x2021, {}, data, tries)) return 99;
  if (data.size() == 1) {
    id = data[0];
    return 0;
  }
  // Four bytes are read high byte first: 00 00 01 02 gives 258. Lengths other than 1 and 4 fail
  // and leave id alone.
  if (data.size() == 4) {
    id = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    return 0;
  }
  return 99;
}

int CDxbWrapper::ReadFirmwareVersion(const LinkHeader& h, FwVersion& version) {
  std::span<const uint8_t> data;
  if (!command(h, 0x2023, {}, data) || data.empty()) return 99;
  std::string text(data.begin(), data.end());
  return ParseFirmwareVersion(text, version) ? 0 : 99;
}

// Asking for unit 0 gives the count, asking for 1 to count gives the units. They are appended to
// what units already holds, and those added before a failure stay there.
int CDxbWrapper::ReadUnitList(const LinkHeader& h, std::vector<UnitEntry>& units) {
  std::span<const uint8_t> data;
  const uint8_t zero[1] = {0};
  if (!command(h, 0x4085, zero, data) || data.empty()) return 99;
  // The count is copied out here because the requests in the loop overwrite the buffer behind
  // data.
  int count = std::min<int>(data[0], kMaxUnits);
  for (int n = 1; n <= count; ++n) {
    const uint8_t ask[1] = {static_cast<uint8_t>(n)};
    // A unit that does not answer is skipped, whereas a reply too short for its layout ends the
    // whole list with 99.
    if (!command(h, 0x4085, ask, data)) continue;
    UnitEntry u;
    bool kept = false;
    if (ParseUnitReply(replyRevision_, data, u, kept) != 0) return 99;
    if (!kept) continue;
    units.push_back(std::move(u));
  }
  return 0;
}

int ParseUnitReply(uint8_t revision, std::span<const uint8_t> data, UnitEntry& u, bool& kept) {
  kept = false;
  size_t at = 0;
  if (revision == 2) {
    if (data.empty()) return 99;
    size_t len = data[0];
    // One length byte, len path bytes, four id bytes and twenty text bytes make len + 25. With len
    // 3 the id starts at byte 4, the text at byte 8, and 28 bytes are needed. This check keeps the
    // reads below inside the reply.
    if (data.size() < len + 25) return 99;
    for (size_t k = 0; k < len; ++k) u.path[static_cast<int>(k)] = data[1 + k];
    at = 1 + len;
  } else {
    if (data.size() < 26) return 99;
    u.path[0] = data[0];
    u.path[1] = data[1];
    at = 2;
  }
  u.id = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
  const uint8_t* t = data.data() + at + 4;
  size_t tl = 0;
  while (tl < 20 && t[tl]) ++tl;
  // A unit without text is still a good reply; kept stays false so that the caller leaves it out.
  if (tl == 0) return 0;
  u.text.assign(reinterpret_cast<const char*>(t), tl);
  kept = true;
  return 0;
}

bool ValidProbeReply(std::span<const uint8_t> r, size_t minimum, uint8_t second) {
  // The minimum of three bytes guarantees that r[1] exists, which DetectProtocol relies on. A
  // second of 0 accepts any byte there.
  if (r.size() < minimum || r.size() < 3 || r.front() != 0x7B || r.back() != 0x7D) return false;
  return second == 0 || r[1] == second;
}

int CDxbWrapper::EnterBootLoader(const LinkHeader& h) {
  std::span<const uint8_t> data;
  return command(h, 0x2289, {}, data) ? 0 : 99;
}

int CDxbWrapper::RelaySelectDevice(const LinkHeader& h, uint8_t n) {
  std::span<const uint8_t> data;
  // Device 255 is sent with a second byte of 0, any other device with 1.
  const uint8_t p[2] = {n, static_cast<uint8_t>(n == 255 ? 0 : 1)};
  return command(h, 0x423A, p, data) ? 0 : 99;
}

int CDxbWrapper::RelaySetUartBaud(const LinkHeader& h, uint8_t port, int baud) {
  std::span<const uint8_t> data;
  const uint8_t p[3] = {port, static_cast<uint8_t>(BaudIndex(baud)), 0};
  return command(h, 0x423B, p, data) ? 0 : 99;
}

int CDxbWrapper::RelaySetLinkMode(const LinkHeader& h, uint8_t mode) {
  std::span<const uint8_t> data;
  const uint8_t p[1] = {mode};
  return command(h, 0x423D, p, data) ? 0 : 99;
}

int CDxbWrapper::RelayFirmwareMode(const LinkHeader& h, uint8_t a, uint8_t b) {
  std::span<const uint8_t> data;
  const uint8_t p[2] = {a, b};
  return command(h, 0x423E, p, data) ? 0 : 99;
}

// The code names the failing step: 15 escape, 18 baud rate, 19 link mode. The result of SetMode is
// ignored, so a relay that does not answer it is still configured.
int CDxbWrapper::SetupRelayLevel(const LinkHeader& h, int baud, bool sendEscape) {
  if (sendEscape && SendRelayEscape() != 0) return 15;
  SetMode(h, 8);
  if (RelaySetUartBaud(h, static_cast<uint8_t>(h.port), baud) != 0) return 18;
  if (RelaySetLinkMode(h, 2) != 0) return 19;
  return 0;
}

int CDxbWrapper::SendRelayEscape() {
  for (int i = 0; i < 3; ++i) {
    if (port_.Write(kRelayEscape.data(), static_cast<int>(kRelayEscape.size())) !=
        static_cast<int>(kRelayEscape.size()))
      return 99;
    sleep_(50);
  }
  return 0;
}

namespace {

bool braced(const std::vector<uint8_t>& r) { return ValidProbeReply(r, 3); }
bool bracedC(const std::vector<uint8_t>& r) { return ValidProbeReply(r, 12, 0xB0); }

}  // namespace

// Up to three writes of request; the reply of the first valid read, or the
// bytes of the last read. 1 valid, 0 not.
int CDxbWrapper::probe(std::span<const uint8_t> request, std::vector<uint8_t>& reply, bool& anyBytes,
                       bool (*valid)(const std::vector<uint8_t>&)) {
  // anyBytes lets the caller tell silence from an unreadable answer, which DetectProtocol treats
  // differently.
  anyBytes = false;
  for (int i = 0; i < 3; ++i) {
    if (port_.Write(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) continue;
    std::vector<uint8_t> buf(1024);
    int n = port_.Read(buf.data(), static_cast<unsigned>(buf.size()), false, true);
    buf.resize(static_cast<size_t>(std::max(n, 0)));
    if (!buf.empty()) anyBytes = true;
    reply = buf;
    if (valid(buf)) return 1;
  }
  return 0;
}

// Tries each baud rate until a probe is answered in braces. On false, h may already hold the
// candidate version from the last step.
bool CDxbWrapper::DetectProtocol(LinkHeader& h, int comPort, bool sendEscape) {
  static constexpr int kBauds[3] = {19200, 115200, 38400};
  for (int baud : kBauds) {
    port_.Open(comPort, baud);
    port_.Purge();
    if (sendEscape) SendRelayEscape();
    std::vector<uint8_t> reply;
    bool anyBytes = false;
    const uint8_t a[3] = {0x7B, 0x80, 0x7D};
    if (!probe(a, reply, anyBytes, braced)) continue;
    // A readable answer proves the rate is right, so a clear 0x04 bit ends detection instead of
    // moving on to the next rate.
    if (!(reply[1] & 0x04)) return false;
    // The longer window stays set for later rates and after the return.
    port_.SetReadWindow(2000);
    const uint8_t b[3] = {0x7B, 0x8C, 0x7D};
    bool validB = probe(b, reply, anyBytes, braced);
    if (validB) {
      if (!(reply[1] & 0x04)) return false;
      if (reply.size() > 3) {
        h.dxbVersion = 19;
        h.unitAddress = 5;
        h.hostAddress = 1;
        return true;
      }
    } else if (anyBytes) {
      // Unreadable bytes send the search to the next rate. Silence, or a valid answer of just
      // three bytes, goes on to the next probe.
      continue;
    }
    const uint8_t c[3] = {0x7B, 0xB0, 0x7D};
    if (!probe(c, reply, anyBytes, bracedC) && anyBytes) continue;
    uint8_t v = 0;
    // The first non-zero byte of positions 2 to 4 is the candidate version: 00 13 there gives 19.
    // After silence reply is empty, v stays 0 and the next rate is tried.
    for (size_t i = 2; i <= 4 && i < reply.size(); ++i)
      if (reply[i]) {
        v = reply[i];
        break;
      }
    if (!v) continue;
    const uint8_t d[5] = {0x7B, 0xB8, v, v, 0x7D};
    for (int i = 0; i < 3; ++i) {
      if (port_.Write(d, 5) != 5) continue;
      std::vector<uint8_t> buf(1024);
      int n = port_.Read(buf.data(), static_cast<unsigned>(buf.size()), false, true);
      buf.resize(static_cast<size_t>(std::max(n, 0)));
      h.dxbVersion = v;
      h.unitAddress = 5;
      h.hostAddress = 1;
      // Instruments that do not echo the version probe are still taken, with
      // the candidate version and the default address words.
      if (buf.empty()) return true;
      if (buf.size() == 5 && buf[2] == buf[3]) {
        h.dxbVersion = buf[2];
        return true;
      }
      // The long answer also carries both addresses, high byte first: 7B B8 00 05 00 01 13 13 7D
      // gives unit 5, host 1 and version 19.
      if (buf.size() == 9 && buf[6] == buf[7]) {
        h.dxbVersion = buf[6];
        h.unitAddress = uint32_t(buf[2]) << 8 | buf[3];
        h.hostAddress = uint32_t(buf[4]) << 8 | buf[5];
        return true;
      }
    }
  }
  return false;
}

int CDxbWrapper::QueryTextVersion(FwVersion& version) {
  const uint8_t q[4] = {0x5B, 0x24, 0x4C, 0x5D};
  for (int i = 0; i < 3; ++i) {
    if (port_.Write(q, 4) != 4) return 99;
    sleep_(50);
    std::vector<uint8_t> buf(1024);
    int n = port_.Read(buf.data(), 1024, false, true);
    // A short or malformed answer costs one try, while a failed write ends the query at once.
    // "[1MV2.05B  ]" has the required 12 bytes and gives {2, 5, 'B'}.
    if (n < 12) continue;
    buf.resize(static_cast<size_t>(n));
    if (buf[0] != '[' || buf[2] != 'M' || buf.back() != ']') continue;
    std::string text(buf.begin() + 3, buf.end() - 1);
    if (ParseFirmwareVersion(text, version)) return 0;
  }
  return 99;
}

int CDxbWrapper::QueryTextId(uint32_t& id, int tries) {
  const uint8_t q[4] = {0x5B, 0x24, 0x2A, 0x5D};
  for (int i = 0; i < tries; ++i) {
    if (port_.Write(q, 4) != 4) return 99;
    sleep_(1000);
    std::vector<uint8_t> buf(1024);
    int n = port_.Read(buf.data(), 1024, false, true);
    if (n < 5) continue;
    buf.resize(static_cast<size_t>(n));
    if (buf[0] != '[' || buf[2] != '+' || buf.back() != ']') continue;
    // The id is the single raw byte after the plus sign, not a printed number: "[1+A]" gives 65.
    id = buf[3];
    return 0;
  }
  return 99;
}

}  // namespace flashtool
