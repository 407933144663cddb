/*
 * Shows a tip text of one or more lines in a small frameless window that does not take the focus.
 * SetText stores the text and, when asked, measures it to size the window; paintEvent later splits
 * the same stored text again and draws it line by line.
 */
#include "modkit_ui/tooltip_wnd.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace modkit_ui {

namespace {
const QColor kTipBackground(255, 255, 225);
}

CTooltipWnd::CTooltipWnd(QWidget* owner) : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint) {
  // A tip never takes the focus from the window the user works in.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setFont(QApplication::font());
}

QStringList CTooltipWnd::lines() const {
  QString t = text_;
  // Dropping carriage returns makes CRLF and LF texts split alike. An empty text still gives one
  // empty line.
  t.remove(QLatin1Char('\r'));
  return t.split(QLatin1Char('\n'));
}

void CTooltipWnd::SetText(const QString& text, bool resize) {
  text_ = text;
  if (resize) {
    QFontMetrics fm(font());
    const QStringList all = lines();
    int widest = 0;
    for (const QString& line : all) widest = std::max(widest, fm.horizontalAdvance(line));
    lineHeight_ = fm.height();
    // A text 12 pixels wide gives a width of 40, one of 100 pixels gives 110.
    const int width = std::max(widest, 30) + 10;
    const int height = static_cast<int>(all.size()) * lineHeight_ + 10;
    this->resize(width, height);
  }
  if (isVisible()) update();
}

void CTooltipWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kTipBackground);
  // The thin border of the tip window.
  p.setPen(palette().color(QPalette::WindowText));
  // A one-pixel outline reaches one pixel beyond the rectangle's size, so it is shrunk to keep the
  // right and bottom edges visible.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setFont(font());
  const QFontMetrics fm(font());
  const QStringList all = lines();
  for (int i = 0; i < all.size(); ++i) {
    QPoint origin = LineOrigin(i);
    // drawText places the baseline, hence the ascent added to the line's top.
    p.drawText(QPoint(origin.x(), origin.y() + fm.ascent()), all[i]);
  }
}

}  // namespace modkit_ui
