#include "modkit_ui/tooltip_wnd.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <gtest/gtest.h>

using modkit_ui::CTooltipWnd;

namespace {
const QColor kTipBackground(255, 255, 225);

// Rows [top, bottom) of the image hold a pixel that is neither background
// nor border, left of column `limit`.
bool inkIn(const QImage& img, int top, int bottom, int left, int right) {
  for (int y = std::max(top, 1); y < std::min(bottom, img.height() - 1); ++y)
    for (int x = std::max(left, 1); x < std::min(right, img.width() - 1); ++x)
      if (img.pixelColor(x, y) != kTipBackground) return true;
  return false;
}
}  // namespace

TEST(TooltipWnd, SizeFollowsTheLines) {
  CTooltipWnd tip;
  const QFontMetrics fm(tip.font());
  tip.SetText("Graph\nRecord sheet\nEvents", true);
  const int lh = fm.height();
  EXPECT_EQ(tip.LineHeight(), lh);
  EXPECT_EQ(tip.height(), 3 * lh + 10);
  EXPECT_EQ(tip.width(), std::max(fm.horizontalAdvance("Record sheet"), 30) + 10);
  EXPECT_EQ(tip.LineOrigin(2), QPoint(3, 3 + 2 * lh));

  tip.SetText("", true);  // the narrowest tip
  EXPECT_EQ(tip.size(), QSize(40, lh + 10));

  tip.resize(90, 40);
  tip.SetText("A much longer text than ninety pixels can hold", false);
  EXPECT_EQ(tip.size(), QSize(90, 40));
}

TEST(TooltipWnd, LinesDrawnOneLineHeightApartFromTheLeftEdge) {
  CTooltipWnd tip;
  tip.SetText("WWW\n\nWWW", true);  // the empty middle line must stay empty
  const int lh = tip.LineHeight();
  QImage img = tip.grab().toImage();
  EXPECT_EQ(img.pixelColor(tip.width() / 2, 1), kTipBackground);
  EXPECT_NE(img.pixelColor(0, 0), kTipBackground);  // the thin border
  EXPECT_TRUE(inkIn(img, 3, 3 + lh, 3, img.width()));
  EXPECT_FALSE(inkIn(img, 3 + lh, 3 + 2 * lh, 0, img.width()));
  EXPECT_TRUE(inkIn(img, 3 + 2 * lh, 3 + 3 * lh, 3, img.width()));
  EXPECT_FALSE(inkIn(img, 0, img.height(), 0, 3));  // nothing left of x = 3
}
