#pragma once
// Date and time texts of the sheet's rows in the instrument record's DATE and
// TIME pictures. A sheet of a million rows has few distinct days and at most
// 86400 distinct times of day: each is formatted once, while the sheet is
// built, and a row keeps the key of its day and time.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "corehelp/input_module_data.h"
#include "logbook/event_time.h"

namespace logbook {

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

private:
  // A key names a day and a time of day by their order of appearance; days
  // beyond what a key holds are found again from the date.
  static constexpr int kClockBits = 17;
  static constexpr uint32_t kFromDate = UINT32_MAX - 1;
  InputModuleData dateOnly_{};
  InputModuleData timeOnly_{};
  std::unordered_map<int32_t, uint32_t> dayIndex_, clockIndex_;
  std::vector<std::optional<std::u16string>> days_, clocks_;
};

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
