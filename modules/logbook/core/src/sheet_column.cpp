/*
 * Holds one column of a sheet in compact form and produces a cell's text, value, colours and alarm
 * code when asked. Row-number, time and GPS columns derive their cells from the row index or from
 * shared arrays, while a cell column stores one small id per row into a table of distinct looks.
 * The Add calls fill a cell column through TextId, LookId and AddLook, and EndBody then drops the
 * lookup maps. Reads below body_ go to that storage, and reads from body_ on go to tail_.
 */
#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include <sys/mman.h>

#include "logbook/event_all.h"
#include "logbook/number_text.h"
#include "logbook/sheet_data.h"
#include "logbook/sheet_text.h"
#include "logbook/text_buffer.h"
#include "modkit/csv_cell.h"

namespace logbook {
namespace {

// A column of a million rows holds arrays of megabytes; backing them with
// huge pages saves most of the page faults of their first touch.
template <typename T>
void ReserveLarge(std::vector<T>& v, size_t n) {
  constexpr size_t kHuge = size_t{2} << 20;
  v.reserve(n);
  const size_t bytes = n * sizeof(T);
  // Any range of 4 MiB contains at least one whole aligned 2 MiB page. For doubles that is 524288
  // rows.
  if (bytes >= 2 * kHuge) {
    // The start is rounded up and the end down, so the advice covers pages lying wholly inside
    // this array. It is a hint, so its result is ignored.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(v.data()) + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

// Beyond this many looks a column finds them by hash instead of by a walk.
constexpr size_t kLooksWalked = 16;

}  // namespace

// Both arrays are indexed by the same row and have to grow together.
void SheetTimes::Reserve(size_t rows) {
  ReserveLarge(when, rows);
  ReserveLarge(keys, rows);
}

// Reverse maps from content to id, needed only while rows are being added.
struct SheetColumn::Builder {
  struct LookHash {
    size_t operator()(const Look& l) const {
      // The text id goes through uint32_t first, as a sign-extended -1 would flood the upper half
      // with ones. The shift leaves bit 0 for hasValue.
      return std::hash<uint64_t>{}((uint64_t{l.backColor} << 32 | l.alarmCode) ^
                                   (static_cast<uint64_t>(static_cast<uint32_t>(l.text)) << 1) ^ l.hasValue);
    }
  };
  std::unordered_map<std::u16string, uint32_t> textIds;
  std::unordered_map<Look, uint32_t, LookHash> lookIds;
  int32_t lastText = -1;
};

SheetColumn SheetColumn::RowNumbers(uint32_t rows) {
  SheetColumn c;
  c.kind_ = Kind::RowNumbers;
  c.body_ = rows;
  return c;
}

SheetColumn SheetColumn::Times(std::shared_ptr<const SheetTimes> times, bool withValues) {
  SheetColumn c;
  c.kind_ = Kind::Times;
  // The size has to be read before the move on the next line empties the pointer.
  c.body_ = times ? times->when.size() : 0;
  c.times_ = std::move(times);
  c.timeValues_ = withValues;
  return c;
}

// Rows may outnumber the fixes; the surplus rows read "N/A". With rows above zero, fixes must not
// be null.
SheetColumn SheetColumn::GpsParts(std::shared_ptr<const std::vector<GPS>> fixes, uint32_t rows, int part) {
  SheetColumn c;
  c.kind_ = Kind::Gps;
  c.body_ = rows;
  c.gps_ = std::move(fixes);
  c.gpsPart_ = static_cast<int8_t>(part);
  return c;
}

SheetColumn SheetColumn::Cells(int decimals, size_t expectedRows) {
  SheetColumn c;
  c.kind_ = Kind::Cells;
  // Clamped to 0 to 9: -1 becomes 0 and 12 becomes 9.
  c.decimals_ = static_cast<int8_t>(decimals < 0 ? 0 : decimals > 9 ? 9 : decimals);
  c.builder_ = std::make_shared<Builder>();
  ReserveLarge(c.looks_, expectedRows);
  return c;
}

// Returns the index of the text in texts_, trying the previous text before the map. After EndBody
// a fresh builder knows no earlier texts, so a repeated one gets a second id; ids already given
// stay valid.
uint32_t SheetColumn::TextId(std::u16string_view text) {
  if (!builder_) builder_ = std::make_shared<Builder>();
  Builder& b = *builder_;
  if (b.lastText >= 0 && texts_[static_cast<size_t>(b.lastText)] == text) return static_cast<uint32_t>(b.lastText);
  // The id offered is the index the text will have once pushed, so map and vector must grow in
  // step.
  auto [it, added] = b.textIds.try_emplace(std::u16string(text), static_cast<uint32_t>(texts_.size()));
  if (added) texts_.emplace_back(text);
  b.lastText = static_cast<int32_t>(it->second);
  return it->second;
}

inline uint32_t SheetColumn::LookId(const Look& look) {
  // Most cells look like the cell above them.
  if (lastLook_ < lookTable_.size() && lookTable_[lastLook_] == look) return lastLook_;
  return lastLook_ = NewLookId(look);
}

uint32_t SheetColumn::NewLookId(const Look& look) {
  if (!builder_) builder_ = std::make_shared<Builder>();
  Builder& b = *builder_;
  // The 17th distinct look is still found missing by the walk; pushing it copies all 17 into
  // lookIds, and later searches use the hash.
  if (lookTable_.size() <= kLooksWalked) {
    for (uint32_t i = 0; i < lookTable_.size(); ++i)
      if (lookTable_[i] == look) return i;
    lookTable_.push_back(look);
    if (lookTable_.size() > kLooksWalked)
      for (uint32_t i = 0; i < lookTable_.size(); ++i) b.lookIds.emplace(lookTable_[i], i);
    return static_cast<uint32_t>(lookTable_.size() - 1);
  }
  auto [it, added] = b.lookIds.try_emplace(look, static_cast<uint32_t>(lookTable_.size()));
  if (added) lookTable_.push_back(look);
  return it->second;
}

inline void SheetColumn::AddLook(uint32_t id) {
  // Ids sit in bytes up to 255. The first id of 256 moves the rows so far to wideLooks_, and from
  // then on small ids go there too, so one vector holds the whole column.
  if (wideLooks_.empty() && id <= UINT8_MAX) {
    looks_.push_back(static_cast<uint8_t>(id));
  } else {
    if (wideLooks_.empty()) {
      ReserveLarge(wideLooks_, std::max(looks_.capacity(), looks_.size() + 1));
      wideLooks_.assign(looks_.begin(), looks_.end());
      looks_ = {};
    }
    wideLooks_.push_back(id);
  }
  ++body_;
}

void SheetColumn::AddText(std::u16string_view text, uint32_t backColor, uint32_t alarmCode) {
  AddLook(LookId({backColor, alarmCode, static_cast<int32_t>(TextId(text)), false}));
  // values_ stays empty until a number arrives; after that a text row adds a filler 0 to keep
  // index and row equal. hasValue is false, so Value never reports the filler.
  if (!values_.empty()) values_.push_back(0);
}

void SheetColumn::AddNumber(double value, uint32_t backColor, uint32_t alarmCode) {
  const uint32_t id = LookId({backColor, alarmCode, -1, true});
  // Catches up on earlier text rows: after three texts, 2.5 finds body_ at 3, gets three zeros
  // before it and lands at index 3. This must precede AddLook, which raises body_.
  if (values_.size() < body_) {
    ReserveLarge(values_, std::max(looks_.capacity(), wideLooks_.capacity()));
    values_.resize(body_);
  }
  AddLook(id);
  values_.push_back(value);
}

// Shows the text but still reports the number through Value.
void SheetColumn::AddNamedNumber(double value, std::u16string_view text, uint32_t backColor, uint32_t alarmCode) {
  const uint32_t id = LookId({backColor, alarmCode, static_cast<int32_t>(TextId(text)), true});
  if (values_.size() < body_) {
    ReserveLarge(values_, std::max(looks_.capacity(), wideLooks_.capacity()));
    values_.resize(body_);
  }
  AddLook(id);
  values_.push_back(value);
}

void SheetColumn::EndBody() { builder_.reset(); }

namespace {

// A std::u16string as a place Put writes cells into.
struct StringOut {
  explicit StringOut(std::u16string& t) : text(t) {}
  std::u16string& text;
  // Room ignores the size asked for, so kFixedRoom must also be enough for a row number.
  char16_t room[kFixedRoom];
  char16_t* Room(size_t) { return room; }  // asked only for a number's room
  void Commit(char16_t* end) { text.append(room, end); }
  void Append(std::u16string_view s) { text += s; }
};

std::u16string& Target(StringOut& out) { return out.text; }
TextBuffer& Target(TextBuffer& out) { return out; }

}  // namespace

template <typename Out>
bool SheetColumn::Put(size_t row, Out& out) const {
  // With 100 body rows, row 102 is tail_[2]. The result is true only when the cell was formatted
  // here from a number; a named number gives false.
  if (row >= body_) {
    out.Append(tail_[row - body_].text);
    return false;
  }
  switch (kind_) {
    case Kind::RowNumbers: out.Commit(PutInt3(out.Room(kIntRoom), static_cast<int64_t>(row) + 1)); return true;
    case Kind::Times: times_->texts.Append(Target(out), times_->keys[row], times_->when[row]); return false;
    case Kind::Gps: out.Append(row < gps_->size() ? (*gps_)[row].FormatPart(gpsPart_) : u"N/A"); return false;
    case Kind::Cells: {
      const Look& look = LookAt(row);
      if (look.text >= 0) {
        out.Append(texts_[static_cast<size_t>(look.text)]);
        return false;
      }
      out.Commit(PutFixed(out.Room(kFixedRoom), values_[row], decimals_));
      return true;
    }
    case Kind::Whole: return false;
  }
  return false;
}

bool SheetColumn::AppendText(size_t row, std::u16string& out) const {
  StringOut o(out);
  return Put(row, o);
}

bool SheetColumn::AppendText(size_t row, TextBuffer& out) const { return Put(row, out); }

bool NeedsExportGuard(std::u16string_view cell) { return modkit::NeedsFormulaGuard(cell); }

bool NeedsExportQuotes(std::u16string_view cell, bool tabSeparated) {
  return modkit::NeedsCsvQuotes(cell, tabSeparated ? u'\t' : u',');
}

// Tests each distinct text once instead of visiting rows. Tail rows are not covered, and false may
// just mean that the kind is not examined.
bool SheetColumn::PlainBodyTexts() const {
  switch (kind_) {
    case Kind::RowNumbers: return true;  // numbers only
    case Kind::Times: return times_->texts.Plain();
    case Kind::Cells: return std::all_of(texts_.begin(), texts_.end(), [](const auto& t) { return IsPlainCellText(t); });
    default: return false;
  }
}

// A row-number column has no value although it shows digits. Times count as numbers only if the
// column was made with values and the row has a time text.
std::optional<double> SheetColumn::Value(size_t row) const {
  if (row >= body_) return tail_[row - body_].value;
  switch (kind_) {
    case Kind::Times:
      if (timeValues_ && times_->keys[row] != DateTimeTexts::kNoText) return times_->when[row];
      return std::nullopt;
    case Kind::Cells:
      if (LookAt(row).hasValue) return values_[row];
      return std::nullopt;
    default: return std::nullopt;
  }
}

uint32_t SheetColumn::BackColor(size_t row) const {
  if (row >= body_) return tail_[row - body_].backColor;
  return kind_ == Kind::Cells ? LookAt(row).backColor : kNoBackColor;
}

uint32_t SheetColumn::AlarmCode(size_t row) const {
  if (row >= body_) return tail_[row - body_].alarmCode;
  return kind_ == Kind::Cells ? LookAt(row).alarmCode : 0;
}

DatalogItem SheetColumn::operator[](size_t row) const {
  if (row >= body_) return tail_[row - body_];
  DatalogItem d;
  AppendText(row, d.text);
  d.value = Value(row);
  d.backColor = BackColor(row);
  d.alarmCode = AlarmCode(row);
  return d;
}

DatalogItem SheetColumn::at(size_t row) const {
  if (row >= size()) throw std::out_of_range("sheet row");
  return (*this)[row];
}

// Compares the cells as produced, not the storage, so columns with differently numbered looks can
// be equal. Each row builds two full items.
bool SheetColumn::operator==(const SheetColumn& other) const {
  if (size() != other.size()) return false;
  for (size_t r = 0; r < size(); ++r)
    if ((*this)[r] != other[r]) return false;
  return true;
}

}  // namespace logbook
