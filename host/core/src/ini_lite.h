#pragma once
// A read-only look into INI-style settings files for the few values the core
// needs before the host's settings layer is up: case-insensitive sections and
// keys, first match wins, a missing file or key gives nullopt.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace hostcore::detail {

class IniLite {
public:
  static IniLite load(const std::filesystem::path& file);
  std::optional<std::string> get(const std::string& section, const std::string& key) const;
  long getInt(const std::string& section, const std::string& key, long def) const;
  std::string getString(const std::string& section, const std::string& key, const std::string& def) const;

private:
  std::map<std::string, std::map<std::string, std::string>> values_;
};

}  // namespace hostcore::detail
