/*
 * Shows a datalog sheet as a table that can be filtered and sorted under a two-line header. The
 * model keeps its copy of the sheet in the original order and maps shown rows to sheet rows
 * through visible_, which Refilter rebuilds from the filters and then sorts. The header paints
 * captions, group captions and filter buttons, and signals a click on a button. The grid answers
 * with a menu whose commands change the model's filters in place, so each of them must call
 * Refilter afterwards for the change to show.
 */
#include "record_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolTip>

#include <algorithm>

#include "bitmaps.h"
#include "dialogs.h"

namespace logbook_ui {

using logbook::views::FilterMap;

// Filters and sorting of the previous sheet are dropped and all rows are shown, so SetFilters has
// to come after this call, not before it.
void SheetTableModel::SetSheet(const logbook::views::SheetTable& sheet) {
  beginResetModel();
  table_ = sheet;
  message_.clear();
  leading_ = sheet.leading;
  filters_.clear();
  visible_.clear();
  // This must be reset before endResetModel, because the grid's modelReset handler reads it to
  // decide whether the header's sort mark has to go.
  sortColumn_ = -1;
  sortState_ = logbook::views::SortState::None;
  for (uint32_t r = 0; r < table_.Rows(); ++r) visible_.push_back(r);
  endResetModel();
}

// A message table has no rows and a single column with the text as its caption. An empty text
// gives no columns at all, which is how Clear works.
void SheetTableModel::SetMessage(const QString& text) {
  beginResetModel();
  table_ = {};
  message_ = text;
  leading_ = 0;
  filters_.clear();
  visible_.clear();
  sortColumn_ = -1;
  sortState_ = logbook::views::SortState::None;
  endResetModel();
}

void SheetTableModel::Clear() { SetMessage(QString()); }

void SheetTableModel::SetFilters(const FilterMap& filters) {
  filters_ = filters;
  Refilter();
}

void SheetTableModel::Refilter() {
  // A full reset is used because the same row number may stand for another record afterwards;
  // views drop their selection with it.
  beginResetModel();
  // Column 0's entry carries the number of rows the grid may show.
  size_t limit = table_.Rows();
  // A negative number means no limit. With 1000 rows in the sheet, an entry of 200 leaves 200 and
  // an entry of 5000 leaves 1000.
  auto first = filters_.find(0);
  if (first != filters_.end() && first->second.second >= 0)
    limit = std::min(limit, static_cast<size_t>(first->second.second));
  visible_ = logbook::views::VisibleRows(table_, limit, filters_);
  // Sorting comes last, since the line above replaces the whole list and would lose an earlier
  // order.
  if (sortColumn_ >= 0) logbook::views::SortRows(table_, visible_, static_cast<size_t>(sortColumn_), sortState_);
  endResetModel();
}

void SheetTableModel::sort(int column, Qt::SortOrder order) {
  using logbook::views::SortState;
  // A message table has nothing to order.
  if (column < 0 || static_cast<size_t>(column) >= table_.Columns()) {
    // Already unsorted: returning here spares a needless reset of the views.
    if (sortColumn_ < 0) return;
    sortColumn_ = -1;
    sortState_ = SortState::None;
  } else {
    sortColumn_ = column;
    sortState_ = order == Qt::AscendingOrder ? SortState::Ascending : SortState::Descending;
  }
  Refilter();
}

int SheetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

int SheetTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  if (!message_.isEmpty()) return 1;
  return static_cast<int>(table_.Columns());
}

QVariant SheetTableModel::data(const QModelIndex& index, int role) const {
  ++dataCalls;
  if (!index.isValid() || !table_.columns) return {};
  // The shown row is translated to its sheet row first: if visible_ is 4, 7, 9, shown row 1 reads
  // sheet row 7. The index must belong to the current layout, as the row is not checked against
  // visible_.
  const logbook::DatalogItem& item =
      table_.Cell(visible_[static_cast<size_t>(index.row())], static_cast<size_t>(index.column()));
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdU16String(item.text);
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
      if (item.backColor == logbook::kNoBackColor) return {};
      // Red is in the lowest byte: 0x00C0FF gives red 255, green 192, blue 0.
      return QColor(item.backColor & 0xFF, (item.backColor >> 8) & 0xFF, (item.backColor >> 16) & 0xFF);
    default: return {};
  }
}

// A title may hold a group and a caption divided by its first line feed: "CO" and "Max" on two
// lines yield the caption "Max" here and "CO" from ColumnGroup. Without a line feed, or with one
// at the very start, the whole title is the caption.
QString SheetTableModel::ColumnCaption(int column) const {
  if (!message_.isEmpty()) return column == 0 ? message_ : QString();
  if (column < 0 || static_cast<size_t>(column) >= table_.titles.size()) return {};
  QString t = QString::fromStdU16String(table_.titles[static_cast<size_t>(column)]);
  qsizetype lf = t.indexOf('\n');
  return lf >= 1 ? t.mid(lf + 1) : t;
}

// The leading columns never report a group, whatever their titles hold.
QString SheetTableModel::ColumnGroup(int column) const {
  if (column < leading_ || static_cast<size_t>(column) >= table_.titles.size()) return {};
  QString t = QString::fromStdU16String(table_.titles[static_cast<size_t>(column)]);
  qsizetype lf = t.indexOf('\n');
  return lf >= 1 ? t.left(lf) : QString();
}

QString SheetTableModel::ColumnHeadText(int column) const {
  const QString group = ColumnGroup(column);
  const QString caption = ColumnCaption(column);
  return group.isEmpty() ? caption : group + ' ' + caption;
}

QVariant SheetTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role == kGroupRole && o == Qt::Horizontal) return ColumnGroup(section);
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, o, role);
  if (o == Qt::Horizontal) return ColumnCaption(section);
  // Rows are numbered by their place on screen, so the numbers stay 1, 2, 3 after filtering or
  // sorting.
  return section + 1;
}

GroupHeaderView::GroupHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  // A header view built by hand ignores clicks until this is set, and sorting by a click on a
  // caption depends on it.
  setSectionsClickable(true);
  setDefaultAlignment(Qt::AlignCenter);
  // Tells a reader of the header where the group captions are.
  setProperty("velGroupRole", SheetTableModel::kGroupRole);
}

// Null when the header has no model or one of another type; callers test for it.
SheetTableModel* GroupHeaderView::Sheet() const { return qobject_cast<SheetTableModel*>(model()); }

int GroupHeaderView::LineHeight() const { return fontMetrics().height() + 6; }

QSize GroupHeaderView::sizeHint() const {
  QSize s = QHeaderView::sizeHint();
  s.setHeight(LineHeight() * 2);
  return s;
}

// QRect's right() is the last pixel inside. For a section from x = 100 with width 80 that is 179,
// so the button covers 164 to 176 and leaves three pixels free.
QRect GroupHeaderView::ButtonRect(const QRect& section) const {
  return QRect(section.right() - 15, section.bottom() - 15, 13, 13);
}

void GroupHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  SheetTableModel* m = Sheet();
  const int line = LineHeight();
  QRect caption = rect;
  // Under a group the caption keeps only the lower line; otherwise it fills the full height.
  if (m && !m->ColumnGroup(logicalIndex).isEmpty()) caption.setTop(rect.top() + line);
  painter->save();
  painter->fillRect(caption, palette().button());
  painter->setPen(palette().mid().color());
  painter->drawRect(caption.adjusted(0, 0, -1, -1));
  painter->setPen(palette().buttonText().color());
  // The 16 pixels taken off the right keep the text clear of the filter button.
  painter->drawText(caption.adjusted(2, 0, -16, 0), Qt::AlignCenter, m ? m->ColumnCaption(logicalIndex) : QString());
  // Column 0 gets no button, because its filter entry holds the row limit.
  if (m && logicalIndex > 0) {
    int image = logbook::views::HeaderImageIndex(m->Filters(), logicalIndex, m->SortOf(logicalIndex), true);
    painter->drawPixmap(ButtonRect(caption).topLeft(), HeaderImage(image < 0 ? 0 : image));
  }
  painter->restore();
}

void GroupHeaderView::paintEvent(QPaintEvent* e) {
  // The sections are painted first, so that a group caption can then be drawn across several of
  // them.
  QHeaderView::paintEvent(e);
  SheetTableModel* m = Sheet();
  if (!m) return;
  // Group captions over their columns on the first line.
  QPainter p(viewport());
  const int line = LineHeight();
  int c = 0;
  const int n = count();
  // Neighbouring columns with the same group form one span: groups A, A, B give a span of two and
  // a span of one. The end starts at c + 1, so the loop also advances over columns without a
  // group.
  while (c < n) {
    QString g = m->ColumnGroup(c);
    int end = c + 1;
    while (!g.isEmpty() && end < n && m->ColumnGroup(end) == g) ++end;
    if (!g.isEmpty()) {
      int x0 = sectionViewportPosition(c);
      int x1 = sectionViewportPosition(end - 1) + sectionSize(end - 1);
      QRect r(x0, 0, x1 - x0, line);
      p.fillRect(r, palette().button());
      p.setPen(palette().mid().color());
      p.drawRect(r.adjusted(0, 0, -1, -1));
      p.setPen(palette().buttonText().color());
      p.drawText(r, Qt::AlignCenter, g);
    } else if (c >= 0) {
      // Columns without a group use both lines for their caption.
    }
    c = end;
  }
}

// Takes the full header height, whereas paintSection may use only the lower line. Both rectangles
// share their bottom edge, from which the button is placed, so the clickable area matches the
// picture. Column 0 and positions outside the columns give an empty rectangle, which contains no
// point.
QRect GroupHeaderView::ButtonRectOf(int column) const {
  if (column <= 0 || column >= count()) return {};
  return ButtonRect(QRect(sectionViewportPosition(column), 0, sectionSize(column), height()));
}

QString GroupHeaderView::ButtonTip(int column) const {
  SheetTableModel* m = Sheet();
  if (!m || column <= 0) return {};
  return QStringLiteral("Filter by %1").arg(m->ColumnHeadText(column));
}

bool GroupHeaderView::viewportEvent(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int c = logicalIndexAt(help->pos());
    const QRect button = ButtonRectOf(c);
    if (button.contains(help->pos())) {
      // Passing the button's rectangle makes the tip disappear once the mouse leaves the button.
      QToolTip::showText(help->globalPos(), ButtonTip(c), viewport(), button);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QHeaderView::viewportEvent(e);
}

void GroupHeaderView::mousePressEvent(QMouseEvent* e) {
  int c = logicalIndexAt(e->position().toPoint());
  if (c > 0) {
    QRect button = ButtonRectOf(c);
    if (button.contains(e->position().toPoint())) {
      // Set before the signal, because the grid's slot runs a menu with its own event loop and the
      // release may arrive before the slot returns.
      buttonPressed_ = true;
      Q_EMIT filterButtonClicked(c, button);
      // The base class never sees this press, so a click on the button does not sort the column.
      return;
    }
  }
  buttonPressed_ = false;
  QHeaderView::mousePressEvent(e);
}

void GroupHeaderView::mouseReleaseEvent(QMouseEvent* e) {
  // The release that belongs to a swallowed press is swallowed too.
  if (buttonPressed_) {
    buttonPressed_ = false;
    return;
  }
  QHeaderView::mouseReleaseEvent(e);
}

CMultiLineHeaderGridCtrl::CMultiLineHeaderGridCtrl(QWidget* parent)
    : QTableView(parent), model_(new SheetTableModel(this)), header_(new GroupHeaderView(this)) {
  setModel(model_);
  setHorizontalHeader(header_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  verticalHeader()->setFixedWidth(30);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  connect(header_, &GroupHeaderView::filterButtonClicked, this, &CMultiLineHeaderGridCtrl::OnHeaderButton);
  // A click on a caption sorts by that column, a second click the other
  // way; the marks are drawn in the filter buttons.
  header_->setSortIndicator(-1, Qt::AscendingOrder);
  setSortingEnabled(true);
  // A new sheet starts unsorted: the header forgets the old column too.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    if (model_->SortColumn() < 0 && header_->sortIndicatorSection() >= 0) {
      // Changing the mark would otherwise signal the view to call sort() while the reset is still
      // being announced.
      const QSignalBlocker quiet(header_);
      header_->setSortIndicator(-1, Qt::AscendingOrder);
    }
  });
}

// At most four rows are measured per column, so the cost does not grow with the length of the
// sheet.
void CMultiLineHeaderGridCtrl::FitColumns() {
  const int n = model_->columnCount();
  const QFontMetrics fm(font());
  for (int c = 0; c < n; ++c) {
    int w = c < model_->Leading() ? 100 : 60;
    if (!model_->Message().isEmpty()) w = 400;
    // The 18 pixels are margin and the 16 make room for the filter button: a caption of 90 pixels
    // needs 124.
    w = std::max(w, fm.horizontalAdvance(model_->ColumnCaption(c)) + 18 + 16);
    // The last three rows (the summary rows) hold the widest numbers of a
    // sheet; the first row stands for the columns whose texts all have one
    // width (the dates and times).
    const int rows = model_->rowCount();
    for (int r = std::max(0, rows - 3); r < rows; ++r)
      w = std::max(w, fm.horizontalAdvance(model_->data(model_->index(r, c)).toString()) + 18);
    if (rows > 0) w = std::max(w, fm.horizontalAdvance(model_->data(model_->index(0, c)).toString()) + 18);
    setColumnWidth(c, w);
  }
  // A group caption (a sensor's name and unit) is drawn once over its
  // columns: where they are narrower than it, each gets a share of the rest.
  const QFontMetrics hfm(header_->font());
  for (int c = 0; c < n;) {
    const QString g = model_->ColumnGroup(c);
    int end = c + 1;
    while (!g.isEmpty() && end < n && model_->ColumnGroup(end) == g) ++end;
    if (!g.isEmpty()) {
      int total = 0;
      for (int k = c; k < end; ++k) total += columnWidth(k);
      const int need = hfm.horizontalAdvance(g) + 12;
      for (int k = c, left = need - total; left > 0 && k < end; ++k) {
        // The division rounds up, so the shares add up exactly: 10 missing pixels over three
        // columns become 4, 3 and 3.
        const int share = (left + (end - k) - 1) / (end - k);
        setColumnWidth(k, columnWidth(k) + share);
        left -= share;
      }
    }
    c = end;
  }
}

void CMultiLineHeaderGridCtrl::OnHeaderButton(int column, QRect rect) {
  // The menu's commands take no argument and read the column from here, so it is stored before the
  // menu opens.
  headerColumn_ = column;
  if (column == 0) return;
  QMenu menu(this);
  auto add = [&](const char* text, int id, void (CMultiLineHeaderGridCtrl::*fn)()) {
    QAction* a = menu.addAction(QString::fromUtf8(text));
    a->setProperty("velCommandId", id);
    connect(a, &QAction::triggered, this, fn);
  };
  add("Set &Filter...", kSetFilter, &CMultiLineHeaderGridCtrl::OnSetFilter);
  add("&Clear Filter", kClearFilter, &CMultiLineHeaderGridCtrl::OnClearFilter);
  add("Clear All &Filters", kClearAllFilters, &CMultiLineHeaderGridCtrl::OnClearAllFilters);
  // The rectangle is in the header viewport's coordinates, so it has to be mapped from there.
  menu.exec(header_->viewport()->mapToGlobal(rect.bottomLeft()));
}

void CMultiLineHeaderGridCtrl::OnSetFilter() {
  auto& filters = model_->MutableFilters();
  logbook::EventFilter& entry = filters[headerColumn_];
  // Both dialogs start from the first range, so an entry without one, or one made for another
  // column, cannot be edited.
  if (entry.column != headerColumn_ || entry.ranges.empty()) return;
  // The dialog edits its filter in place; working on a copy leaves the model untouched when the
  // user cancels.
  logbook::EventFilter copy = entry;
  int rc = QDialog::Rejected;
  if (entry.kind == logbook::views::kFilterDates) {
    CTimeFilter dlg(&copy, this);
    rc = dlg.exec();
  } else if (entry.kind == logbook::views::kFilterNumbers) {
    CValueFilter dlg(&copy, this);
    rc = dlg.exec();
  } else {
    return;
  }
  if (rc != QDialog::Accepted) return;
  entry = copy;
  model_->Refilter();
  // The button pictures depend on the filters, so the header is repainted as well.
  header_->viewport()->update();
}

void CMultiLineHeaderGridCtrl::OnClearFilter() {
  if (headerColumn_ < 1) return;
  // Only this mark is set. The ranges stay, so OnSetFilter still finds one to edit later.
  model_->MutableFilters()[headerColumn_].fourth = 1;
  model_->Refilter();
  header_->viewport()->update();
}

void CMultiLineHeaderGridCtrl::OnClearAllFilters() {
  // Column 0's entry is marked too, but its row limit is kept.
  for (auto& [c, f] : model_->MutableFilters()) f.fourth = 1;
  model_->Refilter();
  header_->viewport()->update();
}

QString CMultiLineHeaderGridCtrl::SelectionText() const {
  QModelIndexList sel = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
  if (sel.isEmpty()) return {};
  // The selection model returns the cells in no fixed order, while the text is built row by row
  // from left to right.
  std::sort(sel.begin(), sel.end(), [](const QModelIndex& a, const QModelIndex& b) {
    return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
  });
  QString out;
  int row = sel.front().row();
  bool first = true;
  for (const QModelIndex& i : sel) {
    // A new row ends the line and suppresses the tab before its first cell. Cells 5 and 7 in one
    // row and 9 in a lower one give "5", tab, "7", line end, "9", line end; cells not selected
    // leave no gap.
    if (i.row() != row) {
      out += "\r\n";
      row = i.row();
      first = true;
    }
    if (!first) out += '\t';
    out += model_->data(i).toString();
    first = false;
  }
  return out + "\r\n";
}

void CMultiLineHeaderGridCtrl::keyPressEvent(QKeyEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    switch (e->key()) {
      case Qt::Key_C:
      case Qt::Key_Minus:
      case Qt::Key_X:  // recorded data: cutting only copies
        QApplication::clipboard()->setText(SelectionText());
        // Returning here keeps the base class from replacing the text with the current cell alone,
        // which is what its own copy key does.
        return;
      case Qt::Key_V: return;  // recorded data is never pasted over
      case Qt::Key_A: selectAll(); return;
      default: break;
    }
  }
  QTableView::keyPressEvent(e);
}

}  // namespace logbook_ui
