#include "calreport/lang_manager.h"

#include "modkit/lang_text.h"

namespace calreport {

namespace {
// A text no language file holds: tells a missing key from a key whose text
// happens to be the default.
constexpr std::string_view kMissing = "\x01\x02missing\x02\x01";
constexpr size_t kTextUnits = 1024;
}  // namespace

CLangManager::CLangManager(std::filesystem::path path, std::string section, int languageId)
    : path_(std::move(path)), section_(std::move(section)), languageId_(languageId) {}

std::string CLangManager::GetText(std::string_view key, std::string_view defaultText) {
  auto& cache = cache_[languageId_ == 1 ? 1 : 0];
  std::string cacheKey = section_ + "_" + std::string(key);
  auto it = cache.find(cacheKey);
  if (it == cache.end()) {
    ++reads_;
    std::string text = modkit::ReadLangString(path_, languageId_, section_, key, kMissing, kTextUnits);
    std::optional<std::string> value;
    if (text != kMissing) value = std::move(text);
    it = cache.emplace(std::move(cacheKey), std::move(value)).first;
  }
  return it->second ? *it->second : std::string(defaultText);
}

std::string CLangManager::Text(std::string_view section, std::string_view key, std::string_view defaultText) {
  SetSection(section);
  return GetText(key, defaultText);
}

}  // namespace calreport
