#pragma once
// The fleet server's shared settings store: INI-like sections of text values,
// kept as a serialised IniConfig message behind a 1024-byte header with MD5
// digests, enciphered with AES-256 whose key is built from the two key tables.
// The fleet server reads and writes the same files, so the layout is fixed,
// and a newer server may keep fields there that we do not know: the record
// holds the generated message, which carries them through to the next save.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostcore/aes_util.h"
#include "hostcore/security_settings.h"
#include "schemas/iniconfig.pb.h"

namespace hostcore {

constexpr char INI_STORE_HEADER_TEXT[] = "VELMORA WATCH INI FILE - PLEASE DONOT MODIFY THIS FILE.";

// A copy of one section's known content, in stored order.
struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> items;
};

namespace NS_IniConfig {

struct IniFileHeader {
  std::array<uint8_t, 1024> image{};
  message::iniconfig::IniConfig config;
};

class CIniConfig {
public:
  // shadowFolder: where shadow copies live; empty disables them.
  CIniConfig(const CAesUtil& aes, const SecuritySettings& settings, std::filesystem::path shadowFolder);

  // The process-wide store (shadows under the common data folder).
  static CIniConfig& GetInstance();

  bool GetValue(const std::string& file, const std::string& section, const std::string& key, std::string& value);
  bool SetValue(const std::string& file, const std::string& section, const std::string& key,
                const std::string& value, bool save);
  bool DeleteKey(const std::string& file, const std::string& section, const std::string& key);
  bool DeleteSection(const std::string& file, const std::string& section);
  bool GetSectionItems(const std::string& file, const std::string& section,
                       std::vector<std::pair<std::string, std::string>>& items);
  bool GetAllSections(const std::string& file, std::vector<IniSection>& sections);

  std::optional<std::filesystem::path> GetShadowPath(const std::string& file) const;
  static std::array<uint8_t, 16> ComputeHeaderDigest(const std::array<uint8_t, 1024>& image);

  // Exposed for tests: load and save one file into or from a record.
  bool Load(const std::string& file, IniFileHeader& record) const;
  bool Save(const std::string& file, IniFileHeader& record) const;
  void setSaveRetryPause(std::chrono::milliseconds p) { retryPause_ = p; }

private:
  IniFileHeader* FindOrLoad(const std::string& file);
  void LoadFromShadow(const std::string& file, IniFileHeader& record) const;
  bool RefreshShadow(const std::string& file) const;
  bool ShadowFolderIsPrivate() const;

  const CAesUtil& aes_;
  SecuritySettings settings_;
  std::filesystem::path shadowFolder_;
  std::mutex lock_;
  std::map<std::string, IniFileHeader> files_;
  std::chrono::milliseconds retryPause_{100};
};

}  // namespace NS_IniConfig

bool IniConfig_GetString(const std::string& file, const std::string& section, const std::string& key,
                         std::string& value, const std::string& def);
bool IniConfig_GetInt(const std::string& file, const std::string& section, const std::string& key, int& number,
                      int def);
bool IniConfig_SetString(const std::string& file, const std::string& section, const std::string& key,
                         const std::string& value, bool save);
bool IniConfig_SetInt(const std::string& file, const std::string& section, const std::string& key, int number,
                      bool save);
// Same operations on a given store (tests and callers with their own store).
bool IniConfig_GetString(NS_IniConfig::CIniConfig& store, const std::string& file, const std::string& section,
                         const std::string& key, std::string& value, const std::string& def);
bool IniConfig_GetInt(NS_IniConfig::CIniConfig& store, const std::string& file, const std::string& section,
                      const std::string& key, int& number, int def);

}  // namespace hostcore
