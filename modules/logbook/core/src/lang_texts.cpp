#include "logbook/lang_texts.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "modkit/lang_text.h"
#include "platform/text.h"

namespace logbook {
namespace {

// Longest text a window shows from the dictionary.
constexpr size_t kLangTextUnits = 512;

struct Dictionary {
  std::shared_mutex lock;
  std::map<std::u16string, std::u16string, std::less<>> texts;
};

Dictionary& Texts() {
  static Dictionary d;
  return d;
}

std::u16string ComposeKey(std::u16string_view key, int index) {
  std::u16string k(key);
  if (index >= 0) {
    k += u'_';
    for (char c : std::to_string(index)) k += static_cast<char16_t>(c);
  }
  return k;
}

// Column names of the record sheet and the worker-down states.
constexpr LangTextDefault kValueTexts[] = {
    {"Measure", 0, "v_min", "Min"},
    {"Measure", 1, "v_avg", "Avg"},
    {"Measure", 2, "v_max", "Max"},
    {"Measure", 3, "v_real", "Real"},
    {"Measure", 4, "v_unknown", "Unknown"},
    {"Measure", 5, "v_unknown", "Unknown"},
    {"Measure", 6, "v_unknown", "Unknown"},
    {"Measure", 7, "v_dose", "Dose"},
    {"Measurement_Gas", -1, "Measurement_Gas", "Measurement Gas"},
    {"WorkerDown", 0, "WorkerDown_0", "Normal"},
    {"WorkerDown", 1, "WorkerDown_1", "Warning"},
    {"WorkerDown", 2, "WorkerDown_2", "Worker Down"},
    {"WorkerDown", 3, "WorkerDown_3", "Super Alarm"},
};

// The sheet's and the export's tables join this list.
constexpr std::span<const LangTextDefault> kTables[] = {
    kValueTexts,
};

}  // namespace

std::u16string GetLangText(std::u16string_view key, int index) {
  Dictionary& d = Texts();
  const std::u16string k = ComposeKey(key, index);
  std::shared_lock guard(d.lock);
  auto it = d.texts.find(k);
  return it == d.texts.end() ? std::u16string() : it->second;
}

void SetLangText(std::u16string_view text, std::u16string_view key, int index) {
  Dictionary& d = Texts();
  std::u16string k = ComposeKey(key, index);
  std::unique_lock guard(d.lock);
  d.texts.insert_or_assign(std::move(k), std::u16string(text));
}

void ClearLangTexts() {
  Dictionary& d = Texts();
  std::unique_lock guard(d.lock);
  d.texts.clear();
}

std::span<const std::span<const LangTextDefault>> LangTextTables() { return kTables; }

void LoadLangTexts(const std::filesystem::path& langFile, int languageIndex) {
  for (const auto& table : kTables)
    for (const LangTextDefault& t : table) {
      const std::string text =
          modkit::ReadLangString(langFile, languageIndex, "main", t.fileKey, t.english, kLangTextUnits);
      SetLangText(velmora::utf8ToUtf16(text), velmora::utf8ToUtf16(t.key), t.index);
    }
}

}  // namespace logbook
