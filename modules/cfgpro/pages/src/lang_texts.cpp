#include "cfgpro/lang_texts.h"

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
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string LangTexts::IndexKey(std::string_view section, std::string_view key) {
  return Lower(Trim(section)) + "\n" + Lower(Trim(key));
}

LangTexts::LangTexts(const std::filesystem::path& file, int languageIndex) : path_(file), language_(languageIndex) {
  auto ini = velmora::IniFile::load(file);
  if (!ini) return;
  const std::string prefix = Lower(modkit::LanguagePrefix(languageIndex));
  for (const std::string& section : ini->sections()) {
    if (Lower(section).rfind(prefix, 0) != 0) continue;
    for (auto& [key, value] : ini->entries(section)) index_.try_emplace(IndexKey(section, key), std::move(value));
  }
}

std::optional<std::string> LangTexts::Get(std::string_view section, std::string_view key, size_t bufferSize) const {
  auto it = index_.find(IndexKey(modkit::LanguageSection(language_, section), key));
  if (it == index_.end()) return std::nullopt;
  return velmora::cutToUtf16Units(it->second, bufferSize);
}

std::string LangTexts::Read(std::string_view section, std::string_view key, std::string_view defaultText,
                            size_t bufferSize) const {
  auto v = Get(section, key, bufferSize);
  return v ? *v : velmora::cutToUtf16Units(defaultText, bufferSize);
}

}  // namespace cfgpro
