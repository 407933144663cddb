#pragma once
// The cells of the gas grids: a table model per grid, and the delegate that
// gives a cell with a choice list a drop-down list (no free text) and every
// other editable cell a line edit. A delegate's commit is the end of a cell
// edit; the window hears it as the model's itemChanged.
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace gaslib {

// QStringList of a drop-down cell's items.
inline constexpr int kChoicesRole = Qt::UserRole + 1;

class GasCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
};

// A grid: a table view over its own model, hidden until its view is chosen.
QTableView* MakeGrid(QWidget* parent, int id, QStandardItemModel*& model, QStyledItemDelegate* delegate);
// An item with text, editable or in the read-only state.
QStandardItem* MakeCell(const QString& text, bool editable);

}  // namespace gaslib
