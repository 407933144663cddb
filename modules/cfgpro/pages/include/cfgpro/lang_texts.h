#pragma once
// The module's language file, parsed once and looked up by section and key
// under the language prefix ("english_", "schinese_"). A missing file reads
// as an empty one: every lookup then gives the compiled-in default.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cfgpro {

class LangTexts {
public:
  LangTexts() = default;
  LangTexts(const std::filesystem::path& file, int languageIndex);

  int languageIndex() const { return language_; }
  const std::filesystem::path& path() const { return path_; }
  // The text of the key, cut to bufferSize - 1 UTF-16 units; nullopt when absent.
  std::optional<std::string> Get(std::string_view section, std::string_view key, size_t bufferSize = 1024) const;
  std::string Read(std::string_view section, std::string_view key, std::string_view defaultText,
                   size_t bufferSize = 1024) const;
  bool HasKey(std::string_view section, std::string_view key) const { return Get(section, key).has_value(); }

private:
  std::filesystem::path path_;
  int language_ = 0;
  static std::string IndexKey(std::string_view section, std::string_view key);
  std::unordered_map<std::string, std::string> index_;  // lower-case section "\n" key -> value
};

}  // namespace cfgpro
