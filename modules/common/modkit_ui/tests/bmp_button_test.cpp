#include "modkit_ui/bmp_button.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "modkit_ui/lang_translate.h"
#include "modkit_ui/tooltip_wnd.h"

using modkit_ui::CBmpButton;

namespace {

const QColor kWhite(255, 255, 255);
const QColor kRed(200, 0, 0), kBlue(0, 0, 200);        // normal picture, corner pixel
const QColor kGreen(0, 160, 0), kYellow(220, 220, 0);  // disabled picture, corner pixel
const QColor kFrame(180, 180, 255), kFrameDisabled(217, 217, 217);

// A 40 x 40 picture in one colour with a marked top-left pixel, so a shift by
// one pixel shows.
QPixmap picture(const QColor& fill, const QColor& corner) {
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(fill);
  img.setPixelColor(0, 0, corner);
  return QPixmap::fromImage(img);
}

struct Fixture {
  QWidget parent;
  CBmpButton* button = new CBmpButton;
  Fixture() {
    QPalette pal;
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Button, Qt::white);
    parent.setPalette(pal);
    parent.resize(200, 100);
    button->Create("Graph", QRect(10, 10, 44, 44), &parent, 13405, picture(kRed, kBlue), picture(kGreen, kYellow));
    button->setPalette(pal);
  }
  QImage grab() { return button->grab().toImage(); }
};

}  // namespace

TEST(BmpButton, CreateSetsCaptionIdAndTip) {
  Fixture f;
  EXPECT_EQ(f.button->parentWidget(), &f.parent);
  EXPECT_EQ(f.button->geometry(), QRect(10, 10, 44, 44));
  EXPECT_EQ(f.button->text(), "Graph");
  EXPECT_EQ(f.button->property(modkit_ui::kControlIdProperty).toInt(), 13405);
  EXPECT_EQ(f.button->Tooltip()->Text(), "Graph");
  EXPECT_FALSE(f.button->Tooltip()->isVisible());
}

// The tip takes the size of its caption: a short one at least 30 pixels of
// text plus 10, a long one its whole width plus 10 (never cut at 90), one
// line high plus 10.
TEST(BmpButton, TheTipIsSizedToItsCaption) {
  for (const char* caption : {"Graph", "Remote Calibration/Bump Test", "Download All Data"}) {
    SCOPED_TRACE(caption);
    QWidget parent;
    auto* b = new CBmpButton;
    b->Create(caption, QRect(0, 0, 40, 40), &parent, 1, QPixmap(), QPixmap());
    const QFontMetrics fm(b->Tooltip()->font());
    const int text = fm.horizontalAdvance(QString(caption));
    EXPECT_EQ(b->Tooltip()->width(), std::max(text, 30) + 10);
    EXPECT_EQ(b->Tooltip()->height(), fm.height() + 10);
    // Drawn 3 pixels in, the whole caption lies inside the window.
    EXPECT_LE(b->Tooltip()->LineOrigin(0).x() + text, b->Tooltip()->width());
  }
}

TEST(BmpButton, GrabsByState) {
  struct Case {
    const char* name;
    bool enabled, down, frame;
    std::vector<std::pair<QPoint, QColor>> pixels;
  } cases[] = {
      {"normal", true, false, false, {{{0, 0}, kBlue}, {{1, 1}, kRed}, {{39, 39}, kRed}, {{40, 40}, kWhite}}},
      {"pressed shifts by one", true, true, false,
       {{{0, 0}, kWhite}, {{1, 1}, kBlue}, {{40, 40}, kRed}, {{41, 41}, kWhite}}},
      {"disabled never shifts", false, true, false, {{{0, 0}, kYellow}, {{1, 1}, kGreen}, {{40, 40}, kWhite}}},
      {"frame over the picture", true, false, true,
       {{{0, 0}, kFrame}, {{1, 1}, kFrame}, {{2, 2}, kRed}, {{43, 43}, kFrame}, {{42, 42}, kFrame}, {{41, 41}, kWhite},
        {{43, 20}, kFrame}, {{20, 0}, kFrame}}},
      {"disabled frame", false, false, true, {{{0, 0}, kFrameDisabled}, {{1, 1}, kFrameDisabled}, {{2, 2}, kGreen}}},
  };
  for (auto& c : cases) {
    Fixture f;
    f.button->setEnabled(c.enabled);
    f.button->setDown(c.down);
    f.button->SetFrame(c.frame);
    QImage img = f.grab();
    ASSERT_EQ(img.size(), QSize(44, 44)) << c.name;
    for (auto& [at, colour] : c.pixels)
      EXPECT_EQ(img.pixelColor(at), colour) << c.name << " at " << at.x() << "," << at.y();
  }
}

TEST(BmpButton, MousePressShiftsAndReleaseRestores) {
  Fixture f;
  QTest::mousePress(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(f.grab().pixelColor(1, 1), kBlue);
  QTest::mouseRelease(f.button, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(f.grab().pixelColor(0, 0), kBlue);
}

TEST(BmpButton, SetBitmapsKeepsWhatANullPictureLeaves) {
  Fixture f;
  f.button->SetBitmaps(QPixmap(), QPixmap());
  EXPECT_EQ(f.grab().pixelColor(5, 5), kRed);
  f.button->SetBitmaps(picture(kYellow, kYellow), QPixmap());
  EXPECT_EQ(f.grab().pixelColor(5, 5), kYellow);
  f.button->setEnabled(false);
  EXPECT_EQ(f.grab().pixelColor(5, 5), kGreen);
}

namespace {

void moveTo(QWidget* w, QPoint local, QPoint global) {
  QMouseEvent e(QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

// Fires the hover wait at once: the test drives the timer instead of
// sleeping through it.
void fireHover(const CBmpButton* b) {
  ASSERT_TRUE(b->HoverTimer().isActive());
  ASSERT_TRUE(QMetaObject::invokeMethod(const_cast<QTimer*>(&b->HoverTimer()), "timeout"));
}

}  // namespace

TEST(BmpButton, TipAfterTheCursorRestsAndGoneOnLeave) {
  Fixture f;
  f.parent.show();
  auto* tip = f.button->Tooltip();
  moveTo(f.button, {5, 5}, {305, 205});
  EXPECT_TRUE(f.button->HoverTimer().isActive());
  EXPECT_EQ(f.button->HoverTimer().interval(), 600);
  EXPECT_TRUE(f.button->HoverTimer().isSingleShot());
  EXPECT_FALSE(tip->isVisible());
  // Moving on starts the wait again; the tip goes where the cursor rested.
  moveTo(f.button, {7, 9}, {307, 209});
  EXPECT_FALSE(tip->isVisible());
  fireHover(f.button);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->pos(), QPoint(323, 225));
  EXPECT_FALSE(f.button->HoverTimer().isActive());
  // Once shown it stays put until the cursor leaves.
  moveTo(f.button, {8, 9}, {308, 209});
  EXPECT_FALSE(f.button->HoverTimer().isActive());
  EXPECT_EQ(tip->pos(), QPoint(323, 225));

  leave(f.button);
  EXPECT_FALSE(tip->isVisible());
  EXPECT_FALSE(f.button->HoverTimer().isActive());

  // Re-entering shows it again after another rest.
  moveTo(f.button, {30, 30}, {330, 230});
  EXPECT_FALSE(tip->isVisible());
  fireHover(f.button);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->pos(), QPoint(346, 246));
  leave(f.button);
  EXPECT_FALSE(tip->isVisible());
}
