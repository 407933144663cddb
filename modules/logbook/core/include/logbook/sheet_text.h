#pragma once
// Date and time texts of the sheet's rows in the instrument record's DATE and
// TIME pictures. A sheet of a million rows has few distinct days and at most
// 86400 distinct times of day: each is formatted once, while the sheet is
// built, and a row keeps the key of its day and time.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corehelp/input_module_data.h"
#include "logbook/event_time.h"

namespace logbook {

class TextBuffer;

class DateTimeTexts {
public:
  // The key of a row without a time text.
  static constexpr uint32_t kNoText = UINT32_MAX;

  // instrument may be null: the default pictures then apply.
  explicit DateTimeTexts(const InputModuleData* instrument);
  ~DateTimeTexts();
  DateTimeTexts(const DateTimeTexts&) = delete;
  DateTimeTexts& operator=(const DateTimeTexts&) = delete;

  // Formats the parts' day and time of day unless done before; the key of
  // the text InputModuleData_FormatDateTime gives for them, kNoText when it
  // gives none.
  uint32_t Key(const DateTimeParts& parts);
  // Appends the text of a key Key gave for the date `when` ("N/A" for
  // kNoText).
  void Append(std::u16string& out, uint32_t key, double when) const;
  void Append(TextBuffer& out, uint32_t key, double when) const;
  // True when every text Append can give is a plain cell text (below).
  bool Plain() const;

private:
  // A key names a day and a time of day by their order of appearance; days
  // beyond what a key holds are found again from the date.
  static constexpr int kClockBits = 17;
  static constexpr uint32_t kFromDate = UINT32_MAX - 1;
  // The day's and the time's texts of a key; nulls where the text is "N/A".
  std::pair<const std::u16string*, const std::u16string*> Texts(uint32_t key, double when) const;
  InputModuleData dateOnly_{};
  InputModuleData timeOnly_{};
  std::unordered_map<int32_t, uint32_t> dayIndex_;
  int32_t lastDayKey_ = 0;  // of days_.back()'s lookup, once there is one
  uint32_t lastDay_ = 0;
  // By second of the day; kNoText where not seen.
  std::vector<uint32_t> clockIndex_;
  std::vector<std::optional<std::u16string>> days_, clocks_;
};

// What a text export does to a cell: a guard (a leading apostrophe) where a
// spreadsheet would take it for a formula, quotes where it holds the
// separator (TAB or ","), a quote or a line break.
bool NeedsExportGuard(std::u16string_view cell);
bool NeedsExportQuotes(std::u16string_view cell, bool tabSeparated);
// A text an export writes as it is, whatever its separator.
inline bool IsPlainCellText(std::u16string_view text) {
  return !NeedsExportGuard(text) && !NeedsExportQuotes(text, true) && !NeedsExportQuotes(text, false);
}

// The row times of a sheet: each row's OLE date and its text key, shared by
// the columns that show them.
struct SheetTimes {
  explicit SheetTimes(const InputModuleData* instrument) : texts(instrument) {}
  void Reserve(size_t rows);
  DateTimeTexts texts;
  std::vector<double> when;
  std::vector<uint32_t> keys;
};

}  // namespace logbook
