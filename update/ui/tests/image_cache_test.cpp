// The picture cache over the image packs: keys from file names, the
// "Default" fallback, damaged packs and the unpack folders' lifetime.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>

#include "platform/text.h"
#include "test_support.h"
#include "update_packs/image_pack.h"
#include "update_ui/skin_access.h"

using namespace velmora::update;
using namespace velmora::update::ui;
using namespace velmora::testsupport;
namespace fs = std::filesystem;

namespace {

// Builds tiny one-colour pictures, packs them into resource packs on disk, has LoadImagePacks
// unpack and cache them, and then asks GetSkinImage for them by number. Each picture has a colour
// that tells where it came from, so one pixel shows whether a lookup found its own entry or fell
// back. The calls share the caches and the unpack folders: a second load replaces what the first
// left, and ReleaseImagePacks ends both loads.
std::vector<uint8_t> png(QRgb colour) {
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return {bytes.begin(), bytes.end()};
}

// Gives 0 for a missing picture. An opaque pixel has alpha 0xff and so can't equal 0, which makes
// a null picture fail the comparison instead of crashing the test.
QRgb colourOf(const QImage* image) { return image ? image->pixel(0, 0) : 0; }

void writePack(const fs::path& file, const std::vector<PackInput>& entries) {
  auto bytes = BuildResourcePack(entries);
  writeFile(file, std::string(bytes.begin(), bytes.end()));
}

TEST(ImageCache, KeysFromFileNames) {
  struct Case {
    const char* name;
    uint32_t key;
  } cases[] = {{"12.png", 12},       {"Default.PNG", 0xFFFF}, {"default.bmp", 0xFFFF}, {"1283.png", 1283},
               {"65535.png", 65535}, {"12.5.png", 12},         {"abc.png", 0},          {".png", 0}};
  // Digits up to the first dot make the key, so "12.5.png" gives 12; a name without a leading
  // number gives 0.
  for (const auto& c : cases) EXPECT_EQ(ImageKeyFromFileName(c.name), c.key) << c.name;
}

TEST(ImageCache, PacksIntoTheCaches) {
  TempDir dir;
  const fs::path program = dir / "bin", data = dir / "data";
  fs::create_directories(program);
  writePack(program / "VelmoraWatch1.rs", {{u"12.png", png(0xffff0000)},
                                           {u"Default.png", png(0xff00ff00)},
                                           {u"sub\\7.png", png(0xff0000ff)},  // subfolders are not read
                                           {u"..\\5.png", png(0xff0000ff)}});
  writePack(program / "VelmoraWatch2.rs", {{u"1.png", png(0xff000000)}});
  LoadImagePacks(program, data);
  // Of the four entries only "12.png" and "Default.png" count: one lies in a subfolder, the other
  // is refused.
  EXPECT_EQ(ImageCacheSize(0), 2u);
  EXPECT_EQ(ImageCacheSize(1), 1u);
  EXPECT_EQ(colourOf(GetSkinImage(12)), 0xffff0000);
  EXPECT_EQ(colourOf(GetSkinImage(0xFFFF)), 0xff00ff00);
  EXPECT_EQ(colourOf(GetSkinImage(7)), 0xff00ff00);  // the "Default" picture
  EXPECT_EQ(colourOf(GetSkinImage(1)), 0xff00ff00);  // cache 1 is never read
  EXPECT_TRUE(fs::exists(data / "images" / "0" / "sub" / "7.png"));
  // Joined to images/0, "..\5.png" would have landed here, one level up.
  EXPECT_FALSE(fs::exists(data / "images" / "5.png"));

  // A damaged pack loads nothing; without "Default" there is no picture.
  auto bytes = BuildResourcePack({{u"12.png", png(0xffff0000)}});
  // The last byte belongs to the picture's data, so the stored digest no longer matches the body.
  bytes.back() ^= 1;
  writeFile(program / "VelmoraWatch1.rs", std::string(bytes.begin(), bytes.end()));
  LoadImagePacks(program, data);
  EXPECT_EQ(ImageCacheSize(0), 0u);
  EXPECT_EQ(GetSkinImage(12), nullptr);

  ReleaseImagePacks();
  EXPECT_FALSE(fs::exists(data / "images" / "0"));
  EXPECT_FALSE(fs::exists(data / "images" / "1"));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
