/*
 * Paints small icons with QPainter whenever one is asked for, instead of loading image files. For
 * button pictures a table maps a numeric id to a shape and a disabled flag; ModuleBitmap looks the
 * id up and picks the size, Make prepares a transparent pixmap and the ink, and Draw paints the
 * shape. The list and header images are painted directly by their own functions. Nothing is cached
 * or shared between calls, so each call costs a full painting.
 */
#include "bitmaps.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace logbook_ui {

namespace {

// Each value names a drawing, not a button: a normal and a disabled picture share one shape. A new
// value needs its case in Draw, or its picture stays transparent.
enum class Shape {
  None, TriangleUp, TriangleDown, LetterN, ChevronLeft, ChevronRight, Circling, StackedDown, DownIntoBox, DownArrow,
  Page, Table, LineChart, TableStel, OutOfBox, CheckList, Funnel, Cross, ZoomIn, ZoomOut, FitWidth, FitHeight, FitPage,
  PointLine, PointOnly, LineOnly, Tooltip, Axis, Note, Pattern
};

// The disabled flag changes only the ink chosen in Make; the geometry is the same.
struct Picture {
  int id;
  Shape shape;
  bool disabled;
};

// Normal and disabled pictures of the toolbar, then the graph tool's.
constexpr Picture kPictures[] = {
    {1035, Shape::TriangleUp, false},   {1053, Shape::TriangleUp, true},    {1037, Shape::TriangleDown, false},
    {1055, Shape::TriangleDown, true},  {1072, Shape::LetterN, false},      {1073, Shape::LetterN, true},
    {1028, Shape::ChevronLeft, false},  {1046, Shape::ChevronLeft, true},   {1024, Shape::ChevronRight, false},
    {1042, Shape::ChevronRight, true},  {1033, Shape::Circling, false},     {1022, Shape::Circling, true},
    {1026, Shape::StackedDown, false},  {1044, Shape::StackedDown, true},   {1025, Shape::DownIntoBox, false},
    {1043, Shape::DownIntoBox, true},   {1027, Shape::DownArrow, false},    {1045, Shape::DownArrow, true},
    {1038, Shape::Page, false},         {1056, Shape::Page, true},          {1039, Shape::Table, false},
    {1040, Shape::Table, true},         {1023, Shape::LineChart, false},    {1041, Shape::LineChart, true},
    {1067, Shape::TableStel, false},    {1066, Shape::TableStel, true},     {1031, Shape::OutOfBox, false},
    {1049, Shape::OutOfBox, true},      {1075, Shape::CheckList, false},    {1076, Shape::CheckList, true},
    {1060, Shape::Funnel, false},       {1061, Shape::Funnel, true},        {1063, Shape::Cross, false},
    {1064, Shape::Cross, true},         {1012, Shape::ZoomIn, false},       {1013, Shape::ZoomOut, false},
    {1006, Shape::FitWidth, false},     {1004, Shape::FitHeight, false},    {1005, Shape::FitPage, false},
    {1009, Shape::PointLine, false},    {1010, Shape::PointOnly, false},    {1007, Shape::LineOnly, false},
    {1011, Shape::Tooltip, false},      {1002, Shape::Axis, false},         {1008, Shape::Note, false},
    {1003, Shape::Pattern, false},
};

// Draws a downward arrow whose head is two strokes going 6 pixels up and out from the tip at
// bottom. It uses the painter's current pen, so callers set the pen first.
void Arrow(QPainter& p, qreal x, qreal top, qreal bottom) {
  p.drawLine(QPointF(x, top), QPointF(x, bottom));
  p.drawPolyline(QPolygonF({QPointF(x - 6, bottom - 6), QPointF(x, bottom), QPointF(x + 6, bottom - 6)}));
}

// Paints one shape in widget-style coordinates, y growing downwards. Pen, brush and font are left
// as the case set them, so each call should get a fresh painter. On a 40 x 39 picture cx is 20 and
// cy is 19.5.
void Draw(QPainter& p, Shape shape, QSizeF size, QColor ink) {
  const qreal w = size.width(), h = size.height(), cx = w / 2, cy = h / 2;
  // The default is a rounded outline without filling. Cases that need a filled, dashed or coloured
  // drawing replace pen or brush themselves.
  p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPen dashed(ink, 1.5, Qt::DashLine);
  switch (shape) {
    case Shape::TriangleUp:
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(cx, 9), QPointF(cx + 11, h - 10), QPointF(cx - 11, h - 10)}));
      break;
    case Shape::TriangleDown:
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(cx, h - 9), QPointF(cx + 11, 10), QPointF(cx - 11, 10)}));
      break;
    case Shape::LetterN: {
      QFont f("Arial");
      f.setPixelSize(24);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, "N");
      break;
    }
    case Shape::ChevronLeft:
    case Shape::ChevronRight: {
      // The sign mirrors the chevron. With cx = 20 the left pair has its tips at x = 10 and 20,
      // the right pair at x = 20 and 30.
      qreal d = shape == Shape::ChevronLeft ? 1 : -1;
      for (qreal off : {-5.0, 5.0})
        p.drawPolyline(QPolygonF({QPointF(cx + off + 5 * d, cy - 9), QPointF(cx + off - 5 * d, cy),
                                  QPointF(cx + off + 5 * d, cy + 9)}));
      break;
    }
    case Shape::Circling:
      // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock. The two arcs
      // cover 30 to 180 and 210 to 360 degrees, which leaves gaps of 30 degrees; the arrow heads
      // sit near the arc ends at 180 and 360.
      p.drawArc(QRectF(cx - 11, cy - 11, 22, 22), 30 * 16, 150 * 16);
      p.drawArc(QRectF(cx - 11, cy - 11, 22, 22), 210 * 16, 150 * 16);
      p.drawPolyline(QPolygonF({QPointF(cx - 15, cy - 4), QPointF(cx - 10, cy + 1), QPointF(cx - 5, cy - 4)}));
      p.drawPolyline(QPolygonF({QPointF(cx + 15, cy + 4), QPointF(cx + 10, cy - 1), QPointF(cx + 5, cy + 4)}));
      break;
    case Shape::StackedDown:
      Arrow(p, cx - 7, 8, h - 10);
      Arrow(p, cx + 7, 8, h - 10);
      break;
    case Shape::DownIntoBox:
      p.setPen(dashed);
      p.drawRect(QRectF(cx - 13, cy, 26, h / 2 - 6));
      // The solid pen has to be back before Arrow is called, since Arrow would otherwise draw with
      // the dashed pen of the box.
      p.setPen(QPen(ink, 2.2));
      Arrow(p, cx, 6, cy + 8);
      break;
    case Shape::DownArrow: Arrow(p, cx, 7, h - 8); break;
    case Shape::Page:
      p.drawRect(QRectF(cx - 10, 6, 20, h - 12));
      // Text lines at y = 12, 17, 22 and 27, inside a page that ends at y = 33 on a picture 39
      // high.
      for (int i = 0; i < 4; ++i) p.drawLine(QPointF(cx - 6, 12 + i * 5), QPointF(cx + 6, 12 + i * 5));
      break;
    case Shape::Table:
    case Shape::TableStel:
      p.drawRect(QRectF(cx - 13, 8, 26, h - 16));
      // The height is a floating-point number, so the rows are evenly spaced: with h = 39 the
      // lines lie at 13.75, 19.5 and 25.25.
      for (int i = 1; i < 4; ++i) p.drawLine(QPointF(cx - 13, 8 + i * (h - 16) / 4), QPointF(cx + 13, 8 + i * (h - 16) / 4));
      p.drawLine(QPointF(cx - 3, 8), QPointF(cx - 3, h - 8));
      if (shape == Shape::TableStel) {
        QFont f("Arial");
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        // The red does not come from the ink, so the label looks the same on the disabled picture.
        p.setPen(QColor(200, 0, 0));
        p.drawText(QRectF(0, h - 12, w, 12), Qt::AlignCenter, "STEL");
      }
      break;
    case Shape::LineChart:
      p.drawLine(QPointF(7, h - 7), QPointF(w - 7, h - 7));
      p.drawLine(QPointF(7, 7), QPointF(7, h - 7));
      p.drawPolyline(QPolygonF({QPointF(9, h - 12), QPointF(17, 18), QPointF(24, 24), QPointF(33, 10)}));
      break;
    case Shape::OutOfBox:
      p.setPen(dashed);
      p.drawRect(QRectF(cx - 13, cy, 26, h / 2 - 6));
      p.setPen(QPen(ink, 2.2));
      // Arrow puts its head at the lower end, so the upward arrow is drawn here stroke by stroke.
      p.drawLine(QPointF(cx, cy + 8), QPointF(cx, 6));
      p.drawPolyline(QPolygonF({QPointF(cx - 6, 12), QPointF(cx, 6), QPointF(cx + 6, 12)}));
      break;
    case Shape::CheckList:
      for (int i = 0; i < 3; ++i) {
        // Three rows at y = 14, 21 and 28, each a tick with a line beside it.
        qreal y = 14 + i * 7;
        p.drawPolyline(QPolygonF({QPointF(8, y), QPointF(10, y + 2), QPointF(14, y - 3)}));
        p.drawLine(QPointF(18, y), QPointF(w - 8, y));
      }
      p.drawPolyline(QPolygonF({QPointF(cx - 6, 9), QPointF(cx + 6, 5), QPointF(cx + 2, 2)}));
      break;
    case Shape::Funnel:
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(cx - 13, 8), QPointF(cx + 13, 8), QPointF(cx + 3, cy + 2), QPointF(cx + 3, h - 7),
                               QPointF(cx - 3, h - 11), QPointF(cx - 3, cy + 2)}));
      break;
    case Shape::Cross:
      // The disabled picture is recognised by its ink, the Qt::gray that Make passes. If Make's
      // disabled colour changes, this comparison must change with it, or the disabled cross turns
      // red.
      p.setPen(QPen(shape == Shape::Cross && ink != Qt::gray ? QColor(200, 0, 0) : ink, 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(cx - 10, cy - 10), QPointF(cx + 10, cy + 10));
      p.drawLine(QPointF(cx + 10, cy - 10), QPointF(cx - 10, cy + 10));
      break;
    case Shape::ZoomIn:
    case Shape::ZoomOut:
      // The lens is centred on (cx - 2, cy - 2), and the minus and plus strokes are centred on the
      // same point.
      p.drawEllipse(QRectF(cx - 10, cy - 10, 16, 16));
      p.drawLine(QPointF(cx + 4, cy + 4), QPointF(cx + 11, cy + 11));
      p.drawLine(QPointF(cx - 6, cy - 2), QPointF(cx + 2, cy - 2));
      if (shape == Shape::ZoomIn) p.drawLine(QPointF(cx - 2, cy - 6), QPointF(cx - 2, cy + 2));
      break;
    case Shape::FitWidth:
      p.drawLine(QPointF(6, cy), QPointF(w - 6, cy));
      p.drawPolyline(QPolygonF({QPointF(11, cy - 5), QPointF(6, cy), QPointF(11, cy + 5)}));
      p.drawPolyline(QPolygonF({QPointF(w - 11, cy - 5), QPointF(w - 6, cy), QPointF(w - 11, cy + 5)}));
      break;
    case Shape::FitHeight:
      p.drawLine(QPointF(cx, 4), QPointF(cx, h - 4));
      p.drawPolyline(QPolygonF({QPointF(cx - 5, 9), QPointF(cx, 4), QPointF(cx + 5, 9)}));
      p.drawPolyline(QPolygonF({QPointF(cx - 5, h - 9), QPointF(cx, h - 4), QPointF(cx + 5, h - 9)}));
      break;
    case Shape::FitPage: p.drawRect(QRectF(8, 5, w - 16, h - 10)); break;
    case Shape::PointLine:
    case Shape::PointOnly:
    case Shape::LineOnly: {
      QPolygonF pts({QPointF(8, h - 9), QPointF(16, 12), QPointF(24, 18), QPointF(32, 8)});
      // Both tests exclude one shape, so PointLine passes both and gets the line and the dots.
      if (shape != Shape::PointOnly) p.drawPolyline(pts);
      if (shape != Shape::LineOnly) {
        p.setBrush(ink);
        for (const QPointF& pt : pts) p.drawEllipse(pt, 2.5, 2.5);
      }
      break;
    }
    case Shape::Tooltip:
      p.setBrush(QColor(255, 255, 225));
      p.drawRect(QRectF(7, 7, w - 14, h - 16));
      p.drawLine(QPointF(12, 13), QPointF(w - 12, 13));
      p.drawLine(QPointF(12, 19), QPointF(w - 18, 19));
      break;
    case Shape::Axis:
      p.setPen(QPen(ink, 1, Qt::DotLine));
      // With h = 32 the dotted lines lie at y = 8, 16 and 24. They come first, so the solid axes
      // are painted over their ends.
      for (int i = 1; i < 4; ++i) p.drawLine(QPointF(8, i * h / 4), QPointF(w - 6, i * h / 4));
      p.setPen(QPen(ink, 2));
      p.drawLine(QPointF(8, 4), QPointF(8, h - 4));
      p.drawLine(QPointF(8, h - 4), QPointF(w - 4, h - 4));
      break;
    case Shape::Note:
      p.drawRoundedRect(QRectF(6, 6, w - 12, h - 12), 4, 4);
      p.setPen(QPen(QColor(121, 0, 0), 2));
      p.drawLine(QPointF(10, 12), QPointF(16, 12));
      p.setPen(QPen(QColor(0, 88, 38), 2));
      p.drawLine(QPointF(10, 19), QPointF(16, 19));
      break;
    case Shape::Pattern:
      // This shape covers its whole area, because the tool strip tiles it as a background. The
      // lines come every 4 pixels and the picture is 32 high, so the spacing carries on from tile
      // to tile.
      p.fillRect(QRectF(0, 0, w, h), QColor(236, 233, 226));
      p.setPen(QPen(QColor(225, 221, 212), 1));
      for (int y = 0; y < h; y += 4) p.drawLine(QPointF(0, y), QPointF(w, y));
      break;
    case Shape::None: break;
  }
}

QPixmap Make(QSize size, Shape shape, bool disabled) {
  QPixmap pm(size);
  // A new pixmap has undefined content, so it is cleared before painting; the parts a shape leaves
  // free stay see-through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  Draw(p, shape, QSizeF(size), disabled ? QColor(Qt::gray) : QColor(30, 60, 120));
  return pm;
}

}  // namespace

// Returns the picture of the first table entry with this id, or a null pixmap for an unknown id.
QPixmap ModuleBitmap(int id) {
  for (const Picture& pic : kPictures) {
    if (pic.id != id) continue;
    // The graph tool's ids all lie in 1002 to 1013 and the toolbar's start at 1022, so the id
    // alone decides the height. A new id has to respect this split.
    QSize size = id >= 1002 && id <= 1013 ? QSize(40, 32) : QSize(40, 39);
    return Make(size, pic.shape, pic.disabled);
  }
  return {};
}

// Every index starts from the same blank page. Index 1, like any unknown index, adds nothing to
// it.
QPixmap StateImage(int index) {
  QPixmap pm(18, 18);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(Qt::white);
  p.drawRect(3, 1, 11, 15);
  switch (index) {
    case 0:
      // Lines at y = 4, 7, 10 and 13.
      for (int y = 4; y <= 13; y += 3) p.drawLine(5, y, 12, y);
      break;
    case 2: {
      p.setPen(QPen(QColor(220, 0, 0), 1.6));
      // Smoothing is switched on after the page outline has been drawn, so it affects the ellipse
      // and not the border.
      p.setRenderHint(QPainter::Antialiasing);
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(6, 4, 5, 9));
      break;
    }
    case 3: p.drawLine(5, 5, 9, 5); break;
    default: break;
  }
  return pm;
}

// The index combines two facts: adding 3 marks an active filter, and the remainder by 3 gives the
// sort direction. Index 4 is thus an active funnel with the upward mark.
QPixmap HeaderImage(int index) {
  QPixmap pm(12, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const bool active = index >= 3;
  QColor ink = active ? QColor(0, 90, 200) : QColor(110, 110, 110);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPolygon(QPolygonF({QPointF(1, 1), QPointF(9, 1), QPointF(6, 5), QPointF(6, 10), QPointF(4, 9), QPointF(4, 5)}));
  int sort = index % 3;
  if (sort) {
    p.setBrush(Qt::black);
    // The sort mark takes the lower right corner, x from 8 to 12, beside the stem of the funnel.
    if (sort == 1) p.drawPolygon(QPolygonF({QPointF(10, 6), QPointF(12, 10), QPointF(8, 10)}));
    else p.drawPolygon(QPolygonF({QPointF(10, 10), QPointF(12, 6), QPointF(8, 6)}));
  }
  return pm;
}

}  // namespace logbook_ui
