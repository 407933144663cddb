#pragma once
// The programmer's sender of the instrument packet protocol over its own
// serial port, and the raw exchanges beside it: protocol probes, the relay
// escape and the bracketed text queries.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "flashtool/serial_port.h"

namespace flashtool {

struct LinkHeader {
  uint32_t dxbVersion = 0;
  uint32_t unitAddress = 0;
  uint32_t hostAddress = 0;
  uint32_t port = 1;
  uint32_t baud = 0;
  uint32_t relayType = 255;
  uint32_t openDelayMs = 0;
  std::string name;
};

struct UnitEntry {
  std::map<int, int> path;  // position -> path element
  uint32_t id = 0;
  std::string text;
};

// {major, minor, suffix}; the suffix is ' ' when absent.
using FwVersion = std::array<uint8_t, 3>;
// "%c%d.%02d%c" as the instruments print their version.
bool ParseFirmwareVersion(std::string_view text, FwVersion& out);

// One unit of a 0x4085 reply in the layout of its revision: 0 and the unit
// (kept = the unit has a text), or 99 for a reply too short.
int ParseUnitReply(uint8_t revision, std::span<const uint8_t> data, UnitEntry& unit, bool& kept);
// A probe reply "{" ... "}" of at least minimum bytes.
bool ValidProbeReply(std::span<const uint8_t> reply, size_t minimum, uint8_t second = 0);

inline constexpr std::array<uint8_t, 6> kRelayEscape = {0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23};
inline constexpr std::array<int, 12> kRelayBaudTable = {2400,  4800,  9600,  14400, 19200,  28800,
                                                        38400, 50000, 57600, 76800, 100000, 115200};
// Units asked of a relay at most; a larger count is cut.
constexpr int kMaxUnits = 32;

class CDxbWrapper {
public:
  CDxbWrapper(CSerialPort& port, Sleeper sleeper) : port_(port), sleep_(std::move(sleeper)) {}

  // 0 success, 99 failure.
  int SetMode(const LinkHeader& h, uint8_t mode);
  int ReadInstrumentId(const LinkHeader& h, uint32_t& id, int tries);
  int ReadFirmwareVersion(const LinkHeader& h, FwVersion& version);
  int ReadUnitList(const LinkHeader& h, std::vector<UnitEntry>& units);
  int EnterBootLoader(const LinkHeader& h);
  int RelaySelectDevice(const LinkHeader& h, uint8_t n);
  int RelaySetUartBaud(const LinkHeader& h, uint8_t port, int baud);
  int RelaySetLinkMode(const LinkHeader& h, uint8_t mode);
  int RelayFirmwareMode(const LinkHeader& h, uint8_t a, uint8_t b);

  // 0, 15, 18 or 19.
  int SetupRelayLevel(const LinkHeader& h, int baud, bool sendEscape);
  bool DetectProtocol(LinkHeader& h, int comPort, bool sendEscape);
  int SendRelayEscape();
  int QueryTextVersion(FwVersion& version);
  int QueryTextId(uint32_t& id, int tries);

  // One framed exchange; reply data stay valid until the next exchange.
  bool SendAndRecv(uint32_t commandWord, std::span<const uint8_t> payload, uint32_t& replyCode,
                   std::span<const uint8_t>& data, int tries);
  uint8_t GetCommandRevision(uint16_t command);
  void ClearRevisionCache() { revisions_.clear(); }
  uint8_t LastReplyRevision() const { return replyRevision_; }
  uint32_t LastReplyCodeWord() const { return lastCodeWord_; }
  const std::map<uint16_t, uint8_t>& RevisionCache() const { return revisions_; }

  static int BaudIndex(int baud);

private:
  bool command(const LinkHeader& h, uint16_t command, std::span<const uint8_t> payload,
               std::span<const uint8_t>& data, int tries = 3);
  void drain();
  int probe(std::span<const uint8_t> request, std::vector<uint8_t>& reply, bool& anyBytes,
            bool (*valid)(const std::vector<uint8_t>&));

  CSerialPort& port_;
  Sleeper sleep_;
  LinkHeader header_;
  std::vector<uint8_t> reply_;
  uint8_t replyRevision_ = 0;
  uint32_t lastCodeWord_ = 0;
  std::map<uint16_t, uint8_t> revisions_;
};

}  // namespace flashtool
