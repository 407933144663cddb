#pragma once
// Date and time texts of the sheet's rows in the instrument record's DATE and
// TIME pictures. A sheet of a million rows has few distinct days and at most
// 86400 distinct times of day: each is formatted once.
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
  // instrument may be null: the default pictures then apply.
  explicit DateTimeTexts(const InputModuleData* instrument);
  ~DateTimeTexts();
  DateTimeTexts(const DateTimeTexts&) = delete;
  DateTimeTexts& operator=(const DateTimeTexts&) = delete;

  // Appends the text InputModuleData_FormatDateTime gives for the time;
  // "N/A" and false when it gives none.
  bool Append(std::u16string& out, const DateTimeParts& parts);

private:
  struct Clock {
    bool known = false;
    std::optional<std::u16string> text;
  };
  InputModuleData base_{};
  InputModuleData dateOnly_{};
  InputModuleData timeOnly_{};
  std::unordered_map<int32_t, std::optional<std::u16string>> days_;
  std::unordered_map<int32_t, Clock> times_;
};

}  // namespace logbook
