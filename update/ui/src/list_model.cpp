/*
 * Keeps the list's rows, their order and the selected, hot and pressed state, and works out where
 * each part of a row lies. It draws nothing: mouse calls take a point, the client width and the
 * scroll offset, update the state and report back through their result. HitTest is built on
 * GetItemRect, so a click lands on what was painted there. An action takes a MouseDown and a
 * MouseUp on the same part of the same row. kind_ selects the column layout and which requests a
 * click can give.
 */
#include "update_ui/list_model.h"

#include <algorithm>

#include "platform/text.h"
#include "update_ui/ui_messages.h"
#include "update_ui/ui_texts.h"

namespace velmora::update::ui {

ListModel::ListModel(Kind kind)
    : kind_(kind), buttonCaption_(UiString(203)), secondCaption_(UiString(123)) {}

// Unusable sizes are ignored and the previous ones stay. A strip narrower than 4 would give frames
// of width 0, which could not be hit.
void ListModel::setImageSizes(QSize buttonStrip, int progressHeight) {
  if (buttonStrip.width() >= 4 && buttonStrip.height() > 0) buttonStrip_ = buttonStrip;
  if (progressHeight > 0) progressHeight_ = progressHeight;
}

QSize ListModel::buttonFrameSize() const { return {buttonStrip_.width() / 4, buttonStrip_.height()}; }

// Indexes compare as unsigned, so one with the top bit set, such as -1, sorts after the small
// ones. Names compare as UTF-16, where a character outside the basic plane sorts before U+FF01;
// plain UTF-8 bytes would put it after.
void ListModel::sortRows() {
  std::stable_sort(rows_.begin(), rows_.end(), [](const ListRow& a, const ListRow& b) {
    if (unsigned(a.index) != unsigned(b.index)) return unsigned(a.index) < unsigned(b.index);
    return utf8ToUtf16(a.name) < utf8ToUtf16(b.name);
  });
}

int ListModel::AddRow(int index, const std::string& iconPath, const std::string& name, const std::string& linkText,
                      const std::string& secondLine, const std::string& sizeText, const std::string& latestVersion,
                      const std::string& dateText, int hasNotes) {
  ListRow r;
  r.index = index;
  r.iconPath = iconPath;
  r.name = name;
  r.linkText = linkText;
  r.secondLine = secondLine;
  r.sizeText = sizeText;
  r.latestVersion = latestVersion;
  r.dateText = dateText;
  r.hasNotes = hasNotes;
  if (kind_ == Kind::Firmware) {
    // The firmware rows carry their download address where the software
    // rows carry an icon; no icon is loaded.
    r.buttonHidden = iconPath.empty() ? 1 : 0;
    r.caption = UiString(203);
  } else if (!iconPath.empty()) {
    // emplace keeps a path that is already there, so rows sharing an index share the first one's
    // icon.
    icons_.emplace(index, iconPath);
  }
  // The new row is the last of its equals, so a stable sort tells where it went.
  const size_t before = size_t(std::count_if(rows_.begin(), rows_.end(), [&](const ListRow& o) {
    if (unsigned(o.index) != unsigned(index)) return unsigned(o.index) < unsigned(index);
    return utf8ToUtf16(o.name) <= utf8ToUtf16(name);
  }));
  rows_.push_back(std::move(r));
  sortRows();
  return int(before);
}

// Replaces the texts and leaves the caption, button flags and progress alone, so a running row
// goes on running. The rows are not sorted here, which keeps the caller's row numbers valid; the
// next AddRow sorts again.
int ListModel::SetRow(int row, const std::string& iconPath, const std::string& name, const std::string& secondLine,
                      const std::string& latestVersion, const std::string& sizeText, const std::string& linkText,
                      const std::string& dateText, int hasNotes) {
  if (!valid(row)) return 0;
  ListRow& r = rows_[size_t(row)];
  r.iconPath = iconPath;
  r.name = name;
  r.secondLine = secondLine;
  r.latestVersion = latestVersion;
  r.sizeText = sizeText;
  r.linkText = linkText;
  r.dateText = dateText;
  r.hasNotes = hasNotes;
  return 1;
}

void ListModel::SetButtonStates(int row, bool enabled, bool hidden) {
  if (!valid(row)) return;
  rows_[size_t(row)].buttonDisabled = enabled ? 0 : 1;
  rows_[size_t(row)].buttonHidden = hidden ? 1 : 0;
}

int ListModel::FindRow(const std::string& name) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].name == name) return int(i);
  return -1;
}

std::string ListModel::GetRowKey(int row) const { return valid(row) ? rows_[size_t(row)].name : std::string(); }
int ListModel::GetRowIndexValue(int row) const { return valid(row) ? rows_[size_t(row)].index : -1; }

void ListModel::RemoveRowByIndex(int index) {
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const ListRow& r) { return r.index == index; });
  if (it != rows_.end()) rows_.erase(it);
  icons_.erase(index);
  // The selection is a position, so with the last row selected, removing a row leaves it past the
  // end and it is dropped.
  if (!valid(selected_)) selected_ = -1;
}

void ListModel::Clear() {
  rows_.clear();
  icons_.clear();
  // Row -1 with kPartRow is the form for nothing hot or pressed, the same one MouseMove and
  // MouseLeave use.
  selected_ = hotRow_ = pressedRow_ = -1;
  hotPart_ = pressedPart_ = kPartRow;
}

void ListModel::SetButtonText(int row, const std::string& text) {
  if (valid(row)) rows_[size_t(row)].caption = text;
}

void ListModel::SetRowProgress(int row, int value, const std::string& text) {
  if (!valid(row)) return;
  rows_[size_t(row)].progressValue = value;
  rows_[size_t(row)].progressText = text;
}

// Both flags change the second part: showFolder turns it into an icon with an icon-sized hit area,
// and cancelActive decides whether a click there cancels or opens the folder.
void ListModel::SetFolderMode(int row, bool cancelActive, bool showFolder) {
  if (!valid(row)) return;
  rows_[size_t(row)].cancelInactive = cancelActive ? 0 : 1;
  rows_[size_t(row)].folderIcon = showFolder ? 1 : 0;
}

void ListModel::SetStarted(int row, bool started) {
  if (valid(row)) rows_[size_t(row)].started = started ? 1 : 0;
}

void ListModel::SetSecondButtonText(const std::string& text) {
  secondCaption_ = text;
  // A row's own caption would win over the shared one, so these are cleared to let the new text
  // show everywhere.
  for (auto& r : rows_) r.secondCaption.clear();
}

// All columns but the first are measured from the right edge, so extra width goes to the name. At
// width 800 the software list gets 25, 290, 340, 420, 590, 690, 690 and the firmware list 25, 290,
// 340, 470, 550, 650, 700.
Columns ListModel::columns(int cx) const {
  Columns c;
  if (kind_ == Kind::Software) {
    const int v[7] = {25, cx - 510, cx - 460, cx - 380, cx - 210, cx - 110, cx - 110};
    std::copy(v, v + 7, c.c);
  } else {
    const int v[7] = {25, cx - 510, cx - 460, cx - 330, cx - 250, cx - 150, cx - 100};
    std::copy(v, v + 7, c.c);
  }
  return c;
}

// Gives viewport coordinates, which lie outside the viewport for rows scrolled away. A hidden
// button still has a rectangle, so callers test buttonHidden themselves.
std::optional<QRect> ListModel::GetItemRect(int row, int part, int cx, int scroll) const {
  if (!valid(row)) return std::nullopt;
  const Columns c = columns(cx);
  const QRect band(0, row * kRowHeight + kHeaderHeight - scroll, cx, kRowHeight);
  auto centred = [&](int x, QSize s) { return QRect(x, band.top() + (kRowHeight - s.height()) / 2, s.width(), s.height()); };
  const ListRow& r = rows_[size_t(row)];
  switch (part) {
    case kPartButton:
      return centred(kind_ == Kind::Firmware ? c.c[6] : c.c[4], buttonFrameSize());
    case kPartSecond:
      return r.folderIcon ? centred(c.c[5], QSize(kIconSize, kIconSize)) : centred(c.c[5], buttonFrameSize());
    case kPartIcon:
      return centred(c.c[0], QSize(kIconSize, kIconSize));
    case kPartProgress:
      return centred(c.c[3], QSize(kProgressWidth, progressHeight_));
    default:
      return band;
  }
}

std::pair<int, int> ListModel::HitTest(QPoint p, int cx, int scroll) const {
  // Tested before the division, which rounds towards zero: a point just above the first row would
  // otherwise count as row 0.
  if (p.y() + scroll < kHeaderHeight) return {-1, kPartNone};
  const int row = (p.y() + scroll - kHeaderHeight) / kRowHeight;
  if (!valid(row)) return {-1, kPartNone};
  if (!GetItemRect(row, kPartRow, cx, scroll)->contains(p)) return {-1, kPartNone};
  int part = kPartRow;
  if (GetItemRect(row, kPartButton, cx, scroll)->contains(p)) part = kPartButton;
  // Tested last, so the second part wins where the two rectangles overlap.
  if (GetItemRect(row, kPartSecond, cx, scroll)->contains(p)) part = kPartSecond;
  return {row, part};
}

int ListModel::scrollMaximum(int clientHeight) const {
  return contentHeight() > clientHeight ? contentHeight() - clientHeight : 0;
}

bool ListModel::IsOverLink(QPoint p, int cx, int scroll) const {
  auto [row, part] = HitTest(p, cx, scroll);
  (void)part;
  if (!valid(row)) return false;
  const ListRow& r = rows_[size_t(row)];
  if (r.linkText.empty()) return false;
  const Columns c = columns(cx);
  const int dx1 = p.x() - c.c[1], dx5 = p.x() - c.c[5];
  // The live strips are 3 to 19 pixels into the notes column, and 1 to 23 pixels into the folder's
  // column when the folder is shown.
  return (r.hasNotes && dx1 > 2 && dx1 < 20) || (r.folderIcon && dx5 > 0 && dx5 < 24);
}

bool ListModel::MouseMove(QPoint p, int cx, int scroll) {
  auto [row, part] = HitTest(p, cx, scroll);
  // Off the rows HitTest gives kPartNone; storing kPartRow instead keeps repeated moves over empty
  // space from counting as changes.
  if (row < 0) part = kPartRow;
  if (row == hotRow_ && part == hotPart_) return false;
  hotRow_ = row;
  hotPart_ = part;
  return true;
}

bool ListModel::MouseLeave() {
  const bool changed = hotRow_ != -1;
  hotRow_ = -1;
  hotPart_ = kPartRow;
  return changed;
}

ListRequest ListModel::MouseDown(QPoint p, int cx, int scroll) {
  ListRequest req;
  auto [row, part] = HitTest(p, cx, scroll);
  if (row < 0) return req;
  selected_ = row;
  const ListRow& r = rows_[size_t(row)];
  // A disabled button selects its row but is not pressed. The second part can be pressed even when
  // cancel is inactive, because MouseUp then asks for the folder.
  if ((part == kPartButton && !r.buttonDisabled) || part == kPartSecond) {
    pressedRow_ = row;
    pressedPart_ = part;
  }
  const int dx = p.x() - columns(cx).c[1];
  // Notes are requested at the press, without waiting for the release.
  if (part == kPartRow && dx > 2 && dx < 20 && !r.linkText.empty()) req.notesName = r.name;
  return req;
}

ListRequest ListModel::MouseUp(QPoint p, int cx, int scroll) {
  ListRequest req;
  auto [row, part] = HitTest(p, cx, scroll);
  // The press ends here whatever follows, so letting go elsewhere cancels the click and returns an
  // empty request.
  const int pressedRow = pressedRow_, pressedPart = pressedPart_;
  pressedRow_ = -1;
  pressedPart_ = kPartRow;
  if (pressedRow < 0 || row != pressedRow || part != pressedPart || !valid(row)) return req;
  ListRow& r = rows_[size_t(row)];
  if (kind_ == Kind::Firmware) {
    if (part == kPartButton && !r.buttonDisabled && !r.iconPath.empty()) req = {WM_FIRMWARE_OPEN, row, {}};
    return req;
  }
  if (part == kPartButton) {
    if (r.buttonDisabled || r.buttonHidden) return req;
    const std::string caption = r.caption.empty() ? buttonCaption_ : r.caption;
    const bool wasStarted = r.started != 0;
    // The match is case sensitive and finds the word anywhere in the caption. \"Install now\"
    // leaves started as it was; another caption sets it.
    if (caption.find("Install") == std::string::npos) r.started = 1;
    if (r.started) {
      // Progress is reset just on the first start, so clicking a row that is already started keeps
      // its bar and text.
      if (!wasStarted) {
        r.progressValue = 0;
        r.progressText.clear();
      }
      // A started row gets a live cancel button in place of the folder icon.
      r.cancelInactive = 0;
      r.folderIcon = 0;
    }
    req = {WM_ROW_ACTION, row, {}};
  } else if (part == kPartSecond) {
    req = {r.cancelInactive ? WM_ROW_OPEN_FOLDER : WM_ROW_CANCEL, row, {}};
  }
  return req;
}

}  // namespace velmora::update::ui
