/*
 * Parses a whole INI file into nested maps and answers lookups from them. Names are trimmed and
 * lowercased on loading and lowercased again on lookup, so both sides must keep using the same
 * helper.
 */
#include "ini_lite.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

namespace hostcore::detail {
namespace {
// The unsigned char parameter matters: tolower is undefined for negative char values.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
}  // namespace

IniLite IniLite::load(const std::filesystem::path& file) {
  IniLite ini;
  std::ifstream in(file, std::ios::binary);
  if (!in) return ini;
  std::string line, section;
  bool first = true;
  while (std::getline(in, line)) {
    // Strips a UTF-8 byte order mark, which would otherwise stick to the first section or key
    // name.
    if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[') {
      size_t close = t.find(']');
      // For "[abc]" close is 4, so 3 characters are taken; without a closing bracket the rest of
      // the line is the name.
      section = lower(trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = lower(trim(t.substr(0, eq)));
    auto& sec = ini.values_[section];
    // Keeps the first value of a repeated key, also when its section is reopened later.
    if (!sec.count(key)) sec[key] = trim(t.substr(eq + 1));
  }
  return ini;
}

std::optional<std::string> IniLite::get(const std::string& section, const std::string& key) const {
  auto s = values_.find(lower(section));
  if (s == values_.end()) return std::nullopt;
  auto k = s->second.find(lower(key));
  if (k == s->second.end()) return std::nullopt;
  return k->second;
}

long IniLite::getInt(const std::string& section, const std::string& key, long def) const {
  auto v = get(section, key);
  if (!v) return def;
  // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Text that is no number gives 0, not def.
  return std::strtol(v->c_str(), nullptr, 0);
}

std::string IniLite::getString(const std::string& section, const std::string& key, const std::string& def) const {
  auto v = get(section, key);
  return v ? *v : def;
}

}  // namespace hostcore::detail
