/*
 * Reads and writes the texts of a language file, keeping a separate set of sections for each
 * language. Both directions build the section name with LanguageSection, so a text is looked for
 * where it was written.
 */
#include "modkit/lang_text.h"

#include "platform/ini_file.h"

namespace modkit {

namespace {
constexpr size_t kSectionMax = 39;
}

std::string LanguagePrefix(int languageIndex) { return languageIndex == 1 ? "schinese_" : "english_"; }

// The limit of 39 characters includes the prefix, which leaves 30 for the section after
// "schinese_" and 31 after "english_". Names that differ only beyond that share one section.
std::string LanguageSection(int languageIndex, std::string_view section) {
  std::string s = LanguagePrefix(languageIndex);
  s.append(section);
  if (s.size() > kSectionMax) s.resize(kSectionMax);
  return s;
}

std::string ReadLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                           std::string_view key, std::string_view defaultText, size_t bufferSize) {
  return velmora::ini::getString(langFile, LanguageSection(languageIndex, section), key, defaultText, bufferSize);
}

// False means the text came back empty; out is overwritten either way.
bool ReadLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                    std::string_view key, std::string_view defaultText, size_t bufferSize, std::string& out) {
  out = ReadLangString(langFile, languageIndex, section, key, defaultText, bufferSize);
  return !out.empty();
}

bool WriteLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                     std::string_view key, std::string_view value) {
  return velmora::ini::writeString(langFile, LanguageSection(languageIndex, section), key, value);
}

}  // namespace modkit
