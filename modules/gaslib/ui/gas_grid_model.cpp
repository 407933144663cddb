/*
 * Builds the gas grids' views and items and runs their in-cell editors. The list under
 * kChoicesRole decides the editor: a cell that has one gets a drop-down, any other cell falls
 * through to the base delegate's editor. On opening, the cell's text is matched to an item; on
 * commit, the chosen item's whole text goes into the model, and whoever listens to itemChanged has
 * to cut it down to what the cell should hold.
 */
#include "ui/gas_grid_model.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QStyle>

#include <algorithm>

namespace gaslib {

QWidget* GasCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  const QStringList choices = index.data(kChoicesRole).toStringList();
  // A cell without kChoicesRole data gives an empty list here, so plain cells need no mark of
  // their own.
  if (choices.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
  auto* box = new QComboBox(parent);
  box->setEditable(false);
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  box->addItems(choices);
  // The list opens at least as wide as its longest item.
  QAbstractItemView* list = box->view();
  list->setMinimumWidth(list->sizeHintForColumn(0) + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list) +
                        2 * list->frameWidth());
  return box;
}

void GasCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  QStyledItemDelegate::updateEditorGeometry(editor, option, index);
  auto* box = qobject_cast<QComboBox*>(editor);
  if (!box) return;
  // An index column is sized for a number ("12") while its items read
  // "12 - Isobutylene": the open box takes its items' width, not the cell's.
  QRect r = editor->geometry();
  r.setWidth(std::max(r.width(), box->sizeHint().width()));
  editor->setGeometry(r);
}

void GasCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* box = qobject_cast<QComboBox*>(editor);
  if (!box) return QStyledItemDelegate::setEditorData(editor, index);
  const QString text = index.data(Qt::DisplayRole).toString();
  // The first search wants the whole text, which suits a source cell. For "4" it finds nothing,
  // and the second looks for "4 - ": that meets "4 - Acetone" but not "40 - ...", which a bare "4"
  // would also match.
  int at = box->findText(text);
  // An index cell holds the number of an item "n - name".
  if (at < 0) at = box->findText(text + " - ", Qt::MatchStartsWith);
  // With no match this is -1, an empty selection, and setModelData then leaves the cell as it was.
  box->setCurrentIndex(at);
}

void GasCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* box = qobject_cast<QComboBox*>(editor);
  if (!box) return QStyledItemDelegate::setModelData(editor, model, index);
  // Writes the full item, for example "4 - Acetone", not the number alone.
  if (box->currentIndex() >= 0) model->setData(index, box->currentText(), Qt::EditRole);
}

QTableView* MakeGrid(QWidget* parent, int id, QStandardItemModel*& model, QStyledItemDelegate* delegate) {
  // The parent owns both model and view; the caller's pointer merely refers to the model.
  model = new QStandardItemModel(parent);
  auto* grid = new QTableView(parent);
  grid->setProperty("velControlId", id);
  grid->setModel(model);
  // A view does not take ownership of its delegate, so several grids can share one.
  grid->setItemDelegate(delegate);
  grid->setTabKeyNavigation(true);
  grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->setGeometry(10, 94, 620, 360);
  grid->hide();
  return grid;
}

QStandardItem* MakeCell(const QString& text, bool editable) {
  auto* item = new QStandardItem(text);
  item->setEditable(editable);
  return item;
}

}  // namespace gaslib
