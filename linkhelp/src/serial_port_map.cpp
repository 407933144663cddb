/*
 * Merges two sources of serial devices into one list of numbered ports: the "serial_ports" section
 * of an ini file and the tty class directory of sysfs. ports() puts the entries of mapped() in
 * first with the numbers they ask for, then fits the devices of enumerated() around them. pathOf()
 * and the labels built on it go through ports(). Nothing is cached, so a lookup reads both sources
 * again and a device plugged in meanwhile shows up.
 */
#include "linkhelp/serial_port_map.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <tuple>

#include "platform/folders.h"
#include "platform/ini_file.h"

namespace fs = std::filesystem;

namespace linkhelp {

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// "ttyUSB3" -> (kind 1, 3); nullopt for names we do not list.
std::optional<std::pair<int, unsigned>> ttyKind(const std::string& name) {
  static const char* const prefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
  for (int k = 0; k < 3; ++k) {
    std::string_view p = prefixes[k];
    // The name must be longer than the prefix, so a bare "ttyS" never reaches the number
    // conversion with no digits.
    if (name.size() > p.size() && name.compare(0, p.size(), p) == 0) {
      std::string_view digits = std::string_view(name).substr(p.size());
      // At most six digits are let through, which keeps stoul within range.
      if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      return std::make_pair(k, static_cast<unsigned>(std::stoul(std::string(digits))));
    }
  }
  return std::nullopt;
}

// Resolves symbolic links, so that a mapping through a link and the plain device name compare
// equal. On an error the path is used as written.
std::string canonical(const std::string& path) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(path, ec);
  return ec ? path : c.string();
}

}  // namespace

SerialPortMap::Sources SerialPortMap::systemSources() {
  Sources s;
  s.configIni = velmora::suiteDataFolder() / velmora::kHostSettingsFileName;
  return s;
}

SerialPortMap::SerialPortMap(Sources sources) : sources_(std::move(sources)) {}

std::vector<SerialPortEntry> SerialPortMap::mapped() const {
  if (sources_.configIni.empty()) return {};
  auto ini = velmora::IniFile::load(sources_.configIni);
  if (!ini) return {};
  std::map<uint32_t, std::string> byNumber;
  for (const std::string& key : ini->keys("serial_ports")) {
    // "com" plus one to three digits, in either case; the length limit also keeps stoul below from
    // overflowing.
    if (key.size() < 4 || key.size() > 6 || lower(key.substr(0, 3)) != "com") continue;
    std::string digits = key.substr(3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    unsigned long n = std::stoul(digits);
    std::string value = ini->getString("serial_ports", key, "");
    // Only absolute paths: a relative one would depend on the working folder.
    if (n < 1 || n > 255 || value.empty() || value[0] != '/') continue;
    byNumber.try_emplace(static_cast<uint32_t>(n), value);  // "COM7" before "COM07" in the file wins
  }
  std::vector<SerialPortEntry> out;
  for (auto& [n, p] : byNumber) out.push_back({n, p});
  return out;
}

std::vector<std::string> SerialPortMap::enumerated() const {
  std::vector<std::tuple<int, unsigned, std::string>> found;
  std::error_code ec;
  // An error ends the walk quietly, and what was found up to then is still returned.
  for (fs::directory_iterator it(sources_.sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto kind = ttyKind(name);
    if (!kind) continue;
    std::error_code e2;
    fs::path device = it->path() / "device";
    if (!fs::exists(device, e2)) continue;
    // Built-in 8250 slots with no chip behind them hang off the platform bus.
    if (kind->first == 0) {
      fs::path subsystem = fs::weakly_canonical(device / "subsystem", e2);
      if (!e2 && subsystem.filename() == "platform") continue;
    }
    found.emplace_back(kind->first, kind->second, (sources_.devDir / name).string());
  }
  // Sorts by kind, then by number as a number: ttyS ports come before ttyUSB ones, and ttyUSB2
  // before ttyUSB10.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::get<2>(f));
  return out;
}

std::vector<SerialPortEntry> SerialPortMap::ports() const {
  std::vector<SerialPortEntry> out = mapped();
  std::set<std::string> taken;
  std::set<uint32_t> used;
  for (auto& e : out) {
    taken.insert(canonical(e.path));
    used.insert(e.number);
  }
  // The system's ports are numbered by their place among all of them, mapped
  // or not, so mapping one never moves the number of another. A port whose
  // number a mapping took gets the lowest number left over.
  const std::vector<std::string> system = enumerated();
  std::vector<std::string> displaced;
  for (size_t i = 0; i < system.size(); ++i) {
    // A mapped device is left out here, but it still uses up its place i, which keeps the later
    // numbers still.
    if (taken.count(canonical(system[i]))) continue;
    uint32_t number = static_cast<uint32_t>(i + 1);
    if (number > 255 || used.count(number)) {
      displaced.push_back(system[i]);
      continue;
    }
    used.insert(number);
    out.push_back({number, system[i]});
  }
  // The search starts behind the last place. With ttyS0, ttyUSB0 and ttyUSB1 present and COM2
  // mapped to ttyUSB1, ttyS0 gets 1, ttyUSB0 finds 2 taken and moves to 4, and 3, the place of
  // ttyUSB1, stays unused.
  uint32_t next = static_cast<uint32_t>(system.size() + 1);
  for (auto& path : displaced) {
    while (next <= 255 && used.count(next)) ++next;
    // Numbers end at 255; displaced ports that find none left are dropped from the list.
    if (next > 255) break;
    used.insert(next);
    out.push_back({next, path});
  }
  // Displaced ports were appended last and mapped ones first, so the order by number has to be
  // made here.
  std::sort(out.begin(), out.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.number < b.number; });
  return out;
}

std::optional<std::string> SerialPortMap::pathOf(uint32_t number) const {
  for (auto& e : ports())
    if (e.number == number) return e.path;
  return std::nullopt;
}

std::string SerialPortLabel(uint32_t number, const std::string& path) {
  std::string label = "COM" + std::to_string(number);
  return path.empty() ? label : label + " - " + path;
}

std::string SerialPortLabel(uint32_t number, const SerialPortMap& map) {
  return SerialPortLabel(number, map.pathOf(number).value_or(std::string()));
}

// A missing path is answered before err is looked at, so err matters only when a path was found
// and opening it failed.
std::string SerialOpenProblem(uint32_t number, const std::optional<std::string>& path, int err) {
  std::string label = SerialPortLabel(number, path.value_or(std::string()));
  if (!path) return label + ": no such device (no serial device has this number)";
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return label + ": no such device";
    case EACCES:
    case EPERM: return label + ": permission denied; the user must be in the \"dialout\" group";
    case EBUSY: return label + ": busy; another program is using the port";
    default: return label + ": " + std::strerror(err);
  }
}

}  // namespace linkhelp
