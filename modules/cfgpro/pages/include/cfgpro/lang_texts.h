#pragma once
// The module's language file, parsed once and looked up by section and key
// under the language prefix ("english_", "schinese_"). A missing file reads
// as an empty one: every lookup then gives the compiled-in default.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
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

  // One section's texts by lower-case key, for callers that look up many
  // keys of the same section; null when the file has no such section.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Section {
    std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> byName;
    // Keys that are plain decimal numbers (control and page ids), by value.
    std::unordered_map<int, const std::string*> byNumber;
  };
  const Section* FindSection(std::string_view section) const;
  static std::optional<std::string> Get(const Section* section, std::string_view key, size_t bufferSize = 1024);
  // The text of the key "%d" of the number.
  static std::optional<std::string> Get(const Section* section, int key, size_t bufferSize = 1024);

private:
  std::filesystem::path path_;
  int language_ = 0;
  std::unordered_map<std::string, Section> sections_;  // by lower-case full section name
};

}  // namespace cfgpro
