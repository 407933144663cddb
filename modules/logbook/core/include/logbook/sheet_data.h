#pragma once
// The cells, filters and summary texts an event's sheet is built into. They
// belong to the event object that built them: a copied event starts with
// none and builds its own on first use.
//
// A sheet of a million records cannot afford a text object per cell: its
// columns keep numbers, the row layout and a few shared texts, and make a
// cell's text when the cell is shown, printed, exported or uploaded. What
// a cell reads is fixed when the sheet is built (language texts and the
// instrument's date pictures included); reading is const and safe from any
// thread once the build is over.
#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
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

struct GPS;
struct SheetTimes;  // sheet_text.h
class TextBuffer;   // text_buffer.h

// One column of a built sheet: a body of rows whose cells are made when
// read, then cells kept whole (the peak, valley and average rows). A column
// made by the default constructor keeps every cell whole.
class SheetColumn {
public:
  SheetColumn() = default;
  SheetColumn(std::initializer_list<DatalogItem> cells) : tail_(cells) {}

  // --- Reading -------------------------------------------------------------
  size_t size() const { return body_ + tail_.size(); }
  bool empty() const { return size() == 0; }
  // The cell as shown.
  DatalogItem operator[](size_t row) const;
  DatalogItem at(size_t row) const;  // throws std::out_of_range past the end
  DatalogItem back() const { return (*this)[size() - 1]; }
  // Appends the cell's text; the parts of a cell without building it all.
  // True when the text is a number the column printed (a sign, digits and a
  // point, or printf's word for a value that is no number), which holds no
  // quote, separator or line break.
  bool AppendText(size_t row, std::u16string& out) const;
  bool AppendText(size_t row, TextBuffer& out) const;
  // True when every text (not number) a row of the body shows is a plain
  // cell text (IsPlainCellText): an export can write those as they are.
  bool PlainBodyTexts() const;
  // The rows before the whole cells.
  size_t BodySize() const { return body_; }
  std::optional<double> Value(size_t row) const;
  uint32_t BackColor(size_t row) const;
  uint32_t AlarmCode(size_t row) const;
  // Cell by cell.
  bool operator==(const SheetColumn& other) const;

  // --- Building ------------------------------------------------------------
  // Whole cells after the body.
  void push_back(DatalogItem cell) { tail_.push_back(std::move(cell)); }
  // A body of 1-based row numbers as "%03d".
  static SheetColumn RowNumbers(uint32_t rows);
  // A body of row times (their texts, and their dates as values when
  // withValues), shared with every column made from the same times.
  static SheetColumn Times(std::shared_ptr<const SheetTimes> times, bool withValues);
  // A body of one GPS part per row (GPS::FormatPart); "N/A" past the fixes.
  static SheetColumn GpsParts(std::shared_ptr<const std::vector<GPS>> fixes, uint32_t rows, int part);
  // A body of cells added one by one below, each a text or a number in
  // "%.<decimals>f" with its colour and alarm code.
  static SheetColumn Cells(int decimals, size_t expectedRows);
  void AddText(std::u16string_view text, uint32_t backColor = kNoBackColor, uint32_t alarmCode = 0);
  void AddNumber(double value, uint32_t backColor, uint32_t alarmCode);
  // A number shown as a word of its own (a man-down state).
  void AddNamedNumber(double value, std::u16string_view text, uint32_t backColor, uint32_t alarmCode);
  // Drops what only the build needed.
  void EndBody();

private:
  enum class Kind : uint8_t { Whole, RowNumbers, Times, Gps, Cells };
  // What one or more cells of a Cells body share.
  struct Look {
    uint32_t backColor = kNoBackColor;
    uint32_t alarmCode = 0;
    int32_t text = -1;  // into texts_; -1: the value in the column's format
    bool hasValue = false;
    bool operator==(const Look&) const = default;
  };
  struct Builder;
  template <typename Out>
  bool Put(size_t row, Out& out) const;
  uint32_t LookId(const Look& look);
  uint32_t NewLookId(const Look& look);
  uint32_t TextId(std::u16string_view text);
  void AddLook(uint32_t id);
  const Look& LookAt(size_t row) const { return lookTable_[wideLooks_.empty() ? looks_[row] : wideLooks_[row]]; }

  Kind kind_ = Kind::Whole;
  bool timeValues_ = false;
  int8_t decimals_ = 0;
  int8_t gpsPart_ = 0;
  size_t body_ = 0;
  std::vector<DatalogItem> tail_;
  // Cells: per row the look (a byte while a column has few, as nearly all
  // have) and, when any cell has one, the value.
  std::vector<uint8_t> looks_;
  std::vector<uint32_t> wideLooks_;
  std::vector<double> values_;
  std::vector<Look> lookTable_;
  uint32_t lastLook_ = UINT32_MAX;  // the look of the cell added last
  std::vector<std::u16string> texts_;
  std::shared_ptr<const SheetTimes> times_;
  std::shared_ptr<const std::vector<GPS>> gps_;
  std::shared_ptr<Builder> builder_;  // only while the body is being added
};

using SheetColumns = std::vector<SheetColumn>;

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

struct EventSheetData {
  // One list per sensor of the event.
  std::vector<std::vector<std::u16string>> peakTexts, valleyTexts, averageTexts;
  double firstRowTime = 0;
  int firstRowTimeInvalid = 0;
  double lastRowTime = 0;
  int lastRowTimeInvalid = 0;
  std::vector<FILTER_PAIRS> valueFilters;
  std::vector<FILTER_PAIRS> twaStelFilters;
  SheetColumns recordSheet;
  SheetColumns twaStelSheet;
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
