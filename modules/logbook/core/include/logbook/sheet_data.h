#pragma once
// The cells, filters and summary texts an event's sheet is built into. They
// belong to the event object that built them: a copied event starts with
// none and builds its own on first use.
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace logbook {

constexpr uint32_t kNoBackColor = 0xFFFFFF;  // 0x00BBGGRR, white

// One cell of a record list or sheet; value is the number behind the text
// (a measurement, or the OLE date of a time cell) when there is one.
struct DatalogItem {
  std::u16string text;
  std::optional<double> value;
  uint32_t backColor = kNoBackColor;
  uint32_t alarmCode = 0;
  bool operator==(const DatalogItem&) const = default;
};

// One value filter of a column.
struct FILTER_PAIRS {
  std::optional<double> from;
  std::optional<double> to;
  std::vector<std::u16string> values;
  int32_t hasInvalid = 0;
  bool operator==(const FILTER_PAIRS&) const = default;
};

// The grid filter state of one event.
struct EventFilter {
  int column = -1;  // none
  int second = 0;
  int kind = 0;
  int fourth = 1;
  std::list<std::u16string> selected;
  std::vector<FILTER_PAIRS> ranges;
  bool operator==(const EventFilter&) const = default;
};

using DatalogRow = std::vector<DatalogItem>;

struct EventSheetData {
  // One list per sensor of the event.
  std::vector<std::vector<std::u16string>> peakTexts, valleyTexts, averageTexts;
  double firstRowTime = 0;
  int firstRowTimeInvalid = 0;
  double lastRowTime = 0;
  int lastRowTimeInvalid = 0;
  std::vector<FILTER_PAIRS> valueFilters;
  std::vector<FILTER_PAIRS> twaStelFilters;
  std::vector<DatalogRow> recordSheet;
  std::vector<DatalogRow> twaStelSheet;
  EventFilter gridFilter;

  EventSheetData() = default;
  // A copy of an event builds its own sheet: nothing is carried over.
  EventSheetData(const EventSheetData&) {}
  // Assigning an event keeps the target's filters and texts but drops its
  // two sheets, which no longer match the records it now holds.
  EventSheetData& operator=(const EventSheetData&) {
    DropSheets();
    return *this;
  }
  // Moving relocates one event (a list growing or closing a gap): it keeps
  // everything it built.
  EventSheetData(EventSheetData&&) noexcept = default;
  EventSheetData& operator=(EventSheetData&&) noexcept = default;
  void DropSheets() {
    recordSheet.clear();
    twaStelSheet.clear();
  }
};

}  // namespace logbook
