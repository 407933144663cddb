/*
 * Provides a table whose cells carry their own editing rules, and the delegate that applies them.
 * The setters store options, masks, valid characters and the read-only mark as item data; when an
 * edit starts, the delegate reads those roles to choose and limit the editor. The end of an edit
 * passes through commitData and then closeEditor, which share committed_ to tell a commit from a
 * cancel. Notices to the owner are queued, so they arrive after the table has finished its own
 * work.
 */
#include "config_controls_qt/grid_ctrl.h"

#include <QColor>
#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace config_controls_qt {

ConfigGridCtrl::ConfigGridCtrl(int id, QWidget* parent) : QTableWidget(parent), id_(id) {
  setProperty("velControlId", id);
  setItemDelegate(new ConfigGridDelegate(this));
  ResetGrid();
  connect(this, &QTableWidget::currentCellChanged, this, [this](int, int, int, int) {
    // Queued so that the owner is called only after the table has finished changing its current
    // cell.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT itemChanged(id_); }, Qt::QueuedConnection);
  });
}

// Returns null both outside the grid and for a cell that has no item yet; the cell setters that go
// through it then do nothing.
QTableWidgetItem* ConfigGridCtrl::GetCellItem(int row, int col) const {
  if (row < 0 || col < 0 || row >= rowCount() || col >= columnCount()) return nullptr;
  return item(row, col);
}

QString ConfigGridCtrl::GetCellText(int row, int col) const {
  QTableWidgetItem* it = GetCellItem(row, col);
  return it ? it->text() : QString();
}

// Unlike the other setters it makes a missing item, and it returns 0 only when the cell lies
// outside the grid.
int ConfigGridCtrl::SetCellText(int row, int col, const QString& text) {
  if (row < 0 || col < 0 || row >= rowCount() || col >= columnCount()) return 0;
  QTableWidgetItem* it = item(row, col);
  if (!it) {
    it = new QTableWidgetItem;
    setItem(row, col, it);
  }
  it->setText(text);
  return 1;
}

// Drops the columns as well as the rows, so the columns have to be inserted again before AddRow
// has cells to fill.
void ConfigGridCtrl::ResetGrid() {
  setRowCount(0);
  setColumnCount(0);
  setShowGrid(true);
  // With sorting on, a row could move as soon as its cell is written, and the row numbers callers
  // hold would no longer fit.
  setSortingEnabled(false);
  horizontalHeader()->setVisible(true);
  horizontalHeader()->setSectionsClickable(true);
  verticalHeader()->setVisible(true);
  verticalHeader()->setFixedWidth(30);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
}

int ConfigGridCtrl::InsertColumn(const QString& title, int width) {
  const int col = columnCount();
  insertColumn(col);
  auto* header = new QTableWidgetItem(title);
  header->setTextAlignment(Qt::AlignCenter);
  setHorizontalHeaderItem(col, header);
  setColumnWidth(col, width);
  return col;
}

int ConfigGridCtrl::AddRow(const std::vector<std::string>& cells) {
  const int row = rowCount();
  insertRow(row);
  for (int c = 0; c < columnCount(); ++c) {
    // Every column gets an item, even when the text list is shorter, because the per-cell setters
    // need one; texts beyond the last column are dropped.
    auto* it = new QTableWidgetItem(static_cast<size_t>(c) < cells.size() ? QString::fromStdString(cells[c]) : QString());
    it->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setItem(row, c, it);
  }
  return row;
}

void ConfigGridCtrl::SetCellOptions(int row, int col, const QStringList& options) {
  if (QTableWidgetItem* it = GetCellItem(row, col)) it->setData(OptionsRole, options);
}
void ConfigGridCtrl::SetCellValidChars(int row, int col, const QString& chars) {
  if (QTableWidgetItem* it = GetCellItem(row, col)) it->setData(ValidCharsRole, chars);
}
// Builds a Qt input mask from a template in which '_' marks a place to type and anything else is
// fixed. Mask "DD-A" with template "__-_" gives "00\-n": two digits, a fixed dash and a letter or
// digit. The mask letters chosen permit a character without requiring it.
QString ConfigGridCtrl::InputMaskFrom(const QString& mask, const QString& templ) {
  QString out;
  for (int i = 0; i < templ.size(); ++i) {
    const QChar t = templ[i];
    if (t != QLatin1Char('_')) {
      // Fixed characters are escaped, since one such as 9 or A would otherwise be read as a mask
      // letter.
      out += QLatin1Char('\\');
      out += t;
      continue;
    }
    // Places beyond the end of a shorter mask accept any non-blank character.
    const QChar m = i < mask.size() ? mask[i] : QLatin1Char('*');
    if (m == QLatin1Char('D'))
      out += QLatin1Char('0');
    else if (m == QLatin1Char('C'))
      out += QLatin1Char('a');
    else if (m == QLatin1Char('A'))
      out += QLatin1Char('n');
    else
      out += QLatin1Char('x');
  }
  return out;
}

// The colour has red in its lowest byte, so 0x00FF8000 is red 0, green 128 and blue 255. A
// negative value removes the cell's own colour and brings back the default.
void ConfigGridCtrl::SetCellTextColor(int row, int col, int32_t colorRef) {
  QTableWidgetItem* it = GetCellItem(row, col);
  if (!it) return;
  if (colorRef < 0)
    it->setData(Qt::ForegroundRole, QVariant());
  else
    it->setForeground(QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF));
}

void ConfigGridCtrl::SetCellBackColor(int row, int col, uint32_t colorRef) {
  QTableWidgetItem* it = GetCellItem(row, col);
  if (!it) return;
  // Anything in the top byte means no colour of its own, as a negative value does for the text.
  if (colorRef & 0xFF000000u)
    it->setData(Qt::BackgroundRole, QVariant());
  else
    it->setBackground(QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF));
}

void ConfigGridCtrl::MarkCell(int row, int col) {
  QTableWidgetItem* it = GetCellItem(row, col);
  if (!it) return;
  it->setData(MarkedRole, true);
  setCurrentItem(it);
  scrollToItem(it);
  viewport()->update(visualItemRect(it));
}

void ConfigGridCtrl::SetCellMask(int row, int col, const QString& mask) {
  if (QTableWidgetItem* it = GetCellItem(row, col)) it->setData(MaskRole, mask);
}
// Clears or sets the item flag, without which no editor opens at all. The read-only mark below is
// separate: an editor may still open, but it takes no input and its text is not stored.
void ConfigGridCtrl::SetCellEditable(int row, int col, bool editable) {
  if (QTableWidgetItem* it = GetCellItem(row, col))
    it->setFlags(editable ? it->flags() | Qt::ItemIsEditable : it->flags() & ~Qt::ItemIsEditable);
}
void ConfigGridCtrl::SetCellReadOnly(int row, int col, bool readOnly) {
  if (QTableWidgetItem* it = GetCellItem(row, col)) it->setData(ReadOnlyRole, readOnly);
}
void ConfigGridCtrl::SetCellCheck(int row, int col, bool checked) {
  if (QTableWidgetItem* it = GetCellItem(row, col)) {
    // A check cell loses its editable flag, so that no text editor opens over the box.
    it->setFlags((it->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  }
}
bool ConfigGridCtrl::CellChecked(int row, int col) const {
  QTableWidgetItem* it = GetCellItem(row, col);
  return it && it->checkState() == Qt::Checked;
}

void ConfigGridCtrl::commitData(QWidget* editor) {
  // Remembered for closeEditor, which runs after it; an edit given up with Escape comes there
  // without passing through here.
  committed_ = true;
  QTableWidget::commitData(editor);
}

void ConfigGridCtrl::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  // Read before the base call, because closing with Tab moves the current cell on to the next one
  // and the report would name the wrong cell.
  const QModelIndex at = currentIndex();
  const int row = at.isValid() ? at.row() : -1;
  const int col = at.isValid() ? at.column() : -1;
  const int result = committed_ ? kEditCommitted : 0;
  // Cleared for the next edit, which would otherwise count as committed even when cancelled.
  committed_ = false;
  QTableWidget::closeEditor(editor, hint);
  // Queued, so the owner reads the value once the edit is over; row and
  // column travel by value and outlive any cell the owner may remove.
  QMetaObject::invokeMethod(
      this, [this, row, col, result] { Q_EMIT endInplaceEdit(id_, row, col, result); }, Qt::QueuedConnection);
}

void ConfigGridCtrl::keyPressEvent(QKeyEvent* e) {
  // While a cell is being edited the clipboard keys are not taken for the grid.
  if (state() != QAbstractItemView::EditingState && (e->modifiers() & Qt::ControlModifier)) {
    switch (e->key()) {
      case Qt::Key_C:
      case Qt::Key_Insert:
        CopySelection(false);
        return;
      case Qt::Key_X:
        CopySelection(true);
        return;
      case Qt::Key_V:
        Paste();
        return;
      case Qt::Key_A:
        selectAll();
        return;
      default:
        break;
    }
  }
  // A read-only check cell does not toggle on the space key.
  if (e->key() == Qt::Key_Space) {
    if (QTableWidgetItem* it = currentItem(); it && it->data(ReadOnlyRole).toBool()) return;
  }
  QTableWidget::keyPressEvent(e);
}

void ConfigGridCtrl::CopySelection(bool cut) {
  const QModelIndexList sel = selectedIndexes();
  if (sel.isEmpty()) return;
  // The bounds start inside out, so the first selected cell sets all four.
  int top = rowCount(), left = columnCount(), bottom = -1, right = -1;
  for (const QModelIndex& i : sel) {
    top = std::min(top, i.row());
    bottom = std::max(bottom, i.row());
    left = std::min(left, i.column());
    right = std::max(right, i.column());
  }
  QString out;
  // Copies the rectangle around the selection and leaves unselected cells empty, so that columns
  // keep their places. With a at (0,0) and b at (1,2), the first line is a and two tabs, the
  // second two tabs and b.
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      if (c > left) out += QLatin1Char('\t');
      if (selectionModel()->isSelected(model()->index(r, c))) out += GetCellText(r, c);
    }
    out += QLatin1Char('\n');
  }
  QApplication::clipboard()->setText(out);
  // Cells that are read-only or not editable are copied but keep their text.
  if (cut)
    for (const QModelIndex& i : sel)
      if (QTableWidgetItem* it = item(i.row(), i.column());
          it && (it->flags() & Qt::ItemIsEditable) && !it->data(ReadOnlyRole).toBool())
        it->setText(QString());
}

void ConfigGridCtrl::Paste() {
  const QModelIndex at = currentIndex();
  if (!at.isValid()) return;
  QString text = QApplication::clipboard()->text();
  // CopySelection ends every row with a newline; left in, the last one would count as an extra
  // empty line and blank the first cell of the row below.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  const QStringList lines = text.split(QLatin1Char('\n'));
  // Pasting starts at the current cell and stops at the grid's edges; it adds no rows or columns.
  for (int r = 0; r < lines.size() && at.row() + r < rowCount(); ++r) {
    const QStringList cells = lines[r].split(QLatin1Char('\t'));
    for (int c = 0; c < cells.size() && at.column() + c < columnCount(); ++c) {
      QTableWidgetItem* it = item(at.row() + r, at.column() + c);
      // Only cells the user could type into take pasted text.
      if (it && (it->flags() & Qt::ItemIsEditable) && !it->data(ReadOnlyRole).toBool()) it->setText(cells[c]);
    }
  }
}

// ---- delegate

QWidget* ConfigGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  const QStringList options = index.data(ConfigGridCtrl::OptionsRole).toStringList();
  // Options take precedence: a cell that has them gets a list, and its mask and valid characters
  // are not used.
  if (!options.isEmpty()) {
    auto* combo = new QComboBox(parent);
    combo->addItems(options);
    combo->setEnabled(!index.data(ConfigGridCtrl::ReadOnlyRole).toBool());
    return combo;
  }
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  edit->setReadOnly(index.data(ConfigGridCtrl::ReadOnlyRole).toBool());
  const QString mask = index.data(ConfigGridCtrl::MaskRole).toString();
  if (!mask.isEmpty()) edit->setInputMask(mask);
  const QString chars = index.data(ConfigGridCtrl::ValidCharsRole).toString();
  // The characters are escaped, so "0-9" allows just 0, the dash and 9 and is not read as a range
  // of digits.
  if (!chars.isEmpty())
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QLatin1Char('[') + QRegularExpression::escape(chars) + QStringLiteral("]*")), edit));
  (void)option;
  return edit;
}

void ConfigGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = index.data(Qt::EditRole).toString();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // A text that is not among the options gives index -1, so the list opens with nothing
    // selected.
    combo->setCurrentIndex(combo->findText(text));
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setText(text);
}

void ConfigGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  // Keeps the stored text even when the view commits an editor opened on a read-only cell.
  if (index.data(ConfigGridCtrl::ReadOnlyRole).toBool()) return;
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, combo->currentText());
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) model->setData(index, edit->text());
}

void FitGridToClient(ConfigGridCtrl* grid, const QSize& client) {
  if (grid->windowTitle() == QLatin1String("Cross Calibration") ||
      grid->accessibleName() == QLatin1String("Cross Calibration"))
    return;
  const QPoint at = grid->pos();
  // Keeps the grid's top left corner and leaves 20 pixels free at the right and bottom. In a
  // client of 600 x 400 a grid at (10, 50) becomes 570 x 330; a client too small gives 0, not a
  // negative size.
  grid->setGeometry(at.x(), at.y(), std::max(0, client.width() - 20 - at.x()),
                    std::max(0, client.height() - 20 - at.y()));
}

}  // namespace config_controls_qt
