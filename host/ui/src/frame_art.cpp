/*
 * Draws the program's icons and instrument pictures with QPainter calls instead of loading image
 * files. Small helpers each paint one part, such as a body, display or grille, and the larger
 * functions stack them back to front, so the order of calls decides what covers what. Toolbar and
 * strip images use a 48 x 48 grid, while instrument pictures use a 96 x 128 frame and are looked
 * up by number in a table. Helpers leave their pen and brush set on the shared painter, so each
 * step sets what it needs before drawing.
 */
#include "hostui/frame_art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <map>

namespace hostui {

namespace {

// A new QPixmap has undefined contents, so it is cleared before anything is drawn. The default
// size matches the 48-unit grid that the toolbar drawings use.
QPixmap canvas(int size = 48) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  return pm;
}

// The flat back panel goes down first and the sloping front covers its lower part. The gradient
// runs in the painter's coordinates from y = 10 to 42, not relative to the shape.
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

// The order gives the depth: the body hides the lower end of the upper sheet, and the lower sheet
// is then laid over the body.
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

// Both variants share the body; automatic picks the colour of the waves and leaves out the
// pointer.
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
  // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so this
  // spans -45 to +45 degrees and opens to the right. The radii are 6, 10 and 14, all centred on
  // (30, 14).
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
    // Each tooth is drawn straight up from the centre and turned by a multiple of 45 degrees.
    // Without save and restore the translations and rotations would add up from tooth to tooth.
    p.save();
    p.translate(c);
    p.rotate(i * 45);
    p.drawRect(QRectF(-4, -19, 8, 8));
    p.restore();
  }
  // Drawn after the teeth to hide their inner ends: they reach in to 11 units from the centre, the
  // disc out to 13.
  p.drawEllipse(c, 13, 13);
  p.setBrush(QColor(0xF0, 0xF0, 0xF0));
  p.drawEllipse(c, 5, 5);
}

}  // namespace

// Numbers without a case give a fully transparent icon, not a null one, so the caller still gets
// an image of the usual size.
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
  // Painting ends before the pixmap is handed to the icon.
  p.end();
  return QIcon(pm);
}

// The tile is built on the first call and kept until the program ends, so the returned reference
// stays valid. As a QPixmap it needs the GUI application to exist by then.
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
  // All shapes below are given on a 48-unit grid and scaled to the requested size; 16 pixels gives
  // a factor of one third. The divisor is 48.0 because integer division would give 0 for sizes
  // under 48.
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

namespace {

// The instrument artwork draws with these; none of them is pure white, which
// the icon list takes for transparency.
const QColor kOutline(0x30, 0x34, 0x3A);
const QColor kScreen(0x1E, 0x2C, 0x26);
const QColor kLcd(0x9C, 0xE0, 0xA8);
const QColor kLight(0xF4, 0xF4, 0xEE);
const QColor kRubber(0x3A, 0x3E, 0x44);

// Sets only the pen; the brush keeps its last value, so callers choose a fill themselves.
void outline(QPainter& p, qreal width = 1.5, QColor colour = kOutline) {
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// The radiation sign: three blades round a dot.
void trefoil(QPainter& p, QPointF c, qreal r, QColor fg = QColor(0x20, 0x20, 0x20),
             QColor bg = QColor(0xF6, 0xD0, 0x2A)) {
  p.setPen(Qt::NoPen);
  p.setBrush(bg);
  p.drawEllipse(c, r, r);
  p.setBrush(fg);
  QRectF blade(c.x() - r * 0.85, c.y() - r * 0.85, r * 1.7, r * 1.7);
  // The blades start at 60, 180 and 300 degrees and are 60 degrees wide, which leaves equal gaps
  // between them.
  for (int i = 0; i < 3; ++i) p.drawPie(blade, (60 + i * 120) * 16, 60 * 16);
  // A disc in the background colour cuts off the inner ends of the blades before the centre dot is
  // drawn. With r = 8 the blades reach 6.8, the cleared disc 2.56 and the dot 1.6.
  p.setBrush(bg);
  p.drawEllipse(c, r * 0.32, r * 0.32);
  p.setBrush(fg);
  p.drawEllipse(c, r * 0.2, r * 0.2);
}

// A display with a reading or a few bars.
void display(QPainter& p, const QRectF& r, int bars) {
  outline(p, 1.0);
  p.setBrush(kScreen);
  p.drawRoundedRect(r, 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kLcd);
  // Bars and gaps share one height, with a gap at the top and the bottom. Three bars in a height
  // of 14 give 14 / 7 = 2, so they start 2, 6 and 10 below the top edge. With bars = 0 the divisor
  // is 1 and the screen stays blank.
  const qreal gap = r.height() / (bars * 2 + 1);
  // The widths are 0.7, 0.58 and 0.46 of the display and then repeat, so a fourth bar is as long
  // as the first.
  for (int i = 0; i < bars; ++i)
    p.drawRect(QRectF(r.left() + r.width() * 0.15, r.top() + gap * (2 * i + 1),
                      r.width() * (0.7 - 0.12 * (i % 3)), gap));
}

// A sensor grille: holes in a ring.
void grille(QPainter& p, QPointF c, qreal r, int holes) {
  outline(p, 1.0);
  p.setBrush(kRubber);
  p.drawEllipse(c, r, r);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xB8, 0xBC, 0xC2));
  // A single hole sits in the centre instead of on the ring.
  if (holes == 1) {
    p.drawEllipse(c, r * 0.4, r * 0.4);
    return;
  }
  for (int i = 0; i < holes; ++i) {
    p.save();
    p.translate(c);
    // The first hole is at the top and the rest follow at equal angles, 90 degrees apart for four.
    // 360.0 keeps the division in floating point for counts that do not divide evenly.
    p.rotate(360.0 * i / holes);
    p.drawEllipse(QPointF(0, -r * 0.55), r * 0.22, r * 0.22);
    p.restore();
  }
}

// Shades the colour from lighter on the left to darker on the right. Bodies wider than 30 units
// get the heavier 2.0 outline; one of exactly 30 still gets 1.5. The gradient brush stays set
// afterwards.
void body(QPainter& p, const QRectF& r, QColor colour, qreal radius) {
  QLinearGradient g(r.topLeft(), r.topRight());
  g.setColorAt(0, colour.lighter(118));
  g.setColorAt(1, colour.darker(112));
  outline(p, r.width() > 30 ? 2.0 : 1.5);
  p.setBrush(g);
  p.drawRoundedRect(r, radius, radius);
}

// Draws two arcs over the top, from 20 to 120 degrees. The scale applies to radius and pen alike:
// at 0.8 the radii 7 and 11 become 5.6 and 8.8, and the line is 1.6 wide.
void waves(QPainter& p, QPointF from, QColor colour, qreal scale) {
  QPen wave(colour, 2.0 * scale);
  wave.setCapStyle(Qt::RoundCap);
  p.setPen(wave);
  p.setBrush(Qt::NoBrush);
  for (int i = 1; i <= 2; ++i) {
    qreal r = (3 + 4 * i) * scale;
    p.drawArc(QRectF(from.x() - r, from.y() - r, 2 * r, 2 * r), 20 * 16, 100 * 16);
  }
}

// A base that narrows towards the floor: the top edge from x0 to x1 at y0,
// the bottom edge at y1 drawn in by `inset` on either side.
QPainterPath trapezoid(qreal x0, qreal x1, qreal y0, qreal y1, qreal inset) {
  QPainterPath base;
  base.moveTo(x0, y0);
  base.lineTo(x1, y0);
  // The inset applies to the bottom corners only: x from 4 to 44 with an inset of 3 gives a bottom
  // edge from 7 to 41.
  base.lineTo(x1 - inset, y1);
  base.lineTo(x0 + inset, y1);
  base.closeSubpath();
  return base;
}

// A docking station's base with the slot the instrument sits in and its
// two lamps, green and amber.
void stationBase(QPainter& p, const QPainterPath& base, qreal penWidth, QColor colour, QColor slotColour,
                 const QRectF& slot, QPointF green, QPointF amber, qreal lamp) {
  // Callers draw the seated instrument first, so that the base covers its lower end and it appears
  // to stand in the slot.
  outline(p, penWidth);
  p.setBrush(colour);
  p.drawPath(base);
  p.setBrush(slotColour);
  p.drawRect(slot);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x40, 0xD0, 0x50));
  p.drawEllipse(green, lamp, lamp);
  p.setBrush(QColor(0xF0, 0xA0, 0x20));
  p.drawEllipse(amber, lamp, lamp);
}

// A sampling hose from the instrument's inlet to a metal probe tip.
void hoseWithProbe(QPainter& p, QPointF inlet, QPointF bend1, QPointF bend2, QPointF probe, QPointF tip,
                   qreal width) {
  QPainterPath hose;
  hose.moveTo(inlet);
  hose.cubicTo(bend1, bend2, probe);
  p.setPen(QPen(kRubber, width, Qt::SolidLine, Qt::RoundCap));
  // QPainter fills even an open path as if it were closed, so a brush left over from an earlier
  // shape would fill the curve of the hose.
  p.setBrush(Qt::NoBrush);
  p.drawPath(hose);
  p.setPen(QPen(QColor(0x9A, 0xA2, 0xAC), width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(probe, tip);
}

// Draws one cell in coordinates local to it, from 0 to 48; the caller moves the painter to the
// right place. The image number is also the position in the strip, so reordering the cases changes
// which picture an index shows. An unknown number draws nothing.
void drawStripImage(QPainter& p, int image) {
  switch (image) {
    case 0:  // a group of instruments
      // Counts down so that the front card is drawn last, over the others. The rear one (i = 2)
      // has saturation 70 and value 235, the front one 150 and 175, so the cards grow stronger
      // towards the viewer.
      for (int i = 2; i >= 0; --i) {
        outline(p, 1.5);
        p.setBrush(QColor::fromHsv(212, 70 + 40 * (2 - i), 235 - 30 * (2 - i)));
        p.drawRoundedRect(QRectF(7 + 6 * i, 8 + 7 * i, 26, 20), 4, 4);
      }
      break;
    case 1:  // an instrument of no particular kind
      body(p, QRectF(13, 5, 22, 38), QColor(0x8C, 0x96, 0xA2), 5);
      display(p, QRectF(17, 10, 14, 11), 2);
      outline(p, 1.0);
      p.setBrush(QColor(0x5A, 0x62, 0x6C));
      p.drawEllipse(QPointF(24, 33), 4, 4);
      break;
    case 2:  // single-gas detector with its clip
      // The clip comes before the body, which covers its left half: it spans x 31 to 37 and the
      // body ends at 34.
      outline(p, 1.2);
      p.setBrush(kRubber);
      p.drawRoundedRect(QRectF(31, 12, 6, 20), 2, 2);
      body(p, QRectF(12, 8, 22, 33), QColor(0xF2, 0xC2, 0x30), 6);
      display(p, QRectF(16, 13, 14, 9), 1);
      grille(p, QPointF(23, 32), 5, 1);
      break;
    case 3: {  // docking station with an instrument seated
      // The instrument reaches down to y = 34 and the base starts at 28, so its last 6 units
      // disappear behind the base.
      body(p, QRectF(16, 6, 16, 28), QColor(0xF0, 0x8C, 0x1E), 4);
      display(p, QRectF(19, 10, 10, 7), 1);
      stationBase(p, trapezoid(4, 44, 28, 43, 3), 1.5, QColor(0x4A, 0x52, 0x5C), QColor(0x2A, 0x2E, 0x34),
                  QRectF(14, 28, 20, 4), {37, 36}, {31, 36}, 2);
      break;
    }
    case 4:  // multi-gas detector
      body(p, QRectF(11, 4, 26, 40), QColor(0xF0, 0x7A, 0x1A), 6);
      outline(p, 1.0);
      p.setBrush(kRubber);
      p.drawRect(QRectF(11, 40, 26, 4));
      display(p, QRectF(15, 9, 18, 14), 4);
      grille(p, QPointF(24, 32), 5.5, 4);
      break;
    case 5:  // cradle
      outline(p, 1.5);
      p.setBrush(QColor(0x5C, 0x7C, 0x9C));
      p.drawRoundedRect(QRectF(6, 20, 36, 20), 4, 4);
      p.setBrush(QColor(0x24, 0x30, 0x3C));
      p.drawRoundedRect(QRectF(14, 16, 20, 8), 2, 2);
      p.setPen(QPen(QColor(0xD8, 0xB0, 0x40), 1.5));
      for (int x = 19; x <= 29; x += 5) p.drawLine(x, 19, x, 22);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x40, 0xD0, 0x50));
      p.drawEllipse(QPointF(36, 33), 2, 2);
      break;
    case 6:  // station controller
      body(p, QRectF(5, 10, 38, 28), QColor(0x2F, 0x6F, 0xB0), 4);
      display(p, QRectF(9, 15, 20, 14), 3);
      outline(p, 1.0);
      p.setBrush(kRubber);
      p.drawRect(QRectF(33, 15, 6, 4));
      p.drawRect(QRectF(33, 22, 6, 4));
      // drawPoint uses the pen and not the brush, so the pen's colour and width make the lamp.
      p.setPen(QPen(QColor(0x40, 0xD0, 0x50), 2));
      p.drawPoint(QPointF(36, 32));
      p.setPen(QPen(kOutline, 2));
      p.drawLine(QPointF(24, 38), QPointF(24, 44));
      p.drawLine(QPointF(14, 44), QPointF(34, 44));
      break;
    case 7: {  // pumped detector with hose and probe
      // Drawn before the body, whose left edge at x = 16 then hides the end of the hose at x = 17.
      hoseWithProbe(p, {17, 22}, {6, 24}, {4, 16}, {7, 8}, {10, 2}, 3);
      body(p, QRectF(16, 10, 22, 34), QColor(0xD8, 0x50, 0x2A), 5);
      display(p, QRectF(20, 15, 14, 11), 3);
      grille(p, QPointF(27, 36), 4.5, 3);
      break;
    }
    case 8:  // personal radiation detector
      body(p, QRectF(7, 12, 34, 26), QColor(0x6A, 0x4C, 0xB0), 5);
      display(p, QRectF(11, 16, 16, 10), 2);
      trefoil(p, QPointF(33, 29), 5.5);
      break;
    case 9: {  // survey meter with its handle and probe
      outline(p, 3.0);
      p.setBrush(Qt::NoBrush);
      // The upper half of a circle centred at y = 18, so the handle ends exactly on the top edge
      // of the body.
      p.drawArc(QRectF(10, 6, 24, 24), 0, 180 * 16);
      body(p, QRectF(6, 18, 32, 22), QColor(0xF0, 0xC0, 0x20), 4);
      outline(p, 1.0);
      p.setBrush(kLight);
      // The dial is a fan from 30 to 150 degrees with its point at (19, 31), the centre of the
      // rectangle. The needle below starts from that same point, so the two must move together.
      p.drawPie(QRectF(10, 22, 18, 18), 30 * 16, 120 * 16);
      p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 1.5));
      p.drawLine(QPointF(19, 31), QPointF(24, 24));
      p.setPen(QPen(kRubber, 2));
      p.drawLine(QPointF(38, 30), QPointF(42, 30));
      outline(p, 1.0);
      p.setBrush(QColor(0x9A, 0xA2, 0xAC));
      p.drawRoundedRect(QRectF(40, 22, 5, 22), 2, 2);
      break;
    }
    case 10:  // area monitor on a tripod with a beacon
      // The legs meet at (24, 30), inside the body drawn next, which hides the joint.
      p.setPen(QPen(kRubber, 2.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(24, 30), QPointF(11, 45));
      p.drawLine(QPointF(24, 30), QPointF(37, 45));
      p.drawLine(QPointF(24, 30), QPointF(24, 45));
      body(p, QRectF(13, 12, 22, 20), QColor(0x1F, 0x9A, 0x96), 3);
      display(p, QRectF(17, 16, 14, 8), 1);
      outline(p, 1.0);
      p.setBrush(QColor(0xE8, 0x30, 0x30));
      // A chord over 180 degrees gives a dome with a flat underside at y = 11, just above the
      // body's top edge at 12.
      p.drawChord(QRectF(18, 4, 12, 14), 0, 180 * 16);
      break;
    case 11:  // VOC wand with its lamp tip
      outline(p, 1.2);
      p.setBrush(QColor(0x9A, 0xA2, 0xAC));
      p.drawRect(QRectF(22, 2, 5, 14));
      p.setBrush(QColor(0x7C, 0x5C, 0xE0));
      p.drawEllipse(QPointF(24.5, 3), 3, 2.5);
      body(p, QRectF(16, 14, 17, 31), QColor(0x3A, 0xA0, 0x50), 5);
      display(p, QRectF(19, 19, 11, 9), 2);
      break;
    case 12:  // wireless monitor with its antenna
      outline(p, 2.5);
      p.drawLine(QPointF(31, 10), QPointF(31, 2));
      body(p, QRectF(11, 9, 24, 35), QColor(0x1C, 0x8C, 0xA8), 5);
      display(p, QRectF(15, 14, 16, 11), 3);
      grille(p, QPointF(23, 35), 5, 3);
      waves(p, QPointF(34, 6), QColor(0x1C, 0x8C, 0xE8), 0.8);
      break;
    case 13:  // dosimeter badge
      outline(p, 2.0);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(19, 4, 10, 8), 2, 2);
      body(p, QRectF(11, 9, 26, 34), kLight, 5);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0xC8, 0x30, 0x30));
      p.drawRect(QRectF(12, 12, 24, 6));
      trefoil(p, QPointF(24, 30), 8);
      break;
    default:
      break;
  }
}

// The kinds of picture, each drawn in the colour of its number.
enum class PictureKind { Handheld, Compact, Pumped, Pager, Survey, Station, Monitor, Wand, Unknown };
struct PictureStyle {
  PictureKind kind;
  QRgb colour;
};

// Maps a picture number to its shape and colour, and is built once on first use. InstrumentPicture
// treats a number that is absent here as unknown, and InstrumentPictureResources lists the keys,
// so adding an entry is enough to make a new picture available.
const std::map<int, PictureStyle>& PictureStyles() {
  static const std::map<int, PictureStyle> styles = {
      {107, {PictureKind::Handheld, 0xF07A1A}}, {108, {PictureKind::Handheld, 0xF2C230}},
      {109, {PictureKind::Handheld, 0x3AA050}}, {110, {PictureKind::Compact, 0xF2C230}},
      {111, {PictureKind::Handheld, 0xD8502A}}, {112, {PictureKind::Pumped, 0x2F6FB0}},
      {113, {PictureKind::Compact, 0xF07A1A}},  {114, {PictureKind::Wand, 0x3AA050}},
      {115, {PictureKind::Monitor, 0xC83030}},  {116, {PictureKind::Compact, 0x8CC43A}},
      {117, {PictureKind::Pumped, 0x7C8694}},   {120, {PictureKind::Unknown, 0x8C96A2}},
      {121, {PictureKind::Pager, 0x6A4CB0}},    {122, {PictureKind::Station, 0x4A525C}},
      {124, {PictureKind::Station, 0x2F6FB0}},  {125, {PictureKind::Monitor, 0x1F9A96}},
      {151, {PictureKind::Pager, 0x1F9A96}},    {152, {PictureKind::Survey, 0xD84040}},
      {153, {PictureKind::Wand, 0x7C5CE0}},     {154, {PictureKind::Handheld, 0x1C8CA8}},
      {155, {PictureKind::Station, 0x5C7C9C}},  {156, {PictureKind::Monitor, 0x2F6FB0}},
      {157, {PictureKind::Compact, 0xD84040}},  {158, {PictureKind::Station, 0xF07A1A}},
      {11121, {PictureKind::Survey, 0xF0C020}}, {11122, {PictureKind::Handheld, 0x2F6FB0}},
      {11123, {PictureKind::Pumped, 0xF07A1A}}, {11124, {PictureKind::Station, 0x3AA050}},
      {11125, {PictureKind::Monitor, 0xF07A1A}},
  };
  return styles;
}

// A hand-held detector in a 96 x 128 frame, `top` pixels down, `height` tall.
void drawHandheld(QPainter& p, QColor colour, qreal left, qreal top, qreal width, qreal height, int sensors) {
  body(p, QRectF(left, top, width, height), colour, 10);
  outline(p, 1.5);
  p.setBrush(kRubber);
  p.drawRoundedRect(QRectF(left, top + height - 12, width, 12), 5, 5);
  display(p, QRectF(left + 8, top + 10, width - 16, height * 0.3), 3);
  // The buttons sit at a quarter, half and three quarters of the width, 12 units below the
  // display's lower edge. For a body at left 22 and 52 wide that is x = 35, 48 and 61.
  for (int i = 0; i < 3; ++i) {
    outline(p, 1.0);
    p.setBrush(colour.darker(140));
    p.drawEllipse(QPointF(left + width * (0.25 + 0.25 * i), top + height * 0.3 + 22), 3.5, 3.5);
  }
  // The radius follows the shorter side, so a narrow body gets a smaller grille: a width of 52
  // gives 7.28.
  grille(p, QPointF(left + width / 2, top + height - 26), std::min(width, height) * 0.14, sensors);
}

// Draws the instrument in the upper part of the 96 x 128 frame. The shapes stay above y = 110,
// where InstrumentPicture puts the number plate.
void drawPicture(QPainter& p, const PictureStyle& style) {
  // The table's colours have no alpha byte. fromRgb ignores alpha and gives an opaque colour,
  // whereas fromRgba would make them fully transparent.
  const QColor c = QColor::fromRgb(style.colour);
  switch (style.kind) {
    case PictureKind::Handheld:
      drawHandheld(p, c, 22, 8, 52, 96, 4);
      break;
    case PictureKind::Unknown:
      drawHandheld(p, c, 22, 8, 52, 96, 1);
      // A blank display laid exactly over the one drawHandheld has just drawn: 22 + 8 = 30 across,
      // 8 + 10 = 18 down, 52 - 16 = 36 wide and 96 * 0.3 = 28.8 tall. These figures must follow
      // any change to the call above or to drawHandheld.
      display(p, QRectF(30, 18, 36, 28.8), 0);
      p.setPen(kLcd);
      {
        // The braces limit the font's scope; without them the later case labels would jump past
        // its initialisation, which C++ does not allow.
        QFont f;
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
      }
      p.drawText(QRectF(30, 18, 36, 29), Qt::AlignCenter, "?");
      break;
    case PictureKind::Compact:
      outline(p, 1.5);
      p.setBrush(kRubber);
      // Only the last 4 units of the clip show, because the body drawn next reaches x = 68.
      p.drawRoundedRect(QRectF(62, 26, 10, 44), 3, 3);
      drawHandheld(p, c, 26, 18, 42, 78, 1);
      break;
    case PictureKind::Pumped: {
      hoseWithProbe(p, {28, 52}, {6, 56}, {4, 30}, {12, 14}, {18, 2}, 5);
      drawHandheld(p, c, 28, 14, 52, 92, 3);
      break;
    }
    case PictureKind::Pager:
      body(p, QRectF(10, 34, 76, 52), c, 10);
      display(p, QRectF(18, 42, 38, 22), 2);
      trefoil(p, QPointF(68, 70), 11);
      outline(p, 1.0);
      p.setBrush(c.darker(140));
      p.drawEllipse(QPointF(24, 76), 4, 4);
      p.drawEllipse(QPointF(38, 76), 4, 4);
      break;
    case PictureKind::Survey:
      outline(p, 5);
      p.setBrush(Qt::NoBrush);
      // The ends of the handle come down to y = 38, slightly behind the body that starts at 36.
      p.drawArc(QRectF(18, 14, 48, 48), 0, 180 * 16);
      body(p, QRectF(8, 36, 64, 48), c, 8);
      outline(p, 1.5);
      p.setBrush(kLight);
      // The fan's point is (36, 64), which is also where the needle starts.
      p.drawPie(QRectF(16, 44, 40, 40), 30 * 16, 120 * 16);
      p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
      p.drawLine(QPointF(36, 64), QPointF(46, 50));
      trefoil(p, QPointF(62, 74), 6);
      p.setPen(QPen(kRubber, 3));
      p.drawLine(QPointF(72, 60), QPointF(80, 60));
      outline(p, 1.5);
      p.setBrush(QColor(0x9A, 0xA2, 0xAC));
      p.drawRoundedRect(QRectF(78, 40, 12, 62), 4, 4);
      break;
    case PictureKind::Station: {
      // The seated instrument keeps a fixed colour; only the base and its slot take the colour
      // from the table. It reaches y = 72, so the base from 66 down covers its foot.
      drawHandheld(p, QColor(0xF0, 0x8C, 0x1E), 32, 8, 32, 64, 1);
      stationBase(p, trapezoid(4, 92, 66, 104, 6), 2, c, c.darker(160), QRectF(28, 66, 40, 6), {78, 84}, {68, 84},
                  3.5);
      break;
    }
    case PictureKind::Monitor:
      p.setPen(QPen(kRubber, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(48, 66), QPointF(20, 106));
      p.drawLine(QPointF(48, 66), QPointF(76, 106));
      p.drawLine(QPointF(48, 66), QPointF(48, 106));
      body(p, QRectF(22, 28, 52, 42), c, 6);
      display(p, QRectF(30, 36, 36, 18), 2);
      outline(p, 1.5);
      p.setBrush(QColor(0xE8, 0x30, 0x30));
      p.drawChord(QRectF(36, 10, 24, 30), 0, 180 * 16);
      break;
    case PictureKind::Wand:
      outline(p, 1.5);
      p.setBrush(QColor(0x9A, 0xA2, 0xAC));
      // The stem runs to y = 32 and the body starts at 28, so the body hides where they join.
      p.drawRect(QRectF(42, 2, 12, 30));
      p.setBrush(c.lighter(130));
      p.drawEllipse(QPointF(48, 4), 7, 4);
      drawHandheld(p, c, 28, 28, 40, 78, 1);
      break;
  }
}

}  // namespace

// Returns all images side by side in one picture, 48 pixels per cell, with image i starting at x =
// 48 * i. If the count exceeds the cases in drawStripImage, the extra cells stay transparent.
QImage InstrumentIconStrip() {
  QImage strip(48 * kInstrumentStripImages, 48, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < kInstrumentStripImages; ++i) {
    p.save();
    // The clip keeps a drawing from spilling into its neighbours. It has to be set before the
    // translation, since it is read in the current coordinates: for i = 2 it starts at x = 96, but
    // after translate it would start at 192. restore() undoes both.
    p.setClipRect(48 * i, 0, 48, 48);
    p.translate(48 * i, 0);
    drawStripImage(p, i);
    p.restore();
  }
  return strip;
}

QImage InstrumentPicture(int resource) {
  auto it = PictureStyles().find(resource);
  // An unknown number gives a null image, which callers can test with isNull().
  if (it == PictureStyles().end()) return {};
  QImage pic(96, 128, QImage::Format_ARGB32);
  pic.fill(Qt::transparent);
  QPainter p(&pic);
  p.setRenderHint(QPainter::Antialiasing);
  drawPicture(p, it->second);
  // The plate with the picture's number tells look-alike models apart.
  outline(p, 1.0);
  p.setBrush(QColor(0x2A, 0x2E, 0x34));
  p.drawRoundedRect(QRectF(24, 110, 48, 16), 4, 4);
  QFont f;
  // A size in pixels keeps the number fitting its 16-pixel plate whatever the screen's resolution.
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  // Text is drawn with the pen, which at this point is still the dark outline colour.
  p.setPen(kLight);
  p.drawText(QRectF(24, 110, 48, 16), Qt::AlignCenter, QString::number(resource));
  p.end();
  // The number also travels with the image as a text entry, so the picture can be identified
  // without reading its pixels.
  pic.setText("resource", QString::number(resource));
  return pic;
}

// The numbers come out in ascending order because std::map iterates by key, and each of them gives
// a picture when passed to InstrumentPicture. The list is built once, and the reference stays
// valid until the program ends.
const std::vector<int>& InstrumentPictureResources() {
  static const std::vector<int> numbers = [] {
    std::vector<int> v;
    for (const auto& [n, style] : PictureStyles()) v.push_back(n);
    return v;
  }();
  return numbers;
}

}  // namespace hostui
