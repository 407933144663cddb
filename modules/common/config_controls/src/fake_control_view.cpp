/*
 * Keeps a page's controls in memory: controls_ maps each handle to its record, and order_
 * remembers the creation order that radio groups and sibling lookups walk. Create fills a record
 * from its description; the setters find it through Get, change it and in many cases add a line to
 * calls_ through Log. Destroy erases the record but can leave its handle in order_, so a walk over
 * order_ has to skip handles that Get no longer finds. An unknown handle changes no control's
 * content and reads as an empty value.
 */
#include "config_controls/fake_control_view.h"

#include <algorithm>
#include <cctype>

namespace config_controls {

namespace {
// An empty prefix matches any text. The casts to unsigned char are needed because std::tolower is
// undefined for the negative values that UTF-8 bytes can have as plain char.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}
// The kinds that own items, itemData and curSel. Wider than IsComboBoxClass, which leaves
// CheckCombo out.
bool IsComboLike(CtrlKind k) { return k == CtrlKind::Combo || k == CtrlKind::CheckCombo; }
}  // namespace

// The pointer stays valid while other controls are created or destroyed, because unordered_map
// does not move its elements; it dies with its own control.
FakeControlView::Control* FakeControlView::Get(CtrlHandle h) {
  auto it = controls_.find(h);
  return it == controls_.end() ? nullptr : &it->second;
}
const FakeControlView::Control* FakeControlView::Get(CtrlHandle h) const {
  auto it = controls_.find(h);
  return it == controls_.end() ? nullptr : &it->second;
}
const FakeControlView::Control* FakeControlView::Find(CtrlHandle h) const { return Get(h); }

// Walks from the newest handle back, so when several live controls share an id the latest one
// wins.
CtrlHandle FakeControlView::ById(int id) const {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it)
    if (const Control* c = Get(*it); c && c->desc.id == id) return *it;
  return kNoControl;
}

// Control 12 given the text "5" yields "text 12 5"; an empty argument adds no trailing space, and
// a handle without a record is written with id 0.
void FakeControlView::Log(const char* op, CtrlHandle h, std::string_view arg) {
  if (!recordCalls_) return;
  const Control* c = Get(h);
  std::string line = op;
  line += ' ';
  line += std::to_string(c ? c->desc.id : 0);
  if (!arg.empty()) {
    line += ' ';
    line += arg;
  }
  calls_.push_back(std::move(line));
}

CtrlHandle FakeControlView::Create(const CtrlDesc& desc) {
  // The flag works once. A failed call uses up no handle and records nothing.
  if (failNext_) {
    failNext_ = false;
    return kNoControl;
  }
  // Handles count up from 1, which keeps 0 free for kNoControl and keeps a stale handle from
  // meaning a newer control.
  CtrlHandle h = next_++;
  // Made in place: a control is a large record, not worth a move.
  Control& c = controls_.try_emplace(h).first->second;
  c.desc = desc;
  // Only the enable state is taken over here; visible stays false whatever desc.visible says,
  // until Show is called.
  c.enabled = desc.enable != 0;
  c.style = desc.style;
  switch (desc.kind) {
    case CtrlKind::Check:
    case CtrlKind::Radio:
      c.check = desc.checked ? 1 : 0;
      c.text = desc.caption;
      break;
    case CtrlKind::Combo:
    case CtrlKind::CheckCombo:
      c.items = desc.items;
      // itemData must stay as long as items, because SetItemData and GetItemData check the index
      // against itemData alone.
      c.itemData.assign(c.items.size(), 0);
      // The description's default of 0 selects the first item. An index outside the list, such as
      // -1 or any index into an empty list, leaves curSel at -1.
      if (desc.checked >= 0 && static_cast<size_t>(desc.checked) < c.items.size()) c.curSel = desc.checked;
      break;
    case CtrlKind::Edit:
      c.text = desc.defaultText;
      if (desc.readOnly) c.style |= kEsReadOnly;
      break;
    case CtrlKind::SpinEdit:
      c.text = desc.defaultText;
      SpinRange16(desc.min, desc.maxOrImage, c.spinLow, c.spinHigh);
      break;
    case CtrlKind::DateTime:
      // The result can be ignored: a default that does not parse leaves c.time zeroed.
      ParseDateTimeDefault(desc.defaultText, c.time);
      break;
    default:
      c.text = desc.caption;
      break;
  }
  // The place in this list is the control's place on the page, so a label has to be created just
  // before its control and the buttons of a radio group one after another.
  order_.push_back(h);
  Log("create", h);
  return h;
}

void FakeControlView::Destroy(CtrlHandle h) {
  if (!Get(h)) return;
  // Has to come before the erase, as Log reads the id from the record.
  Log("destroy", h);
  controls_.erase(h);
  // Handles of destroyed controls stay in the order list (lookups skip
  // them), so tearing down a page set stays linear.
  if (controls_.empty()) order_.clear();
}

// An unknown handle reads as Button, so a caller that must tell the two apart tests the handle
// first, as ShowUnitInLabel does.
CtrlKind FakeControlView::Kind(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->desc.kind : CtrlKind::Button;
}
int FakeControlView::Id(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->desc.id : 0;
}

void FakeControlView::SetText(CtrlHandle h, std::string_view text) {
  if (Control* c = Get(h)) {
    c->text.assign(text);
    Log("text", h, text);
  }
}
std::string FakeControlView::GetText(CtrlHandle h) const {
  const Control* c = Get(h);
  if (!c) return {};
  if (c->desc.kind == CtrlKind::CheckCombo) {
    // A check combo reads as its ticked entries joined by "; ".
    std::string joined;
    // With A and C ticked and B not, the result is "A; C".
    for (const auto& item : c->checkItems) {
      if (!item.checked) continue;
      if (!joined.empty()) joined += "; ";
      joined += item.text;
    }
    return joined;
  }
  // Check combos have returned above, so this serves the plain combo: its text is the selected
  // item, or empty without a selection, and follows SetCurSel rather than SetText.
  if (IsComboLike(c->desc.kind))
    return c->curSel >= 0 && static_cast<size_t>(c->curSel) < c->items.size() ? c->items[c->curSel] : std::string();
  return c->text;
}

// Stores the state as given and leaves the other buttons of a radio group alone;
// SetRadioGroupIndex is the call that keeps one button checked.
void FakeControlView::SetCheck(CtrlHandle h, int state) {
  if (Control* c = Get(h)) {
    c->check = state;
    Log("check", h, std::to_string(state));
  }
}
int FakeControlView::GetCheck(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->check : 0;
}

// The group begins at the given button, whether or not that button starts a group. For A (start),
// B, C (start), D the call gives A, B from A, only B from B, and C, D from C. An unknown handle or
// another kind gives an empty group.
std::vector<CtrlHandle> FakeControlView::RadioGroup(CtrlHandle first) const {
  std::vector<CtrlHandle> group;
  auto it = std::find(order_.begin(), order_.end(), first);
  if (it == order_.end()) return group;
  const Control* c = Get(*it);
  if (!c || c->desc.kind != CtrlKind::Radio) return group;
  group.push_back(*it);
  for (++it; it != order_.end(); ++it) {
    const Control* n = Get(*it);
    // A destroyed control neither ends the group nor takes up an index.
    if (!n) continue;  // destroyed
    if (n->desc.kind != CtrlKind::Radio || n->desc.groupStart) break;
    group.push_back(*it);
  }
  return group;
}

void FakeControlView::SetRadioGroupIndex(CtrlHandle first, int index) {
  auto group = RadioGroup(first);
  // RadioGroup returns live handles only, so the result of Get needs no null test here or in
  // GetRadioGroupIndex. An index of -1 clears the whole group.
  for (size_t i = 0; i < group.size(); ++i) Get(group[i])->check = static_cast<int>(i) == index ? 1 : 0;
  if (!group.empty()) Log("radio", first, std::to_string(index));
}
// If SetCheck has left several buttons checked, the first of them is the answer.
int FakeControlView::GetRadioGroupIndex(CtrlHandle first) const {
  auto group = RadioGroup(first);
  for (size_t i = 0; i < group.size(); ++i)
    if (Get(group[i])->check) return static_cast<int>(i);
  return -1;
}

// The old selection and item data go with the old list. Empty text still leaves one empty item, as
// SplitComboItems returns one; ResetContent is the way to an empty list.
void FakeControlView::SetItems(CtrlHandle h, std::string_view itemsText) {
  Control* c = Get(h);
  if (!c || !IsComboLike(c->desc.kind)) return;
  c->items = SplitComboItems(itemsText);
  c->itemData.assign(c->items.size(), 0);
  c->curSel = -1;
  Log("items", h, itemsText);
}
void FakeControlView::ResetContent(CtrlHandle h) {
  Control* c = Get(h);
  if (!c || !IsComboLike(c->desc.kind)) return;
  c->items.clear();
  c->itemData.clear();
  c->curSel = -1;
  Log("reset", h);
}
// Appending moves no existing item, so the selection and the data of the others stay valid. Unlike
// SetItems, it leaves no line in calls_.
int FakeControlView::AddString(CtrlHandle h, std::string_view text) {
  Control* c = Get(h);
  if (!c || !IsComboLike(c->desc.kind)) return -1;
  c->items.emplace_back(text);
  c->itemData.push_back(0);
  return static_cast<int>(c->items.size()) - 1;
}
int FakeControlView::GetCount(CtrlHandle h) const {
  const Control* c = Get(h);
  return c && IsComboLike(c->desc.kind) ? static_cast<int>(c->items.size()) : 0;
}
// No kind test is needed: items is filled for combos only, so any other control fails the bounds
// check.
std::string FakeControlView::GetItemText(CtrlHandle h, int index) const {
  const Control* c = Get(h);
  if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return {};
  return c->items[index];
}
void FakeControlView::SetItemData(CtrlHandle h, int index, intptr_t data) {
  Control* c = Get(h);
  if (!c || index < 0 || static_cast<size_t>(index) >= c->itemData.size()) return;
  c->itemData[index] = data;
}
intptr_t FakeControlView::GetItemData(CtrlHandle h, int index) const {
  const Control* c = Get(h);
  if (!c || index < 0 || static_cast<size_t>(index) >= c->itemData.size()) return 0;
  return c->itemData[index];
}
// An index outside the list clears the selection, and the log shows the value stored: index 9 in a
// list of three is recorded as -1.
void FakeControlView::SetCurSel(CtrlHandle h, int index) {
  Control* c = Get(h);
  if (!c || !IsComboLike(c->desc.kind)) return;
  c->curSel = index >= 0 && static_cast<size_t>(index) < c->items.size() ? index : -1;
  Log("cursel", h, std::to_string(c->curSel));
}
int FakeControlView::GetCurSel(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->curSel : -1;
}
// Compares case and full length and leaves the selection alone, unlike SelectString.
int FakeControlView::FindStringExact(CtrlHandle h, std::string_view text) const {
  const Control* c = Get(h);
  if (!c) return -1;
  for (size_t i = 0; i < c->items.size(); ++i)
    if (c->items[i] == text) return static_cast<int>(i);
  return -1;
}
// With the items "Low" and "High", the text "hi" selects index 1. When nothing matches, -1 is
// returned but the earlier selection stays and nothing is recorded.
int FakeControlView::SelectString(CtrlHandle h, std::string_view text) {
  Control* c = Get(h);
  if (!c) return -1;
  for (size_t i = 0; i < c->items.size(); ++i)
    if (StartsWithNoCase(c->items[i], text)) {
      c->curSel = static_cast<int>(i);
      Log("cursel", h, std::to_string(c->curSel));
      return c->curSel;
    }
  return -1;
}

void FakeControlView::SetDateTime(CtrlHandle h, const SystemTime& t) {
  if (Control* c = Get(h)) {
    c->time = t;
    Log("time", h);
  }
}
SystemTime FakeControlView::GetDateTime(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->time : SystemTime{};
}

// The state is part of the operation name, and a call is recorded even when it changes nothing.
void FakeControlView::Enable(CtrlHandle h, bool enable) {
  if (Control* c = Get(h)) {
    c->enabled = enable;
    Log(enable ? "enable" : "disable", h);
  }
}
bool FakeControlView::IsEnabled(CtrlHandle h) const {
  const Control* c = Get(h);
  return c && c->enabled;
}
// Every command other than kSwHide counts as shown.
void FakeControlView::Show(CtrlHandle h, int showCommand) {
  if (Control* c = Get(h)) {
    c->visible = showCommand != kSwHide;
    Log(c->visible ? "show" : "hide", h);
  }
}
bool FakeControlView::IsVisible(CtrlHandle h) const {
  const Control* c = Get(h);
  return c && c->visible;
}
uint32_t FakeControlView::GetStyle(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->style : 0;
}
void FakeControlView::SetStyle(CtrlHandle h, uint32_t style) {
  if (Control* c = Get(h)) c->style = style;
}
// One pass gives the focus and takes it from the others, so at most one control has it. A handle
// that is not found takes it from all of them.
void FakeControlView::SetFocus(CtrlHandle h) {
  for (auto& [handle, c] : controls_) c.focused = handle == h;
}
// The limit is kept for GetTextLimit; SetText does not shorten its text to it.
void FakeControlView::LimitText(CtrlHandle h, int length) {
  if (Control* c = Get(h)) c->textLimit = length;
}
void FakeControlView::SetRejectLetters(CtrlHandle h, bool reject) {
  if (Control* c = Get(h)) c->rejectLetters = reject;
}

// The cell maps are keyed by row and column, so they are cleared with the rows; otherwise old
// colours, masks and marks would show up on new rows at the same positions.
void FakeControlView::GridReset(CtrlHandle h) {
  Control* c = Get(h);
  if (!c || c->desc.kind != CtrlKind::Grid) return;
  c->columns.clear();
  c->rows.clear();
  c->cellOptions.clear();
  c->cellEditable.clear();
  c->cellValidChars.clear();
  c->cellMasks.clear();
  c->cellTextColors.clear();
  c->cellBackColors.clear();
  c->markedCells.clear();
  Log("grid-reset", h);
}
// Columns belong before rows: GridAddRow sizes a row to the columns present at that moment, and
// rows already there are not widened.
void FakeControlView::GridInsertColumn(CtrlHandle h, std::string_view title, int width) {
  Control* c = Get(h);
  if (!c || c->desc.kind != CtrlKind::Grid) return;
  c->columns.emplace_back(std::string(title), width);
}
int FakeControlView::GridColumnCount(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? static_cast<int>(c->columns.size()) : 0;
}
std::string FakeControlView::GridColumnTitle(CtrlHandle h, int col) const {
  const Control* c = Get(h);
  return c && col >= 0 && static_cast<size_t>(col) < c->columns.size() ? c->columns[col].first : std::string();
}
int FakeControlView::GridAddRow(CtrlHandle h, const std::vector<std::string>& cells) {
  Control* c = Get(h);
  if (!c || c->desc.kind != CtrlKind::Grid) return -1;
  std::vector<std::string> row = cells;
  // With three columns, the cells "a", "b" become "a", "b" and an empty cell; a fourth cell would
  // be dropped.
  row.resize(c->columns.size());
  c->rows.push_back(std::move(row));
  return static_cast<int>(c->rows.size()) - 1;
}
int FakeControlView::GridRowCount(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? static_cast<int>(c->rows.size()) : 0;
}
// The column is checked against the row's own length, so a column inserted after the row was added
// takes no text in it.
void FakeControlView::GridSetCell(CtrlHandle h, int row, int col, std::string_view text) {
  Control* c = Get(h);
  if (!c || row < 0 || col < 0 || static_cast<size_t>(row) >= c->rows.size() ||
      static_cast<size_t>(col) >= c->rows[row].size())
    return;
  c->rows[row][col].assign(text);
}
std::string FakeControlView::GridGetCell(CtrlHandle h, int row, int col) const {
  const Control* c = Get(h);
  if (!c || row < 0 || col < 0 || static_cast<size_t>(row) >= c->rows.size() ||
      static_cast<size_t>(col) >= c->rows[row].size())
    return {};
  return c->rows[row][col];
}
// Position is not checked here or in GridSetCellEditable, so both may be set before the row
// exists. Tests read them through Find.
void FakeControlView::GridSetCellOptions(CtrlHandle h, int row, int col, const std::vector<std::string>& options) {
  if (Control* c = Get(h)) c->cellOptions[{row, col}] = options;
}
void FakeControlView::GridSetCellEditable(CtrlHandle h, int row, int col, bool editable) {
  if (Control* c = Get(h)) c->cellEditable[{row, col}] = editable;
}

// Replaces the whole list; the log carries the number of items, not their texts. For a check combo
// this also changes what GetText returns.
void FakeControlView::SetCheckItems(CtrlHandle h, const std::vector<CheckItem>& items) {
  Control* c = Get(h);
  if (!c || (c->desc.kind != CtrlKind::GlanceList && c->desc.kind != CtrlKind::CheckCombo)) return;
  c->checkItems = items;
  Log("check-items", h, std::to_string(items.size()));
}
std::vector<CheckItem> FakeControlView::GetCheckItems(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->checkItems : std::vector<CheckItem>{};
}

void FakeControlView::SetTextColor(CtrlHandle h, int32_t color) {
  if (Control* c = Get(h)) c->textColor = color;
}

namespace {
// Cells outside the grid take nothing, as in the real grid.
bool InsideGrid(const FakeControlView::Control& c, int row, int col) {
  // Columns are counted from the column list rather than from the row's cells as in GridSetCell.
  // No kind test is needed, since rows are added to grids only.
  return row >= 0 && col >= 0 && row < static_cast<int>(c.rows.size()) && col < static_cast<int>(c.columns.size());
}
}  // namespace

void FakeControlView::GridSetCellBackColor(CtrlHandle h, int row, int col, uint32_t color) {
  if (Control* c = Get(h); c && InsideGrid(*c, row, col)) c->cellBackColors[{row, col}] = color;
}

// A cell without an entry has the grid's own background; looking it up with find adds no entry.
uint32_t FakeControlView::GridGetCellBackColor(CtrlHandle h, int row, int col) const {
  const Control* c = Get(h);
  if (!c) return 0xFF000000u;
  auto it = c->cellBackColors.find({row, col});
  return it == c->cellBackColors.end() ? 0xFF000000u : it->second;
}

void FakeControlView::GridSetCellTextColor(CtrlHandle h, int row, int col, int32_t color) {
  if (Control* c = Get(h); c && InsideGrid(*c, row, col)) c->cellTextColors[{row, col}] = color;
}

int32_t FakeControlView::GridGetCellTextColor(CtrlHandle h, int row, int col) const {
  const Control* c = Get(h);
  if (!c) return -1;
  auto it = c->cellTextColors.find({row, col});
  return it == c->cellTextColors.end() ? -1 : it->second;
}

// Marks add up, and marking a cell twice keeps one entry. GridReset is what removes them.
void FakeControlView::GridMarkCell(CtrlHandle h, int row, int col) {
  if (Control* c = Get(h); c && InsideGrid(*c, row, col)) c->markedCells.insert({row, col});
}

// On false, low and high keep what the caller had in them. For limits of 0 and 40000 the answer is
// 0 and -25536.
bool FakeControlView::GetSpinRange(CtrlHandle h, int& low, int& high) const {
  const Control* c = Get(h);
  if (!c || c->desc.kind != CtrlKind::SpinEdit) return false;
  low = c->spinLow;
  high = c->spinHigh;
  return true;
}

bool FakeControlView::IsCellMarked(CtrlHandle h, int row, int col) const {
  const Control* c = Get(h);
  return c && c->markedCells.count({row, col}) != 0;
}

int32_t FakeControlView::GetTextColor(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->textColor : -1;
}

// Checks the kind but not the position, so the characters can be set before the row is added. An
// empty set is stored too and means any character.
void FakeControlView::GridSetCellValidChars(CtrlHandle h, int row, int col, std::string_view chars) {
  Control* c = Get(h);
  if (c && c->desc.kind == CtrlKind::Grid) c->cellValidChars[{row, col}] = std::string(chars);
}
// Mask and template are kept together as one pair, so a second call replaces both.
void FakeControlView::GridSetCellMask(CtrlHandle h, int row, int col, std::string_view mask, std::string_view templ) {
  Control* c = Get(h);
  if (c && c->desc.kind == CtrlKind::Grid) c->cellMasks[{row, col}] = {std::string(mask), std::string(templ)};
}
int FakeControlView::GridColumnWidth(CtrlHandle h, int col) const {
  const Control* c = Get(h);
  if (!c || col < 0 || col >= static_cast<int>(c->columns.size())) return 0;
  return c->columns[col].second;
}
// Takes any width, narrower ones too; FitGridColumnToText is what keeps a column from shrinking.
void FakeControlView::GridSetColumnWidth(CtrlHandle h, int col, int width) {
  Control* c = Get(h);
  if (!c || col < 0 || col >= static_cast<int>(c->columns.size())) return;
  c->columns[col].second = width;
}
int FakeControlView::GridTextWidth(CtrlHandle h, std::string_view text) const {
  if (!Get(h)) return 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped, so only lead bytes count;
  // from 0xF0 up they begin a four-byte character, which takes two units. "a" followed by a
  // two-byte letter is 2 units, or 14 pixels.
  int units = 0;
  // UTF-16 units: one per character below U+10000, two above.
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) units += ch >= 0xF0 ? 2 : 1;
  return units * kCharWidth;
}
int FakeControlView::GetTextLimit(CtrlHandle h) const {
  const Control* c = Get(h);
  return c ? c->textLimit : 0;
}
CtrlHandle FakeControlView::PreviousSibling(CtrlHandle h) const {
  auto it = std::find(order_.begin(), order_.end(), h);
  // The second test is needed because a destroyed control's handle may still be in order_.
  if (it == order_.end() || !Get(h)) return kNoControl;
  // Steps back to the nearest live control of any kind; whether it is a label is for the caller to
  // check, as ShowUnitInLabel does.
  while (it != order_.begin()) {
    --it;
    if (Get(*it)) return *it;
  }
  return kNoControl;
}
void FakeControlView::GlanceEnableButtons(CtrlHandle h, bool enable) {
  Control* c = Get(h);
  if (c && c->desc.kind == CtrlKind::GlanceList) c->glanceButtons = enable;
}
void FakeControlView::GlanceSetColumns(CtrlHandle h, const std::vector<std::pair<std::string, int>>& columns) {
  Control* c = Get(h);
  if (c && c->desc.kind == CtrlKind::GlanceList) c->glanceColumns = columns;
}
// Only stores the names; rows set through SetCheckItems are neither checked against them nor cut
// to their number.
void FakeControlView::GlanceSetNames(CtrlHandle h, const std::vector<std::string>& names) {
  Control* c = Get(h);
  if (c && c->desc.kind == CtrlKind::GlanceList) c->glanceNames = names;
}
// The row is stored unchecked, so it may be set before the rows are.
void FakeControlView::GlanceSelectItem(CtrlHandle h, int row) {
  Control* c = Get(h);
  if (c && c->desc.kind == CtrlKind::GlanceList) c->glanceSelected = row;
}

}  // namespace config_controls
