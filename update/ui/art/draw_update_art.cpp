// Draws the update program's own artwork at build time: the default skin's
// list images, the banner and the About picture, and the instrument
// pictures of the image packs, cut from the host's instrument icon strip.
//   velmora-update-art <out folder>
// writes <out>/skin/..., <out>/pack1/..., <out>/pack2/...
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

#include "hostui/frame_art.h"

namespace {

// Set once in main, before the first save, and put in front of each relative path.
QString out;

// Creates missing folders on the way. A false result ends the chain in main, so the first picture
// that cannot be written is the last one tried.
bool save(const QImage& image, const QString& relative) {
  const QString path = out + "/" + relative;
  QDir().mkpath(QFileInfo(path).absolutePath());
  // The ".ico" pictures are PNG inside: the plug-in decodes by content.
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "velmora-update-art: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

QImage canvas(int w, int h, QColor fill = Qt::transparent) {
  QImage image(w, h, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it has to be filled before anything is drawn over it.
  image.fill(fill);
  return image;
}

QImage headerBand() {
  QImage image = canvas(4, 25);
  QPainter p(&image);
  QLinearGradient g(0, 0, 0, 25);
  g.setColorAt(0, QColor(0xF7, 0xF9, 0xFC));
  g.setColorAt(1, QColor(0xDD, 0xE3, 0xEC));
  p.fillRect(image.rect(), g);
  p.setPen(QColor(0xB8, 0xC2, 0xD0));
  // Row 24 is the last of the 25, so the line closes the band at its bottom edge. All columns are
  // alike, and the picture can be repeated or stretched sideways.
  p.drawLine(0, 24, 3, 24);
  return image;
}

QImage rowBand(QColor top, QColor bottom, QColor line) {
  QImage image = canvas(4, 56);
  QPainter p(&image);
  QLinearGradient g(0, 0, 0, 56);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(image.rect(), g);
  p.setPen(line);
  // The same layout as the header, 56 rows high, with the dividing line in row 55.
  p.drawLine(0, 55, 3, 55);
  return image;
}

// Upper half the filled bar, lower half the empty track.
QImage progressBar() {
  QImage image = canvas(150, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, 0, 8);
  fill.setColorAt(0, QColor(0x5C, 0xB8, 0x5C));
  fill.setColorAt(1, QColor(0x2E, 0x8B, 0x2E));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // The half-pixel offsets keep each bar in its own half: this one ends at 7.5, and the track runs
  // from 8.5 to 15.5. Whoever cuts the picture at row 8 gets no trace of the other bar.
  p.drawRoundedRect(QRectF(0.5, 0.5, 149, 7), 3, 3);
  p.setBrush(QColor(0xE4, 0xE7, 0xEB));
  p.setPen(QColor(0xB0, 0xB6, 0xBE));
  p.drawRoundedRect(QRectF(0.5, 8.5, 149, 7), 3, 3);
  return image;
}

// Four frames side by side: normal, hot, pressed, disabled.
QImage buttonStrip() {
  const int w = 80, h = 26;
  QImage image = canvas(4 * w, h);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor tops[4] = {QColor(0xFB, 0xFB, 0xFB), QColor(0xEA, 0xF4, 0xFF), QColor(0xC9, 0xDD, 0xF2),
                          QColor(0xF0, 0xF0, 0xF0)};
  const QColor bottoms[4] = {QColor(0xE2, 0xE6, 0xEA), QColor(0xCC, 0xE2, 0xF8), QColor(0xA9, 0xC6, 0xE6),
                             QColor(0xE6, 0xE6, 0xE6)};
  const QColor borders[4] = {QColor(0x9A, 0xA4, 0xB0), QColor(0x4A, 0x8A, 0xD0), QColor(0x2E, 0x6A, 0xB0),
                             QColor(0xC4, 0xC4, 0xC4)};
  for (int i = 0; i < 4; ++i) {
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, tops[i]);
    g.setColorAt(1, bottoms[i]);
    p.setBrush(g);
    p.setPen(borders[i]);
    // Inset so that the one-pixel border stays within its frame. Frame 1 covers 80 to 160, and its
    // outline runs from 81.5 to 159.5.
    p.drawRoundedRect(QRectF(i * w + 1.5, 0.5, w - 2, h - 1), 4, 4);
  }
  return image;
}

QImage newFeature() {
  QImage image = canvas(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    // Ten points, 36 degrees apart, alternate between the outer radius 7.5 and the inner 3.2. The
    // first is at -90 degrees, which is straight up at (8, 0.5), as y grows downwards.
    const double r = i % 2 ? 3.2 : 7.5, a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
    if (i == 0) star.moveTo(pt);
    else star.lineTo(pt);
  }
  star.closeSubpath();
  p.setPen(QColor(0xC0, 0x80, 0x00));
  p.setBrush(QColor(0xFF, 0xC8, 0x20));
  p.drawPath(star);
  return image;
}

QImage openFolder() {
  QImage image = canvas(32, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0x9A, 0x6A, 0x10));
  p.setBrush(QColor(0xF2, 0xC0, 0x48));
  QPainterPath back;
  back.moveTo(3, 8);
  back.lineTo(12, 8);
  back.lineTo(15, 11);
  back.lineTo(28, 11);
  back.lineTo(28, 27);
  back.lineTo(3, 27);
  back.closeSubpath();
  // The back with its tab goes first, because the front flap has to cover its lower part. The flap
  // reaches x = 31, past the back's 28, which makes the folder look open.
  p.drawPath(back);
  QLinearGradient g(0, 14, 0, 27);
  g.setColorAt(0, QColor(0xFF, 0xD8, 0x6A));
  g.setColorAt(1, QColor(0xE8, 0xA8, 0x20));
  p.setBrush(g);
  QPainterPath front;
  front.moveTo(3, 27);
  front.lineTo(8, 15);
  front.lineTo(31, 15);
  front.lineTo(27, 27);
  front.closeSubpath();
  p.drawPath(front);
  return image;
}

QImage banner() {
  QImage image = canvas(780, 130);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 780, 130);
  g.setColorAt(0, QColor(0x1C, 0x3F, 0x7A));
  g.setColorAt(1, QColor(0x2C, 0x7C, 0xC4));
  p.fillRect(image.rect(), g);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 28));
  // The circles shrink from radius 70 to 38 while their centres move from (640, 20) to (760, 92).
  // The brush is mostly transparent, so overlaps come out brighter, and what passes the edge is
  // clipped.
  for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(640 + i * 30, 20 + i * 18), 70 - i * 8, 70 - i * 8);
  // Centred in height: (130 - 64) / 2 is 33.
  p.drawImage(QRect(24, 33, 64, 64), hostui::ProgramIcon(64).toImage());
  QFont title;
  // Sizes are in pixels, not points, so the text fits its fixed rectangles whatever the screen
  // resolution.
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  // Text is drawn with the pen, which was switched off for the circles; without this line the
  // title would not appear.
  p.setPen(Qt::white);
  p.drawText(QRect(104, 30, 600, 40), Qt::AlignLeft | Qt::AlignVCenter, "Velmora Update");
  QFont sub;
  sub.setPixelSize(14);
  p.setFont(sub);
  p.setPen(QColor(0xD8, 0xE6, 0xF6));
  p.drawText(QRect(106, 70, 600, 24), Qt::AlignLeft | Qt::AlignVCenter,
             "Software and firmware for your Velmora Studio instruments");
  return image;
}

QImage about() {
  QImage image = canvas(96, 96);
  QPainter p(&image);
  p.drawImage(QRect(0, 0, 96, 96), hostui::ProgramIcon(96).toImage());
  return image;
}

// Cell n starts at x = 48 * n, so cell 4 covers columns 192 to 239. A number past the end of the
// strip gives blank pixels instead of an error, so a shorter strip would go unnoticed here.
QImage stripImage(const QImage& strip, int n) { return strip.copy(48 * n, 0, 48, 48); }

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before any font or pixmap is used, and the banner and icons need both.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora-update-art <out folder>\n");
    return 2;
  }
  out = QString::fromLocal8Bit(argv[1]);
  const QImage strip = hostui::InstrumentIconStrip();
  // The pack file names are the family numbers in decimal: 0x0503 is 1283, 0x0200 is 512 and
  // 0x0401 is 1025. Because of the && chain, later pictures are not even drawn after a failure.
  bool ok = save(headerBand(), "skin/List/SoftManager_301.png") &&
            save(rowBand(Qt::white, QColor(0xF6, 0xF8, 0xFA), QColor(0xE2, 0xE6, 0xEA)), "skin/List/SoftManager_129.png") &&
            save(rowBand(QColor(0xE8, 0xF2, 0xFE), QColor(0xD4, 0xE6, 0xFB), QColor(0xA8, 0xC8, 0xF0)),
                 "skin/List/zjbb_item_bkg_over.png") &&
            save(progressBar(), "skin/List/SoftManager_222.png") && save(buttonStrip(), "skin/List/allsoft_timersort.png") &&
            save(newFeature(), "skin/List/newfeature.ico") && save(openFolder(), "skin/List/OpenFolder.ico") &&
            save(banner(), "skin/Banner.png") && save(about(), "skin/About.png") &&
            // Pictures by family, the upper 16 bits of the product id: the
            // simulated instrument (0x0503), its relay (0x0200) and its
            // docking station (0x0401); "Default" is an instrument of no kind.
            save(stripImage(strip, 1), "pack1/Default.png") && save(stripImage(strip, 4), "pack1/1283.png") &&
            save(stripImage(strip, 5), "pack1/512.png") && save(stripImage(strip, 3), "pack1/1025.png") &&
            save(stripImage(strip, 1), "pack2/Default.png");
  // 1 means a picture could not be written, as opposed to 2 for a wrong call, so a build step can
  // tell them apart.
  return ok ? 0 : 1;
}
