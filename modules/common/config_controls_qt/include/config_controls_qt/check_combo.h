#pragma once
// A drop-down of entries with check boxes; the closed combo shows the ticked
// entries joined by "; " (Linux has no user list separator). An entry's
// check state is its item data: 0 unchecked, anything else checked.
#include <QComboBox>

namespace config_controls_qt {

class CheckComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit CheckComboBox(QWidget* parent);
  static QString Separator() { return QStringLiteral("; "); }

  bool SetItemCheck(int index, bool checked);
  bool ItemChecked(int index) const;
  void SetAllChecks(bool checked);
  QString JoinedText() const;
  // Toggles an entry as a click or the space key in the open list does.
  void ToggleItem(int index);

Q_SIGNALS:
  void selChange();

protected:
  void paintEvent(QPaintEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace config_controls_qt
