#pragma once
// A record list row that sorts by its record index, never by its text, so
// record 1000 follows 999.
#include <QTreeWidgetItem>

namespace calreport::ui {

class RecordItem : public QTreeWidgetItem {
public:
  static constexpr int kIndexRole = Qt::UserRole;
  explicit RecordItem(int index) { setData(0, kIndexRole, index); }
  static int Index(const QTreeWidgetItem* item) { return item->data(0, kIndexRole).toInt(); }
  bool operator<(const QTreeWidgetItem& other) const override { return Index(this) < Index(&other); }
};

}  // namespace calreport::ui
