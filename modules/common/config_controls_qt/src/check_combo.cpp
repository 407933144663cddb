/*
 * Turns a combo box into a tick list whose closed face shows the ticked entries joined into one
 * text. The event filter on the popup leads clicks and Space to ToggleItem, which flips the tick
 * through SetItemCheck and then emits selChange. Ticks set by program through SetItemCheck or
 * SetAllChecks emit no selChange.
 */
#include "config_controls_qt/check_combo.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace config_controls_qt {

CheckComboBox::CheckComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  // Mouse events arrive at the viewport and key events at the view itself, so the filter has to
  // sit on both.
  view()->viewport()->installEventFilter(this);
  view()->installEventFilter(this);
}

bool CheckComboBox::SetItemCheck(int index, bool checked) {
  if (index < 0 || index >= count()) return false;
  // ItemChecked reads the tick from UserRole; CheckStateRole only shows it in the list, so both
  // are written together.
  setItemData(index, checked ? 1 : 0, Qt::UserRole);
  setItemData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  update();
  return true;
}

bool CheckComboBox::ItemChecked(int index) const {
  return index >= 0 && index < count() && itemData(index, Qt::UserRole).toLongLong() != 0;
}

void CheckComboBox::SetAllChecks(bool checked) {
  for (int i = 0; i < count(); ++i) SetItemCheck(i, checked);
}

QString CheckComboBox::JoinedText() const {
  QString out;
  for (int i = 0; i < count(); ++i) {
    if (!ItemChecked(i)) continue;
    if (!out.isEmpty()) out += Separator();
    out += itemText(i);
  }
  return out;
}

void CheckComboBox::ToggleItem(int index) {
  if (index < 0 || index >= count()) return;
  SetItemCheck(index, !ItemChecked(index));
  Q_EMIT selChange();
}

void CheckComboBox::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  opt.currentText = JoinedText();
  opt.currentIcon = QIcon();
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool CheckComboBox::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view()->viewport()) {
    if (e->type() == QEvent::MouseButtonRelease) {
      // The list stays open while the user ticks; a click below the last
      // entry changes nothing.
      const QModelIndex at = view()->indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
      if (at.isValid()) ToggleItem(at.row());
      return true;
    }
  } else if (watched == view() && e->type() == QEvent::KeyPress) {
    if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
      // With no current entry the row is -1, which ToggleItem ignores.
      ToggleItem(view()->currentIndex().row());
      return true;
    }
  }
  return QComboBox::eventFilter(watched, e);
}

}  // namespace config_controls_qt
