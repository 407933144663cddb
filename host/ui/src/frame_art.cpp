#include "hostui/frame_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace hostui {

namespace {

QPixmap canvas(int size = 48) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  return pm;
}

void drawFolder(QPainter& p) {
  QLinearGradient g(0, 10, 0, 42);
  g.setColorAt(0, QColor(0xFF, 0xD8, 0x6A));
  g.setColorAt(1, QColor(0xE8, 0xA8, 0x20));
  p.setPen(QPen(QColor(0x9A, 0x6A, 0x10), 1.5));
  p.setBrush(QColor(0xF2, 0xC0, 0x48));
  QPainterPath back;
  back.moveTo(5, 12);
  back.lineTo(18, 12);
  back.lineTo(22, 16);
  back.lineTo(41, 16);
  back.lineTo(41, 40);
  back.lineTo(5, 40);
  back.closeSubpath();
  p.drawPath(back);
  p.setBrush(g);
  QPainterPath front;
  front.moveTo(5, 40);
  front.lineTo(11, 22);
  front.lineTo(46, 22);
  front.lineTo(41, 40);
  front.closeSubpath();
  p.drawPath(front);
}

void drawDisk(QPainter& p) {
  p.setPen(QPen(QColor(0x1E, 0x3A, 0x6E), 1.5));
  p.setBrush(QColor(0x3A, 0x6E, 0xC8));
  p.drawRoundedRect(QRectF(7, 7, 34, 34), 3, 3);
  p.setBrush(QColor(0xF4, 0xF6, 0xFA));
  p.drawRect(QRectF(13, 7, 22, 13));
  p.setBrush(QColor(0x2A, 0x2A, 0x2A));
  p.drawRect(QRectF(28, 9, 4, 9));
  p.setBrush(QColor(0xDD, 0xE4, 0xF0));
  p.drawRect(QRectF(12, 26, 24, 15));
}

void drawPrinter(QPainter& p) {
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(14, 6, 20, 14));
  p.setBrush(QColor(0x8C, 0x92, 0x9C));
  p.drawRoundedRect(QRectF(5, 18, 38, 16), 3, 3);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(13, 28, 22, 14));
  p.setPen(QColor(0x60, 0x60, 0x60));
  for (int y = 32; y <= 38; y += 3) p.drawLine(16, y, 32, y);
  p.setBrush(QColor(0x40, 0xD0, 0x40));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(37, 23), 2, 2);
}

void drawInstrument(QPainter& p, bool automatic) {
  // A hand-held detector with a signal: the instrument the suite looks for.
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.5));
  p.setBrush(QColor(0xF0, 0x8C, 0x1E));
  p.drawRoundedRect(QRectF(8, 12, 20, 32), 4, 4);
  p.setBrush(QColor(0x20, 0x30, 0x28));
  p.drawRect(QRectF(12, 17, 12, 9));
  p.setBrush(QColor(0x50, 0x50, 0x50));
  p.drawEllipse(QPointF(18, 35), 3.5, 3.5);
  QPen wave(automatic ? QColor(0x1C, 0x8C, 0xE8) : QColor(0x2E, 0xA0, 0x40), 2.5);
  wave.setCapStyle(Qt::RoundCap);
  p.setPen(wave);
  p.setBrush(Qt::NoBrush);
  for (int r = 6; r <= 14; r += 4) p.drawArc(QRectF(30 - r, 14 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  if (!automatic) {
    // A pointer for the one link chosen by hand.
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.2));
    p.setBrush(Qt::white);
    QPolygonF arrow({{32, 26}, {32, 44}, {36, 40}, {40, 46}, {43, 44}, {39, 38}, {44, 37}});
    p.drawPolygon(arrow);
  }
}

void drawGear(QPainter& p) {
  p.setPen(QPen(QColor(0x3C, 0x40, 0x48), 1.5));
  p.setBrush(QColor(0x9A, 0xA2, 0xB0));
  QPainterPath gear;
  const QPointF c(24, 24);
  for (int i = 0; i < 8; ++i) {
    p.save();
    p.translate(c);
    p.rotate(i * 45);
    p.drawRect(QRectF(-4, -19, 8, 8));
    p.restore();
  }
  p.drawEllipse(c, 13, 13);
  p.setBrush(QColor(0xF0, 0xF0, 0xF0));
  p.drawEllipse(c, 5, 5);
}

}  // namespace

QIcon ToolbarIcon(int image) {
  QPixmap pm = canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  switch (image) {
    case 0: drawFolder(p); break;
    case 1: drawDisk(p); break;
    case 2: drawInstrument(p, true); break;
    case 3: drawInstrument(p, false); break;
    case 4: drawGear(p); break;
    case 8: drawPrinter(p); break;
    default: break;
  }
  p.end();
  return QIcon(pm);
}

const QPixmap& StartPaneTile() {
  static const QPixmap tile = [] {
    QPixmap pm(96, 96);
    QPainter p(&pm);
    p.fillRect(pm.rect(), QColor(0xEC, 0xF1, 0xF8));
    // A faint dot pattern that repeats without seams.
    p.setPen(QColor(0xDC, 0xE5, 0xF1));
    for (int y = 6; y < 96; y += 12)
      for (int x = (y / 12 % 2) ? 12 : 6; x < 96; x += 12) p.drawPoint(x, y);
    return pm;
  }();
  return tile;
}

QPixmap ProgramIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 48.0, size / 48.0);
  QLinearGradient g(0, 0, 0, 48);
  g.setColorAt(0, QColor(0x2F, 0x80, 0xD8));
  g.setColorAt(1, QColor(0x14, 0x4C, 0x94));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(2, 2, 44, 44), 9, 9);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(14, 9, 20, 30), 4, 4);
  p.setBrush(QColor(0x20, 0x30, 0x28));
  p.drawRect(QRectF(17, 13, 14, 9));
  p.setBrush(QColor(0xF0, 0x8C, 0x1E));
  p.drawEllipse(QPointF(24, 31), 4, 4);
  return pm;
}

}  // namespace hostui
