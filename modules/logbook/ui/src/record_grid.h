#pragma once
// The record grids: a read-only table model over an event's sheet (read in
// place, one visible-row list per filter change), a header that draws group
// captions over their columns with a filter button per column, and the view
// with the filter menu and the clipboard keys.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>

#include <vector>

#include "logbook/sheet_data.h"
#include "logbook/views/view_rules.h"

namespace logbook_ui {

class SheetTableModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit SheetTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // The cells stay the event's; the model reads them in place until the
  // next SetSheet or SetMessage.
  void SetSheet(const logbook::views::SheetTable& sheet);
  // A table of its title only: the message in one wide column.
  void SetMessage(const QString& text);
  void Clear();
  const logbook::views::SheetTable& Table() const { return table_; }
  void SetFilters(const logbook::views::FilterMap& filters);
  const logbook::views::FilterMap& Filters() const { return filters_; }
  logbook::views::FilterMap& MutableFilters() { return filters_; }
  // Recomputes the visible rows after a filter or sort change.
  void Refilter();
  // Column sorting from the header; column -1 is the sheet's own order. A
  // new sheet or message starts unsorted.
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int SortColumn() const { return sortColumn_; }
  logbook::views::SortState SortOf(int column) const {
    return column == sortColumn_ ? sortState_ : logbook::views::SortState::None;
  }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

  // headerData's role of a column's group caption (the header's first
  // line, drawn once over the columns that share it).
  static constexpr int kGroupRole = Qt::UserRole + 1;
  // The caption line and the group line of a column's head.
  QString ColumnCaption(int column) const;
  QString ColumnGroup(int column) const;
  // The whole head of a column: its group and caption on one line.
  QString ColumnHeadText(int column) const;
  int Leading() const { return leading_; }
  // The sheet row (data rows from 0) shown at a view row.
  int SheetRow(int viewRow) const { return static_cast<int>(visible_[static_cast<size_t>(viewRow)]); }
  size_t DataRowCount() const { return table_.Rows(); }
  // A title-only table: its message.
  QString Message() const { return message_; }
  // data() calls so far (for the benchmark).
  mutable uint64_t dataCalls = 0;

private:
  logbook::views::SheetTable table_;
  QString message_;
  int leading_ = 2;
  logbook::views::FilterMap filters_;
  std::vector<uint32_t> visible_;
  int sortColumn_ = -1;
  logbook::views::SortState sortState_ = logbook::views::SortState::None;
};

class GroupHeaderView : public QHeaderView {
  Q_OBJECT
public:
  explicit GroupHeaderView(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  int LineHeight() const;
  // The filter button of a column in viewport coordinates; empty for
  // column 0, which has none.
  QRect ButtonRectOf(int column) const;
  // The tip over a column's filter button.
  QString ButtonTip(int column) const;

Q_SIGNALS:
  void filterButtonClicked(int column, QRect buttonRect);

protected:
  void paintEvent(QPaintEvent* e) override;
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  QRect ButtonRect(const QRect& section) const;

private:
  SheetTableModel* Sheet() const;
  // A press on a filter button: its release must not sort.
  bool buttonPressed_ = false;
};

class CMultiLineHeaderGridCtrl : public QTableView {
  Q_OBJECT
public:
  static constexpr int kSetFilter = 32863;
  static constexpr int kClearFilter = 32864;
  static constexpr int kClearAllFilters = 32772;

  explicit CMultiLineHeaderGridCtrl(QWidget* parent = nullptr);
  SheetTableModel* Sheet() const { return model_; }
  GroupHeaderView* Header() const { return header_; }
  // TAB-separated text of the selection, rows by CR LF.
  QString SelectionText() const;
  int CurrentHeaderColumn() const { return headerColumn_; }
  // The filter menu's commands (also used by tests without a menu).
  void OnSetFilter();
  void OnClearFilter();
  void OnClearAllFilters();
  void SetCurrentHeaderColumn(int c) { headerColumn_ = c; }
  // Fits the columns to their longest texts (never narrower).
  void FitColumns();

protected:
  void keyPressEvent(QKeyEvent* e) override;

private:
  void OnHeaderButton(int column, QRect rect);
  SheetTableModel* model_;
  GroupHeaderView* header_;
  int headerColumn_ = -1;
};

}  // namespace logbook_ui
