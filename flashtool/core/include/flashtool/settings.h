#pragma once
// The command line, config.ini and the relay table relay.bin.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace flashtool {

// What the command line gave. Each value switch clears its not-given flag;
// the dialog locks the matching control and skips the saved setting.
struct Switches {
  int comPort = 1;
  uint16_t hostId = 1, unitId = 1, relayId = 1;
  uint16_t deviceNumber = 0xFFFF;
  std::map<int, int> targets;  // level 1..4 -> 1-based selection, -1 none
  bool showDetails = false;
  bool keepInfoAreas = true;
  bool comPortFree = true, hostIdFree = true, unitIdFree = true, relayIdFree = true, targetsFree = true,
       deviceNumberFree = true;
  // "-c" with a number no COM port can have: the run fails to open it.
  bool comPortInvalid = false;
};

// Scans the program's arguments joined with blanks. Only lower-case letters
// are switches; values run to the next '-'.
void ParseCommandLine(std::string_view text, Switches& s);

struct RelayUnit {
  std::string name;     // at most 19 characters
  uint8_t uart = 0xFF;  // 0xFF: not configured
  int32_t appBaud = 0;
};

struct RelayRecord {
  std::string name, section;
  int relayType = 0, portCount = 0, baud = 0, openDelay = 0, transDelay = 0, dxbVersion = 0;
  std::vector<RelayUnit> units;
  // One per port, or empty when no port carries a sub-relay; a port without
  // one holds a record of no ports.
  std::vector<RelayRecord> subRelays;
};

// Limits on what relay.bin may describe: ports per relay and depth of
// sub-relays (the dialog shows four levels).
constexpr int kMaxRelayPorts = 255;
constexpr int kMaxRelayDepth = 4;
constexpr int kMaxRelays = 255;

using RelayMap = std::map<int, RelayRecord>;
RelayMap ReadRelayFile(const std::filesystem::path& relayFile);
RelayMap ReadRelayText(std::string_view text);
// The port of unit n of a relay: its UART byte, else 0x80 + n; 1 for a
// relay without units.
uint8_t RelayUnitPort(const RelayRecord& r, int n);
int FindRelayByName(const RelayMap& relays, std::string_view name);

struct Settings {
  int comPort = 1;
  bool useRelay = false;
  uint16_t hostId = 1, unitId = 1, relayId = 1;
  std::map<int, int> targets;
  std::string certificate;  // PEM certificate that verifies packages
};

// <common data folder>/flashtool/config.ini, or the program folder's when
// the data folder cannot be made.
std::filesystem::path ConfigIniPath();
// Reads the file; switches that were given keep their values.
void ReadConfig(const std::filesystem::path& path, const Switches& sw, Settings& out);
bool WriteConfig(const std::filesystem::path& path, const Settings& s);
// The certificate setting resolved: a relative name lies beside the program.
std::filesystem::path CertificatePath(const Settings& s, const std::filesystem::path& programFolder);

}  // namespace flashtool
