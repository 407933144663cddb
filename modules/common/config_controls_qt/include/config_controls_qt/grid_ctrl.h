#pragma once
// The grid of the table pages: cells by (row, column), one reset that gives
// every table page the same look, clipboard keys, and notifications that
// reach the owner after the edit is over and carry row and column by value.
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <string>
#include <vector>

namespace config_controls_qt {

// Result of an ended in-place edit: the value was taken.
inline constexpr int kEditCommitted = 4;
// The notification of a glance list whose rows were moved (row and column
// -1): the whole list is read again.
inline constexpr int kRowsMoved = 0x100;

class ConfigGridCtrl : public QTableWidget {
  Q_OBJECT
public:
  // Cell roles the delegate reads.
  enum Role {
    OptionsRole = Qt::UserRole + 1,  // QStringList: a drop-down of these
    ValidCharsRole,                  // QString: the characters a cell accepts
    MaskRole,                        // QString: an input mask
    ReadOnlyRole,                    // bool: the editor opens read-only
    DataWordRole,                    // qlonglong: the caller's data word
    MarkedRole,                      // bool: a refused cell the user is shown
  };

  ConfigGridCtrl(int id, QWidget* parent);
  int Id() const { return id_; }

  // Empty text outside the grid.
  QString GetCellText(int row, int col) const;
  // 0 outside the grid, else 1.
  int SetCellText(int row, int col, const QString& text);
  QTableWidgetItem* GetCellItem(int row, int col) const;
  void ResetGrid();
  int InsertColumn(const QString& title, int width);
  int AddRow(const std::vector<std::string>& cells);
  void SetCellOptions(int row, int col, const QStringList& options);
  void SetCellValidChars(int row, int col, const QString& chars);
  void SetCellMask(int row, int col, const QString& mask);
  // The pages' mask over a template, as a Qt input mask (see
  // IControlView::GridSetCellMask); typed positions may stay empty.
  static QString InputMaskFrom(const QString& mask, const QString& templ);
  void SetCellTextColor(int row, int col, int32_t colorRef);
  void SetCellBackColor(int row, int col, uint32_t colorRef);
  // A refused cell: made current and scrolled to, so the user finds it.
  void MarkCell(int row, int col);
  void SetCellEditable(int row, int col, bool editable);
  void SetCellReadOnly(int row, int col, bool readOnly);
  // A check cell (boolean value, toggled by the space key unless read-only).
  void SetCellCheck(int row, int col, bool checked);
  bool CellChecked(int row, int col) const;

Q_SIGNALS:
  // Queued: the owner reads the value after the edit has ended.
  void endInplaceEdit(int id, int row, int col, int result);
  void itemChanged(int id);

protected:
  void keyPressEvent(QKeyEvent* e) override;
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
  void CopySelection(bool cut);
  void Paste();
  int id_;
  bool committed_ = false;
};

// Editors of the grid cells: a drop-down, a mask, a character filter, a
// read-only line.
class ConfigGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// A table page's grid fills the page client to 20 pixels short of its
// right and bottom edges from where it stands; the cross calibration table
// keeps the size its page gave it.
void FitGridToClient(ConfigGridCtrl* grid, const QSize& client);

}  // namespace config_controls_qt
