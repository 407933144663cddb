#pragma once
// The datalog module's UI-text dictionary: one module-wide map from key to
// display text. The window fills it once from the language file before any
// worker starts; lookups never add keys, so workers may read it afterwards.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

struct InputModuleData;

namespace logbook {

// One text of the dictionary: stored under key (or "key_index" when index is
// 0 or more), read from the language file under fileKey, English default.
struct LangTextDefault {
  const char* key;
  int index;
  const char* fileKey;
  const char* english;
};

// The text of key, or of "key_index" when index >= 0; empty when never stored.
std::u16string GetLangText(std::u16string_view key, int index = -1);
void SetLangText(std::u16string_view text, std::u16string_view key, int index = -1);
// Empties the dictionary (module unload, tests).
void ClearLangTexts();

// Every compiled-in text of the module, table by table.
std::span<const std::span<const LangTextDefault>> LangTextTables();

// Stores every compiled-in text, read from section "main" of the language
// file (its English default where the file or the key is missing). The
// instrument decides the measurement gas text (none: not a PID instrument).
void LoadLangTexts(const std::filesystem::path& langFile, int languageIndex,
                   const InputModuleData* instrument = nullptr);

}  // namespace logbook
