/*
 * Drives module buttons with real mouse events and checks their looks by painting them into an
 * off-screen image. Each button reports clicks through its onClicked callback and can be looked up
 * again from its window through a registry shared by the whole process. Buttons are declared after
 * their parent panel, so they are destroyed before it, and destroying one frees its registry entry
 * for later buttons.
 */
#include "hostui/module_button.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using hostui::CModuleButton;

namespace {

QByteArray redSquarePng(int size) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(QColor(255, 0, 0));
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// The image has the 170 by 60 size the drawn button is created with, so pixel positions in the
// checks are button coordinates.
QImage render(const CModuleButton& b, bool enabled, bool pressed = false) {
  QImage img(170, 60, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  b.Draw(p, img.rect(), false, enabled, pressed);
  return img;
}

}  // namespace

TEST(ModuleButton, ClickSelectsOneAndClearsTheOthers) {
  QWidget panel;
  panel.resize(200, 400);
  std::vector<std::unique_ptr<CModuleButton>> buttons;
  std::vector<int> clicks;
  for (int slot = 0; slot < 3; ++slot) {
    auto b = std::make_unique<CModuleButton>();
    // The tops are at 66, 131 and 196, so the 60 pixel high buttons leave 5 pixel gaps and the
    // last ends at 256, inside the panel.
    ASSERT_TRUE(b->Create("Untitled", 5, 66 + 65 * slot, 170, 60, &panel, 14000 + slot, true));
    b->onClicked = [&](int id) { clicks.push_back(id); };
    buttons.push_back(std::move(b));
  }
  panel.show();
  QTest::mouseClick(buttons[1]->window(), Qt::LeftButton);
  EXPECT_TRUE(buttons[1]->selected());
  QTest::mouseClick(buttons[2]->window(), Qt::LeftButton);
  EXPECT_FALSE(buttons[1]->selected());
  EXPECT_TRUE(buttons[2]->selected());
  EXPECT_EQ(clicks, (std::vector<int>{14001, 14002}));

  // press on one button, release over another: neither is clicked
  QTest::mousePress(buttons[0]->window(), Qt::LeftButton);
  QTest::mouseRelease(buttons[1]->window(), Qt::LeftButton);
  EXPECT_FALSE(buttons[0]->selected());
  EXPECT_TRUE(buttons[2]->selected());
}

TEST(ModuleButton, NotRadioLikeIgnoresSelect) {
  QWidget panel;
  CModuleButton b;
  ASSERT_TRUE(b.Create("x", 0, 0, 170, 60, &panel, 1, false));
  b.Select(true, true);
  EXPECT_FALSE(b.selected());
}

TEST(ModuleButton, RegistryHoldsTwenty) {
  QWidget panel;
  std::vector<std::unique_ptr<CModuleButton>> buttons;
  for (int i = 0; i < 21; ++i) {
    buttons.push_back(std::make_unique<CModuleButton>());
    // Create's result is not checked here; the lookups below tell which buttons got an entry.
    // Indexes 0 to 19 fill the registry and index 20 finds it full.
    buttons.back()->Create("b", 0, 0, 10, 10, &panel, i, true);
  }
  EXPECT_EQ(hostui::FindModuleButton(buttons[19]->window()), buttons[19].get());
  EXPECT_EQ(hostui::FindModuleButton(buttons[20]->window()), nullptr);
  // The window pointer is fetched before the reset, as the button can't be asked for it
  // afterwards.
  QWidget* w0 = buttons[0]->window();
  buttons[0].reset();
  EXPECT_EQ(hostui::FindModuleButton(w0), nullptr);
  // a freed entry is taken by the next button
  auto extra = std::make_unique<CModuleButton>();
  extra->Create("c", 0, 0, 10, 10, &panel, 99, true);
  EXPECT_EQ(hostui::FindModuleButton(extra->window()), extra.get());
}

TEST(ModuleButton, DrawsPictureGradientAndGreyWhenDisabled) {
  QWidget panel;
  CModuleButton b;
  ASSERT_TRUE(b.Create("", 0, 0, 170, 60, &panel, 1, true));
  b.SetGradient(0xB4B4B4, 0xFFFFFF);
  b.SetImage(redSquarePng(48));
  ASSERT_TRUE(b.hasImage());
  QImage on = render(b, true);
  // The 48 pixel picture covers 5 to 52 both ways, so (20, 20) is inside it, while (2, 2), (60,
  // 30) and (160, 30) show the gradient.
  EXPECT_EQ(on.pixelColor(20, 20), QColor(255, 0, 0));  // picture at (5,5)
  EXPECT_EQ(on.pixelColor(2, 2).red(), on.pixelColor(2, 2).green());  // grey gradient start
  EXPECT_LT(on.pixelColor(60, 30).red(), on.pixelColor(160, 30).red());  // lighter to the right
  QImage off = render(b, false);
  QColor grey = off.pixelColor(20, 20);
  EXPECT_EQ(grey.red(), grey.green());
  EXPECT_EQ(grey.green(), grey.blue());
  // The exact product is 76.5, and the tolerance accepts either rounding.
  EXPECT_NEAR(grey.red(), 76, 2);  // 0.3 * 255
  // pressed moves the picture by one pixel
  QImage pressed = render(b, true, true);
  EXPECT_NE(pressed.pixelColor(5, 5), QColor(255, 0, 0));
  EXPECT_EQ(pressed.pixelColor(6, 6), QColor(255, 0, 0));
  // selected adds the blue frame
  b.Select(true, false);
  QImage sel = render(b, true);
  EXPECT_EQ(sel.pixelColor(1, 30), QColor(0x15, 0x8A, 0xFF));
  // bytes that are not a PNG give no picture
  b.SetImage(QByteArray("not a png"));
  EXPECT_FALSE(b.hasImage());
}
