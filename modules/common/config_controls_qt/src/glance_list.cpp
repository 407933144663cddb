/*
 * Shows a list of named rows, each with a check cell, above which four buttons add, remove and
 * move rows. A row's data word is an index into names_, and adding, renaming and enabling the
 * buttons all depend on it, so the names must be set before rows are added. Changes go to the grid
 * first; RefreshItems then sets the buttons from the current row and the row count. The end of an
 * edit comes back from the grid through OnEndEdit, which settles duplicate names before telling
 * the owner.
 */
#include "config_controls_qt/glance_list.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace config_controls_qt {

GlanceListBox::GlanceListBox(int id, QWidget* parent) : QWidget(parent), id_(id) {
  setProperty("velControlId", id);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout;
  bar->setObjectName(QStringLiteral("buttons"));
  bar->addStretch();
  layout->addLayout(bar);
  grid_ = new ConfigGridCtrl(1, this);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(grid_);
  // Needs the grid and the named button layout, since it looks that layout up and ends in
  // RefreshItems, which asks the grid for its rows.
  MakeButtons();
  connect(grid_, &ConfigGridCtrl::itemChanged, this, [this](int) { RefreshItems(); });
  connect(grid_, &ConfigGridCtrl::endInplaceEdit, this,
          [this](int, int row, int col, int result) { OnEndEdit(row, col, result); });
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (editing_ && row >= 0) EditItem(row);
  });
}

void GlanceListBox::MakeButtons() {
  // new_ stands for all four buttons: they are made together, and deleted and nulled together in
  // EnableButtons.
  if (new_) return;
  auto* bar = findChild<QHBoxLayout*>(QStringLiteral("buttons"));
  auto make = [&](const QString& name, const QString& text) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setText(text);
    bar->addWidget(b);
    return b;
  };
  new_ = make(QStringLiteral("new"), QStringLiteral("+"));
  delete_ = make(QStringLiteral("delete"), QStringLiteral("x"));
  up_ = make(QStringLiteral("up"), QStringLiteral("^"));
  down_ = make(QStringLiteral("down"), QStringLiteral("v"));
  connect(new_, &QToolButton::clicked, this, &GlanceListBox::CreateNewItem);
  connect(delete_, &QToolButton::clicked, this, [this] { RemoveItem(GetSelItem()); });
  connect(up_, &QToolButton::clicked, this, [this] { MoveItem(GetSelItem(), -1); });
  connect(down_, &QToolButton::clicked, this, [this] { MoveItem(GetSelItem(), 1); });
  RefreshItems();
}

int GlanceListBox::ButtonCount() const { return new_ ? 4 : 0; }

int GlanceListBox::InsertColumn(int col, const QString& title, int width) {
  (void)col;
  // A column is never narrower than its title in the header's own font
  // (a longer translation, or a wider face than the width was chosen for).
  const QHeaderView* header = grid_->horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // A title 60 pixels wide with a header margin of 4 needs 60 + 8 + 4 = 72, so a requested width
  // of 50 becomes 72 and one of 100 stays.
  const int titled = header->fontMetrics().horizontalAdvance(title) + 2 * margin + 4;
  return grid_->InsertColumn(title, std::max(width, titled));
}

int GlanceListBox::AddItem(const QString& text, qlonglong data, int index) {
  // There are never more rows added than names, so with no names set every call returns -1.
  if (grid_->rowCount() >= names_.size()) return -1;
  // Column 0 holds the name and column 1 the check, so both must exist before the cells are
  // placed.
  if (grid_->columnCount() < 2) {
    while (grid_->columnCount() < 2) grid_->InsertColumn(QString(), 80);
  }
  // An index below zero or past the end appends the row.
  const int row = index < 0 || index > grid_->rowCount() ? grid_->rowCount() : index;
  grid_->insertRow(row);
  auto* cell = new QTableWidgetItem(text);
  cell->setData(ConfigGridCtrl::DataWordRole, data);
  // While names exist a row's text is chosen from them, never typed over.
  cell->setData(ConfigGridCtrl::ReadOnlyRole, !names_.isEmpty());
  if (!editing_) cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
  grid_->setItem(row, 0, cell);
  grid_->setItem(row, 1, new QTableWidgetItem);
  // The check and the options are stored on the cell items, so they can be set only after setItem
  // has placed those.
  grid_->SetCellCheck(row, 1, false);
  grid_->SetCellOptions(row, 0, names_);
  return row;
}

bool GlanceListBox::RemoveItem(int row) {
  if (row < 0 || row >= grid_->rowCount()) return false;
  // Must be read before the removal, which changes the current row.
  const bool wasCurrent = row == grid_->currentRow();
  // The check is remembered by the name's text, and MoveItem puts it back when a row of that name
  // is moved.
  rememberedChecks_[GetItemText(row)] = IsItemChecked(row);
  grid_->removeRow(row);
  RefreshItems();
  // True tells the caller that the current row went and that others remain to select from.
  return wasCurrent && grid_->rowCount() > 0;
}

bool GlanceListBox::SelectItem(int row) {
  if (row < 0 || row >= grid_->rowCount()) return false;
  grid_->scrollToItem(grid_->item(row, 0));
  grid_->setCurrentCell(row, 0);
  return true;
}

qlonglong GlanceListBox::GetItemData(int row) const {
  QTableWidgetItem* it = grid_->GetCellItem(row, 0);
  // A missing cell gives -1, which is not a valid name index, so the range checks elsewhere pass
  // over it.
  return it ? it->data(ConfigGridCtrl::DataWordRole).toLongLong() : -1;
}

void GlanceListBox::SetItemData(int row, qlonglong data) {
  if (QTableWidgetItem* it = grid_->GetCellItem(row, 0)) it->setData(ConfigGridCtrl::DataWordRole, data);
}

void GlanceListBox::EditItem(int row) {
  QTableWidgetItem* it = grid_->GetCellItem(row, 0);
  if (!it) return;
  grid_->setFocus();
  grid_->setCurrentCell(row, 0);
  grid_->editItem(it);
  for (QToolButton* b : {new_, delete_, up_, down_})
    if (b) b->setEnabled(false);
}

void GlanceListBox::EnableButtons(bool enable) {
  editing_ = enable;
  if (!enable) {
    for (QToolButton* b : {new_, delete_, up_, down_}) delete b;
    // The pointers must be cleared because MakeButtons and RefreshItems take a non-null pointer
    // for a live button.
    new_ = delete_ = up_ = down_ = nullptr;
  } else {
    MakeButtons();
  }
  RefreshItems();
}

void GlanceListBox::RefreshItems() {
  const bool movable = editing_ && grid_->currentRow() >= 0;
  if (up_) up_->setEnabled(movable && grid_->currentRow() > 0);
  if (down_) down_->setEnabled(movable && grid_->currentRow() + 1 < grid_->rowCount());
  if (new_) new_->setEnabled(editing_ && grid_->rowCount() < names_.size());
  if (delete_) delete_->setEnabled(movable);
}

void GlanceListBox::RemoveAllItems() {
  // The names go along with the rows and columns, so AddItem refuses rows until new names are set.
  names_.clear();
  grid_->ResetGrid();
  RefreshItems();
}

void GlanceListBox::CreateNewItem() {
  QList<bool> taken(names_.size(), false);
  for (int r = 0; r < grid_->rowCount(); ++r) {
    const qlonglong d = GetItemData(r);
    if (d >= 0 && d < names_.size()) taken[static_cast<int>(d)] = true;
  }
  // Takes the first name no row uses. With names A, B and C and rows holding 0 and 2, only index 1
  // is free, so B is appended and opened for editing.
  for (int i = 0; i < names_.size(); ++i) {
    if (taken[i]) continue;
    const int row = AddItem(names_[i], i);
    if (row >= 0) EditItem(row);
    break;
  }
  RefreshItems();
}

void GlanceListBox::MoveItem(int row, int delta) {
  const int to = row + delta;
  if (row < 0 || to < 0 || row >= grid_->rowCount() || to >= grid_->rowCount()) return;
  QList<QTableWidgetItem*> a, b;
  for (int c = 0; c < grid_->columnCount(); ++c) {
    // takeItem hands the cell over without deleting it. Both rows are emptied first, because
    // setItem would delete an item still in its place.
    a.append(grid_->takeItem(row, c));
    b.append(grid_->takeItem(to, c));
  }
  for (int c = 0; c < grid_->columnCount(); ++c) {
    grid_->setItem(to, c, a[c]);
    grid_->setItem(row, c, b[c]);
  }
  grid_->setCurrentCell(to, 0);
  // A name removed earlier keeps its check when a row of that name moves.
  const auto found = rememberedChecks_.constFind(GetItemText(to));
  if (found != rememberedChecks_.constEnd()) SetItemCheck(to, found.value());
  // Sent queued, after the move is complete; row and column are -1 because kRowsMoved concerns the
  // list and not one cell.
  QMetaObject::invokeMethod(this, [this] { Q_EMIT endInplaceEdit(id_, -1, -1, kRowsMoved); }, Qt::QueuedConnection);
  RefreshItems();
}

// Keeps each name in one row by swapping. With names A and B in rows 0 and 1, a commit that leaves
// B in row 0 gives x = 1 and o = 0; row 0 takes data 1, and row 1, which held 1, becomes A with
// data 0.
void GlanceListBox::OnEndEdit(int row, int col, int result) {
  if (result & kEditCommitted) {
    const int x = static_cast<int>(names_.indexOf(GetItemText(row)));
    if (x >= 0 && row >= 0) {
      // The old index has to be read before it is overwritten, as it is what the other row
      // receives.
      const qlonglong o = GetItemData(row);
      SetItemData(row, x);
      for (int r = 0; r < grid_->rowCount(); ++r) {
        if (r == row || GetItemData(r) != x) continue;
        if (o >= 0 && o < names_.size()) {
          SetItemText(r, names_[static_cast<int>(o)]);
          SetItemData(r, o);
        }
        break;
      }
    }
  }
  // Sent after the swap, so the owner finds both rows settled; a cancelled edit is reported too.
  Q_EMIT endInplaceEdit(id_, row, col, result);
  RefreshItems();
}

}  // namespace config_controls_qt
