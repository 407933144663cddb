#pragma once
// The small multi-line hover tip of the module's picture buttons. Showing and
// placing it belong to the button that owns it.
#include <QString>
#include <QWidget>

#include <vector>

namespace modkit_ui {

class CTooltipWnd : public QWidget {
  Q_OBJECT
public:
  explicit CTooltipWnd(QWidget* owner = nullptr);

  // Stores the text; with resize the window takes the text's size (widest
  // line, at least 30, plus 10; lines times the line height, plus 10),
  // keeping its position. Lines are cut at each line feed.
  void SetText(const QString& text, bool resize);
  QString Text() const { return text_; }
  int LineHeight() const { return lineHeight_; }
  // Where line i is drawn.
  QPoint LineOrigin(int line) const { return QPoint(3, 3 + line * lineHeight_); }

protected:
  void paintEvent(QPaintEvent* e) override;

private:
  QStringList lines() const;

  QString text_;
  int lineHeight_ = 20;
};

}  // namespace modkit_ui
