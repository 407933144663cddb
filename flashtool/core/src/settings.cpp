/*
 * Collects the settings of a run from a command-line text, a saved ini file and a relay
 * description. ParseCommandLine runs first and records which values were given; ReadConfig then
 * takes those from the switches and the others from the ini file or a default. The relay readers
 * build a tree in which a port may lead to a further relay, found through section names that grow
 * with the depth. WriteConfig loads the file again before changing its own keys, so other entries
 * are carried over.
 */
#include "flashtool/settings.h"

#include <cstdio>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;

namespace flashtool {

namespace {

// _wtoi: blanks, then digits; no sign is ever reached since a '-' ends the
// value. Saturates instead of wrapping so that a huge number stays invalid.
long long leadingNumber(std::string_view v) {
  size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  long long n = 0;
  // The cap is applied after each digit, so the next n * 10 + 9 stays near 1.1e13 and cannot
  // overflow. Text without leading digits gives 0.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = std::min<long long>(n * 10 + (v[i] - '0'), 1LL << 40);
  return n;
}

}  // namespace

// A switch is '-', one letter and a value that runs to the next '-'. In "-c5 -h2 -n" the value of
// c is "5 ", that of h is "2 ", and n takes none. Fields whose switch is absent keep what the
// caller put there.
void ParseCommandLine(std::string_view text, Switches& s) {
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '-') {
      ++i;
      continue;
    }
    ++i;
    if (i >= text.size()) break;
    const char letter = text[i];
    ++i;
    if (letter == 'p') {
      s.showDetails = true;
      continue;
    }
    if (letter == 'n') {
      s.keepInfoAreas = false;
      continue;
    }
    if (letter != 'c' && letter != 'h' && letter != 'r' && letter != 's' && letter != 't' && letter != 'u') continue;
    size_t end = text.find('-', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view value = text.substr(i, end - i);
    const long long n = leadingNumber(value);
    switch (letter) {
      case 'c':
        s.comPortFree = false;
        // A number outside 1..255 names no port; cutting it to a byte would
        // open some other port.
        s.comPortInvalid = n < 1 || n > 255;
        s.comPort = s.comPortInvalid ? 0 : static_cast<int>(n);
        break;
      case 'h':
        s.hostIdFree = false;
        s.hostId = static_cast<uint16_t>(n);
        break;
      case 'u':
        s.unitIdFree = false;
        s.unitId = static_cast<uint16_t>(n);
        break;
      case 'r':
        s.relayIdFree = false;
        s.relayId = static_cast<uint16_t>(n);
        break;
      case 's':
        s.deviceNumberFree = false;
        s.deviceNumber = static_cast<uint16_t>(n);
        break;
      // The list is cut from the whole remaining text because a level may be -1, whose '-' would
      // end an ordinary value. For "-t1,-1,2" the levels become 1, -1, 2 and -1. The outer loop
      // then meets "-1" again and skips it, as '1' is no switch letter.
      case 't': {
        s.targetsFree = false;
        s.targets.clear();
        for (int l = 1; l <= 4; ++l) s.targets[l] = -1;
        // The list runs to the end of the text; only the first four levels
        // mean anything.
        std::string_view rest = text.substr(i);
        int level = 1;
        size_t p = 0;
        while (p <= rest.size() && level <= 4) {
          size_t comma = rest.find(',', p);
          if (comma == std::string_view::npos) comma = rest.size();
          std::string_view piece = rest.substr(p, comma - p);
          p = comma + 1;
          // A blank piece uses up no level: "1,,3" sets level 1 to 1 and level 2 to 3.
          if (piece.find_first_not_of(" \t") == std::string_view::npos) {
            if (comma == rest.size()) break;
            continue;
          }
          std::string ps(piece);
          int v = 0;
          if (std::sscanf(ps.c_str(), "%d", &v) != 1) v = 0;
          s.targets[level++] = v;
          if (comma == rest.size()) break;
        }
        break;
      }
    }
    i = end;
  }
}

namespace {

std::string cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// Needs section and portCount set beforehand. Port i is stored at index i - 1.
void readUnits(const velmora::IniFile& ini, RelayRecord& r) {
  r.units.assign(static_cast<size_t>(r.portCount), RelayUnit{});
  for (int i = 1; i <= r.portCount; ++i) {
    char def[16];
    std::snprintf(def, sizeof def, "Unit%02d", i);
    RelayUnit& u = r.units[static_cast<size_t>(i - 1)];
    const std::string k = "Unit" + std::to_string(i);
    u.name = cut(ini.getString(r.section, k + "_Name", def), 19);
    // A missing key gives -1, stored as 0xFF. Its top bit is what RelayUnitPort looks at.
    u.uart = static_cast<uint8_t>(ini.getInt(r.section, k + "_Uart", -1));
    u.appBaud = ini.getInt(r.section, k + "_AppBaud", 0);
  }
}

int clampPorts(int n) { return std::clamp(n, 0, kMaxRelayPorts); }

// Port 2 of "Relay1" is described in "Relay1_2", and port 3 of that in "Relay1_2_3". The parent's
// units must be read already, as the child takes its name from them. The depth limit ends the
// recursion.
void readSubRelays(const velmora::IniFile& ini, RelayRecord& parent, int depth) {
  if (depth >= kMaxRelayDepth) return;
  for (int i = 1; i <= parent.portCount; ++i) {
    const std::string sec = parent.section + "_" + std::to_string(i);
    int total = clampPorts(ini.getInt(sec, "TotalPort", 0));
    if (total <= 0) continue;
    // Sized once for all ports, so index i - 1 always belongs to port i and the reference c stays
    // valid during the recursion. Ports without a sub-relay keep an empty record.
    if (parent.subRelays.empty()) parent.subRelays.resize(static_cast<size_t>(parent.portCount));
    RelayRecord& c = parent.subRelays[static_cast<size_t>(i - 1)];
    c.portCount = total;
    c.section = sec;
    c.name = parent.units[static_cast<size_t>(i - 1)].name;
    int type = ini.getInt(sec, "RelayType", 5);
    // Type 5, which is also the default, means "the same as the parent".
    c.relayType = type == 5 ? parent.relayType : type;
    c.baud = ini.getInt(sec, "Baudrate", 9600);
    c.openDelay = ini.getInt(sec, "OpenDelay", 0);
    c.transDelay = ini.getInt(sec, "TransDelay", 0);
    c.dxbVersion = ini.getInt(sec, "DXB_VER", 0);
    readUnits(ini, c);
    readSubRelays(ini, c, depth + 1);
  }
}

}  // namespace

RelayMap ReadRelayText(std::string_view text) {
  RelayMap out;
  auto ini = velmora::IniFile::parse(text);
  int amount = std::clamp(ini.getInt("Summary", "RelayAmount", 0), 0, kMaxRelays);
  for (int k = 1; k <= amount; ++k) {
    RelayRecord r;
    r.section = "Relay" + std::to_string(k);
    r.name = cut(ini.getString(r.section, "Name", "No name"), 63);
    r.relayType = ini.getInt(r.section, "RelayType", 0);
    // Type 0 has exactly one port, whatever TotalPort says.
    if (r.relayType != 0) {
      r.portCount = clampPorts(ini.getInt(r.section, "TotalPort", 1));
      r.dxbVersion = ini.getInt(r.section, "DXB_VER", 0);
    } else {
      r.portCount = 1;
    }
    readUnits(ini, r);
    r.baud = ini.getInt(r.section, "Baudrate", 9600);
    r.openDelay = ini.getInt(r.section, "OpenDelay", 0);
    r.transDelay = ini.getInt(r.section, "TransDelay", 0);
    readSubRelays(ini, r, 1);
    out[k] = std::move(r);
  }
  return out;
}

RelayMap ReadRelayFile(const fs::path& relayFile) {
  auto r = velmora::readWholeFile(relayFile, 4u * 1024 * 1024);
  // A file that cannot be read gives an empty map, the same as one that lists no relays.
  if (r.status != velmora::FileReadStatus::Ok) return {};
  return ReadRelayText(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()));
}

// Port 3 with no _Uart key holds 0xFF and so answers 0x83; with _Uart=2 it answers 2. A number
// outside the list is also given as 0x80 + n, and a relay without units answers 1.
uint8_t RelayUnitPort(const RelayRecord& r, int n) {
  if (r.units.empty()) return 1;
  if (n < 1 || n > static_cast<int>(r.units.size())) return static_cast<uint8_t>(0x80 + n);
  uint8_t uart = r.units[static_cast<size_t>(n - 1)].uart;
  if (uart & 0x80) return static_cast<uint8_t>(0x80 + n);
  return uart;
}

int FindRelayByName(const RelayMap& relays, std::string_view name) {
  for (auto& [k, r] : relays)
    if (r.name == name) return k;
  // 0 can mean "not found" because ReadRelayText numbers relays from 1.
  return 0;
}

fs::path ConfigIniPath() {
  if (auto common = velmora::ensureCommonDataFolder()) {
    fs::path dir = *common / "flashtool";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // An error is forgiven if the folder is there all the same. Otherwise the program's own folder
    // is used.
    if (!ec || fs::is_directory(dir)) return dir / "config.ini";
  }
  return velmora::programFolder() / "config.ini";
}

void ReadConfig(const fs::path& path, const Switches& sw, Settings& out) {
  auto loaded = velmora::IniFile::load(path);
  // A file that fails to load counts as an empty one, so the defaults below apply.
  velmora::IniFile ini = loaded ? *loaded : velmora::IniFile{};
  const char* b = "Basic Information";
  out.comPort = sw.comPortFree ? ini.getInt(b, "COM Port", 1) : sw.comPort;
  out.useRelay = ini.getInt(b, "Use Relay", 0) != 0;
  out.hostId = sw.hostIdFree ? static_cast<uint16_t>(ini.getInt(b, "Host ID", 1)) : sw.hostId;
  out.unitId = sw.unitIdFree ? static_cast<uint16_t>(ini.getInt(b, "Unit ID", 1)) : sw.unitId;
  out.relayId = sw.relayIdFree ? static_cast<uint16_t>(ini.getInt(b, "Relay ID", 1)) : sw.relayId;
  out.targets.clear();
  if (sw.targetsFree) {
    for (int l = 1; l <= 4; ++l) out.targets[l] = ini.getInt("Summary", "PrevRelay" + std::to_string(l), -1);
  } else {
    out.targets = sw.targets;
  }
  out.certificate = ini.getString("Security", "Certificate", "package_cert.pem");
}

bool WriteConfig(const fs::path& path, const Settings& s) {
  auto loaded = velmora::IniFile::load(path);
  velmora::IniFile ini = loaded ? *loaded : velmora::IniFile{};
  const char* b = "Basic Information";
  ini.set(b, "COM Port", std::to_string(s.comPort));
  ini.set(b, "Host ID", std::to_string(s.hostId));
  ini.set(b, "Unit ID", std::to_string(s.unitId));
  ini.set(b, "Relay ID", std::to_string(s.relayId));
  ini.set(b, "Use Relay", s.useRelay ? "1" : "0");
  // Without a relay the stored PrevRelay values are left alone, so an earlier choice survives.
  if (s.useRelay)
    for (int l = 1; l <= 4; ++l) {
      auto it = s.targets.find(l);
      ini.set("Summary", "PrevRelay" + std::to_string(l), std::to_string(it == s.targets.end() ? 0 : it->second));
    }
  std::error_code ec;
  // The error is not looked at here, as the write that follows reports the failure.
  fs::create_directories(path.parent_path(), ec);
  return velmora::writeFileAtomically(path, ini.serialize());
}

fs::path CertificatePath(const Settings& s, const fs::path& programFolder) {
  fs::path p = s.certificate.empty() ? fs::path("package_cert.pem") : fs::path(s.certificate);
  return p.is_absolute() ? p : programFolder / p;
}

}  // namespace flashtool
