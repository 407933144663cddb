#include "cfgpro/lang_texts.h"

#include "modkit/lang_text.h"
#include "platform/text.h"

namespace cfgpro {

LangTexts::LangTexts(const std::filesystem::path& file, int languageIndex) : path_(file), language_(languageIndex) {
  if (auto ini = velmora::IniFile::load(file)) ini_ = std::move(*ini);
}

std::optional<std::string> LangTexts::Get(std::string_view section, std::string_view key, size_t bufferSize) const {
  auto v = ini_.get(modkit::LanguageSection(language_, section), key);
  if (!v) return std::nullopt;
  return velmora::cutToUtf16Units(*v, bufferSize);
}

std::string LangTexts::Read(std::string_view section, std::string_view key, std::string_view defaultText,
                            size_t bufferSize) const {
  auto v = Get(section, key, bufferSize);
  return v ? *v : velmora::cutToUtf16Units(defaultText, bufferSize);
}

}  // namespace cfgpro
