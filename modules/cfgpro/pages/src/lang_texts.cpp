/*
 * Loads the sections of an ini file that belong to one language and answers text lookups by
 * section and key. The constructor does the parsing once: it keeps sections whose name starts with
 * the language's prefix, folds names and keys to lower case, and indexes numeric keys a second
 * time by int. FindSection gives a pointer that serves many Get calls without building the section
 * name again. A missing file, section or key gives no value, and Read then falls back to its
 * default text.
 */
#include "cfgpro/lang_texts.h"

#include <cstdint>

#include "modkit/lang_text.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace cfgpro {

namespace {
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

LangTexts::LangTexts(const std::filesystem::path& file, int languageIndex) : path_(file), language_(languageIndex) {
  auto ini = velmora::IniFile::load(file);
  if (!ini) return;
  const std::string prefix = Lower(modkit::LanguagePrefix(languageIndex));
  for (const std::string& section : ini->sections()) {
    const std::string name = Lower(TrimView(section));
    if (name.rfind(prefix, 0) != 0) continue;
    Section& texts = sections_[name];
    // Of keys that are equal once trimmed and lowercased, the first one counts.
    for (auto& [key, value] : ini->entries(section)) texts.byName.try_emplace(Lower(TrimView(key)), std::move(value));
    // byNumber points at values held in byName, so it is filled after the section's entries are
    // in.
    for (const auto& [key, value] : texts.byName) {
      // Only the text "%d" prints for a number: no sign, no leading zero.
      if (key.empty() || key.size() > 10 || (key[0] == '0' && key.size() > 1)) continue;
      bool digits = true;
      for (char c : key) digits = digits && c >= '0' && c <= '9';
      if (!digits) continue;
      // At most ten digits get here, which long long holds; 9999999999 is parsed and then dropped
      // by the INT32_MAX test.
      const long long v = std::stoll(key);
      if (v <= INT32_MAX) texts.byNumber.emplace(static_cast<int>(v), &value);
    }
  }
}

const LangTexts::Section* LangTexts::FindSection(std::string_view section) const {
  auto it = sections_.find(Lower(TrimView(modkit::LanguageSection(language_, section))));
  return it == sections_.end() ? nullptr : &it->second;
}

std::optional<std::string> LangTexts::Get(const Section* section, std::string_view key, size_t bufferSize) {
  if (!section) return std::nullopt;
  key = TrimView(key);
  bool lower = true;
  for (char c : key) lower = lower && !(c >= 'A' && c <= 'Z');
  // Keys are mostly control ids: looked up as they are, without a copy.
  auto it = lower ? section->byName.find(key) : section->byName.find(Lower(key));
  if (it == section->byName.end()) return std::nullopt;
  return velmora::cutToUtf16Units(it->second, bufferSize);
}

std::optional<std::string> LangTexts::Get(const Section* section, int key, size_t bufferSize) {
  if (!section) return std::nullopt;
  // A key with a minus sign never enters byNumber, so -5 is looked up as the text "-5".
  if (key < 0) return Get(section, std::to_string(key), bufferSize);
  auto it = section->byNumber.find(key);
  if (it == section->byNumber.end()) return std::nullopt;
  // No character takes more UTF-16 units than UTF-8 bytes: a short text
  // fits without being decoded.
  if (it->second->size() < bufferSize) return *it->second;
  return velmora::cutToUtf16Units(*it->second, bufferSize);
}

std::optional<std::string> LangTexts::Get(std::string_view section, std::string_view key, size_t bufferSize) const {
  return Get(FindSection(section), key, bufferSize);
}
std::string LangTexts::Read(std::string_view section, std::string_view key, std::string_view defaultText,
                            size_t bufferSize) const {
  auto v = Get(section, key, bufferSize);
  // The default is cut to the same size as a text that was found.
  return v ? *v : velmora::cutToUtf16Units(defaultText, bufferSize);
}

}  // namespace cfgpro
