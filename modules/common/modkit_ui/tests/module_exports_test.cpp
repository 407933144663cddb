/*
 * Checks three helpers with which a module answers its host: filling a fixed name field, keeping a
 * copy of a link header and serving a button picture as PNG bytes.
 */
#include "modkit_ui/module_exports.h"

#include <gtest/gtest.h>

#include <QImage>

#include <array>

namespace {

TEST(ModuleExports, NameIsCutToTheFieldAndAlwaysEnded) {
  struct Case {
    std::string caption;
    std::u16string expected;
  };
  // Forty characters are cut to 29, as the last of the 30 elements is needed for the terminator.
  // The two UTF-8 bytes C3 A4 become a single UTF-16 unit.
  const Case cases[] = {
      {"Gas", u"Gas"},
      {"", u""},
      {std::string(40, 'x'), std::u16string(29, u'x')},
      {"Dosis \xC3\xA4quivalent", u"Dosis \u00E4quivalent"},
  };
  for (const Case& c : cases) {
    std::array<char16_t, 30> field;
    field.fill(u'#');  // what the host's field held before
    modkit_ui::SetModuleName(field, c.caption);
    EXPECT_EQ(std::u16string(field.data()), c.expected) << c.caption;
    EXPECT_EQ(field.back(), u'\0');
  }
}

TEST(ModuleExports, LinkHeaderIsKeptUnlessNoneOrTheModulesOwn) {
  DxbHeader kept;
  DxbHeader passed;
  passed.serialPort = 7;
  EXPECT_EQ(modkit_ui::TakeLinkHeader(nullptr, &kept), 0);
  EXPECT_EQ(kept.serialPort, 0);
  EXPECT_EQ(modkit_ui::TakeLinkHeader(&passed, nullptr), 1);  // no module yet
  EXPECT_EQ(modkit_ui::TakeLinkHeader(&passed, &kept), 1);
  EXPECT_EQ(kept.serialPort, 7);
  // The source and the target may be the same object; the header must come through unchanged.
  EXPECT_EQ(modkit_ui::TakeLinkHeader(&kept, &kept), 1);
  EXPECT_EQ(kept.serialPort, 7);
}

TEST(ModuleExports, ButtonPictureIsOnePngDrawnOnce) {
  static int draws = 0;
  modkit_ui::ButtonPicture picture([](QPainter& p) {
    ++draws;
    p.fillRect(8, 8, 32, 32, Qt::red);
  });
  size_t size = 0;
  EXPECT_EQ(picture.Find("BMP", 11120, &size), nullptr);
  EXPECT_EQ(picture.Find(nullptr, 11120, &size), nullptr);
  EXPECT_EQ(picture.Find("PNG", 11121, &size), nullptr);
  EXPECT_EQ(picture.Find("PNG", 11120, nullptr), nullptr);
  // Refused requests do not draw: the picture is made on the first request that matches in type,
  // id and size pointer.
  EXPECT_EQ(draws, 0);

  const unsigned char* bytes = picture.Find("PNG", 11120, &size);
  ASSERT_NE(bytes, nullptr);
  QImage img;
  ASSERT_TRUE(img.loadFromData(bytes, static_cast<int>(size), "PNG"));
  EXPECT_EQ(img.size(), QSize(48, 48));
  // The painted square covers pixels 8 to 39, so the corner stays transparent while 20, 20 is red.
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::red));

  size_t again = 0;
  // The same pointer comes back, so the bytes belong to the picture object and are kept between
  // calls.
  EXPECT_EQ(picture.Find("PNG", 11120, &again), bytes);
  EXPECT_EQ(again, size);
  EXPECT_EQ(draws, 1);
}

}  // namespace
