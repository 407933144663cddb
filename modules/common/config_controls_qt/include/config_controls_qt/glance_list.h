#pragma once
// The editable ordered list of the pages: a grid of names with a "selected"
// check, buttons to add, delete and move rows. Rows take their names from
// the name list, whose size is the most rows the list holds.
#include <QMap>
#include <QStringList>
#include <QWidget>

#include "config_controls_qt/grid_ctrl.h"

class QToolButton;

namespace config_controls_qt {

class GlanceListBox : public QWidget {
  Q_OBJECT
public:
  GlanceListBox(int id, QWidget* parent);
  int Id() const { return id_; }
  ConfigGridCtrl* Grid() const { return grid_; }

  QStringList& Names() { return names_; }
  void SetNames(const QStringList& names) { names_ = names; }

  int InsertColumn(int col, const QString& title, int width);
  // -1 when the list already holds as many rows as there are names; a
  // negative index appends.
  int AddItem(const QString& text, qlonglong data, int index = -1);
  // True when the removed row was the current one and rows remain.
  bool RemoveItem(int row);
  int GetCount() const { return grid_->rowCount(); }
  int GetSelItem() const { return grid_->currentRow(); }
  bool SelectItem(int row);
  QString GetItemText(int row) const { return grid_->GetCellText(row, 0); }
  void SetItemText(int row, const QString& text) { grid_->SetCellText(row, 0, text); }
  qlonglong GetItemData(int row) const;
  void SetItemData(int row, qlonglong data);
  bool IsItemChecked(int row) const { return grid_->CellChecked(row, 1); }
  void SetItemCheck(int row, bool checked) { grid_->SetCellCheck(row, 1, checked); }
  void EditItem(int row);
  void EnableButtons(bool enable);
  bool ButtonsEnabled() const { return editing_; }
  void RefreshItems();
  void RemoveAllItems();
  // The "new" button: the first name no row holds yet.
  void CreateNewItem();
  void MoveItem(int row, int delta);
  // Count of standard button windows (new, delete, up, down).
  int ButtonCount() const;
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

Q_SIGNALS:
  // Posted after a rename or a move, to the page (row -1 after a move).
  void endInplaceEdit(int id, int row, int col, int result);

private:
  void OnEndEdit(int row, int col, int result);
  void MakeButtons();

  int id_;
  ConfigGridCtrl* grid_;
  QStringList names_;
  QMap<QString, bool> rememberedChecks_;
  bool editing_ = true;
  QToolButton* new_ = nullptr;
  QToolButton* delete_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
};

}  // namespace config_controls_qt
