// The host's instrument icon list and pictures: the drawn strip, icons taken
// from the bitmap strips that tables name, and the picture of every entry.
#include "hostui/instrument_images.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "hostcore/supported_instruments.h"
#include "hostui/frame_art.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
using namespace hostui;

namespace {

// Puts the folder beside the binary folder: /x/bin gives /x/artifacts. Without the variable, the
// parent of "." is empty and the folder is made under the current directory.
fs::path artifacts() {
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  fs::path out = fs::path(bin ? bin : ".").parent_path() / "artifacts";
  fs::create_directories(out);
  return out;
}

// Counts every pixel that is not fully transparent; partly transparent ones count as well.
int opaquePixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
  return n;
}

// A strip of 48 x 48 images side by side, each of one colour; white at (5, 5)
// of every image.
void writeStrip(const fs::path& file, const std::vector<QColor>& colours, int height = 48) {
  fs::create_directories(file.parent_path());
  QImage strip(48 * static_cast<int>(colours.size()), height, QImage::Format_RGB32);
  for (size_t i = 0; i < colours.size(); ++i) {
    QPainter p(&strip);
    p.fillRect(QRect(48 * static_cast<int>(i), 0, 48, height), colours[i]);
    p.end();
    // White serves as the mask colour, so this one pixel must turn transparent when the image is
    // cut from the strip.
    strip.setPixelColor(48 * static_cast<int>(i) + 5, 5, Qt::white);
  }
  // ASSERT_TRUE leaves only this helper, not the test that called it, and needs a function
  // returning void.
  ASSERT_TRUE(strip.save(QString::fromStdString(file.string()), "BMP"));
}

// Gives each test an empty folder and a map that plays the driver packages: a test puts the XML
// into packages_ under the package path and entry name, and Reader() serves it.
class InstrumentImagesTest : public ::testing::Test {
protected:
  void SetUp() override { folder_ = *velmora::makeTempFolder("instrument_images"); }
  void TearDown() override { fs::remove_all(folder_); }

  hostcore::PackageReader Reader() {
    // The lambda captures this, so the fixture must outlive the table that uses the reader. The
    // map is searched at each call, so packages added later are found as well.
    return [this](const fs::path& p, const std::string& e) -> std::optional<std::string> {
      auto it = packages_.find({p.string(), e});
      if (it == packages_.end()) return std::nullopt;
      // Puts the UTF-8 byte order mark in front, so the parser has to cope with it.
      return "\xEF\xBB\xBF" + it->second;
    };
  }

  fs::path folder_;
  std::map<std::pair<std::string, std::string>, std::string> packages_;
};

TEST_F(InstrumentImagesTest, DrawnStripComesFirstAndEveryImageShowsSomething) {
  InstrumentImages images;
  ASSERT_EQ(images.count(), kInstrumentStripImages);
  ASSERT_GE(images.count(), 14);
  for (int i = 0; i < images.count(); ++i) {
    QImage img = images.image(i);
    ASSERT_EQ(img.size(), QSize(48, 48)) << i;
    // The limit is 288 of the 2304 pixels.
    EXPECT_GT(opaquePixels(img), 48 * 48 / 8) << "image " << i << " is nearly blank";
    EXPECT_EQ(qAlpha(img.pixel(0, 47)), 0) << i;  // background is the mask colour: transparent
    EXPECT_FALSE(images.icon(i).isNull());
    // Compares each image with all the earlier ones, so every pair is checked once.
    for (int j = 0; j < i; ++j) EXPECT_NE(img, images.image(j)) << i << " looks like " << j;
  }
  // One past the end and -1 both give a null image instead of reading outside the list.
  EXPECT_TRUE(images.image(images.count()).isNull());
  EXPECT_TRUE(images.image(-1).isNull());
  EXPECT_TRUE(images.icon(images.count()).isNull());

  // For a reviewer's eye: the strip, and every picture on one sheet.
  const QImage strip = InstrumentIconStrip();
  ASSERT_TRUE(strip.save(QString::fromStdString((artifacts() / "vel2_instrument_icons.png").string())));
  // Scaled up three times onto a light background, since the strip itself has transparent parts.
  QImage large(strip.width() * 3, strip.height() * 3, QImage::Format_ARGB32);
  large.fill(QColor(0xEC, 0xF1, 0xF8));
  QPainter lp(&large);
  lp.drawImage(large.rect(), strip);
  lp.end();
  ASSERT_TRUE(large.save(QString::fromStdString((artifacts() / "vel2_instrument_icons_x3.png").string())));
  const auto& numbers = InstrumentPictureResources();
  // Rounds up to whole rows: 29 pictures in 8 columns need (29 + 7) / 8 = 4 rows.
  const int columns = 8, rows = (static_cast<int>(numbers.size()) + columns - 1) / columns;
  QImage sheet(columns * 104, rows * 136, QImage::Format_ARGB32);
  sheet.fill(QColor(0xEC, 0xF1, 0xF8));
  QPainter p(&sheet);
  // Each picture of 96 x 128 sits in a cell of 104 x 136, which leaves a margin of 4 on every
  // side.
  for (size_t i = 0; i < numbers.size(); ++i)
    p.drawImage(QPoint(static_cast<int>(i % columns) * 104 + 4, static_cast<int>(i / columns) * 136 + 4),
                InstrumentPicture(numbers[i]));
  p.end();
  ASSERT_TRUE(sheet.save(QString::fromStdString((artifacts() / "vel2_instrument_pictures.png").string())));
}

// An entry whose icon file can be used gets a new image at the end of the list, and its icon
// number changes to that index. In every other case the number from the table stays and no image
// is added.
TEST_F(InstrumentImagesTest, IconFilesOfTheTableAppendTheirImage) {
  const QColor red(200, 0, 0), green(0, 160, 0), blue(0, 0, 200);
  writeStrip(folder_ / "icons.bmp", {red, green, blue});
  // The same file name in another folder: it must be taken as a file of its own.
  writeStrip(folder_ / "sub" / "icons.bmp", {red, green, blue});
  // Only 20 pixels high, so no 48 x 48 image can be cut from it.
  writeStrip(folder_ / "short.bmp", {red}, 20);
  std::ofstream(folder_ / "notbmp.bmp") << "not a bitmap at all";
  packages_[{(folder_ / "general.tpf").string(), "instr_lookup"}] = R"(<content>
    <instrument id="0x60" iconFile="icons.bmp" icon="1"/>
    <instrument id="0x61" iconFile="missing.bmp" icon="2"/>
    <instrument id="0x62" iconFile="icons.bmp" icon="3"/>
    <instrument id="0x63" iconFile="notbmp.bmp" icon="1"/>
    <instrument id="0x64" iconFile="short.bmp" icon="0"/>
    <instrument id="0x65" iconFile="sub\icons.bmp" icon="2"/>
    <instrument id="0x66" icon="5"/>
  </content>)";
  hostcore::SupportedInstruments table(folder_, Reader());
  InstrumentImages images;
  LoadInstrumentTables(table, images);
  // The drawn images fill the indexes below this one, so the first appended image gets exactly
  // this index.
  const int first = kInstrumentStripImages;
  struct Case {
    uint32_t id;
    int icon;
  } cases[] = {
      {0x60, first},      // image 1 of the strip, appended
      {0x61, 2},          // missing file: as read
      {0x62, 3},          // beyond the strip's three images: as read
      {0x63, 1},          // does not decode: as read
      {0x64, 0},          // too short for a 48 x 48 image: as read
      {0x65, first + 1},  // a table's backslash names a subfolder
      {0x66, 5},          // no icon file
  };
  for (const auto& c : cases) EXPECT_EQ(table.Find(c.id)->icon, c.icon) << std::hex << c.id;
  // Only 0x60 and 0x65 added an image; the failed files leave no gaps or blank entries.
  ASSERT_EQ(images.count(), first + 2);
  QImage appended = images.image(first);
  ASSERT_EQ(appended.size(), QSize(48, 48));
  // Strip positions count from 0, so icon 1 is the second colour, green. The icon of 0x65 is 2,
  // which is blue.
  EXPECT_EQ(appended.pixelColor(20, 20), green);
  EXPECT_EQ(qAlpha(appended.pixel(5, 5)), 0);  // white is the mask colour
  // The neighbour of the white pixel stays opaque, so only the mask colour itself is made
  // transparent.
  EXPECT_EQ(qAlpha(appended.pixel(6, 5)), 255);
  EXPECT_EQ(images.image(first + 1).pixelColor(20, 20), blue);
  EXPECT_EQ(images.icon(first).pixmap(48, 48).toImage().pixelColor(20, 20), green);
}

// An index must fit in a byte, so the list holds at most 256 images, numbered 0 to 255.
TEST_F(InstrumentImagesTest, ListStopsWhereAnIndexNoLongerFitsAByte) {
  writeStrip(folder_ / "one.bmp", {QColor(10, 20, 30)});
  InstrumentImages images;
  // Fills the list from the drawn images up to index 255, checking that each call returns the
  // index it has just used. The same file may be appended any number of times.
  for (int i = images.count(); i < 256; ++i) ASSERT_EQ(images.appendFromStrip(folder_ / "one.bmp", 0), i);
  EXPECT_EQ(images.appendFromStrip(folder_ / "one.bmp", 0), std::nullopt);
  // The refused call left the list as it was.
  EXPECT_EQ(images.count(), 256);
  EXPECT_EQ(images.appendFromStrip(folder_ / "one.bmp", -1), std::nullopt);
}

TEST_F(InstrumentImagesTest, EveryEntryGetsThePictureOfItsModel) {
  // Instrument id to the number of the picture it must show. Several ids share one picture, as
  // 0x14 and 0x15 share 111.
  const std::map<uint32_t, int> expected = {
      {0x14, 111},        {0x15, 111},        {0x16, 110},        {0x17, 113},        {0x19, 116},
      {0x1A, 153},        {0x2E, 117},        {0x32, 112},        {0x49, 112},        {0x41, 122},
      {0x46, 122},        {0x42, 114},        {0x48, 107},        {0x4A, 108},        {0x4B, 109},
      {0x80, 115},        {0x01010000, 155},  {0x01020000, 158},  {0x03010000, 121},  {0x03200000, 121},
      {0x03070000, 11121}, {0x03160000, 11121}, {0x03090000, 151}, {0x031D0000, 151}, {0x031E0000, 152},
      {0x04010000, 124},  {0x04200000, 125},  {0x04210000, 11124}, {0x04220000, 11125}, {0x04240000, 156},
      {0x04250000, 157},  {0x05010000, 11122}, {0x05090000, 11122}, {0x05050000, 11123}, {0x050A0000, 11123},
      {0x05200000, 154},  {0x05250000, 154},  {0x33, 120},        {0x03210000, 120},  {0, 120},
  };
  std::string xml = "<content>";
  char line[96];
  for (const auto& [id, res] : expected) {
    // The table has an entry for id 0 without its being listed in the package, so it is left out
    // of the XML but still checked below.
    if (id == 0) continue;
    // An id of eight hex digits makes a line of 43 characters, well within the buffer.
    std::snprintf(line, sizeof line, "<instrument id=\"0x%x\" Supported=\"1\"/>", id);
    xml += line;
  }
  // 0x05 comes from its own driver package, whose "fw" entry names its picture.
  xml += R"(<instrument id="0x05" Supported="1"/></content>)";
  packages_[{(folder_ / "general.tpf").string(), "instr_lookup"}] = xml;
  // The lookup entry names no picture; it comes only from the fw entry of the same package.
  packages_[{(folder_ / "Additional" / "05.tpf").string(), "instr_lookup"}] = R"(<content><instrument id="0x05"/></content>)";
  packages_[{(folder_ / "Additional" / "05.tpf").string(), "fw"}] =
      R"(<content><instrument id="0x05" iconFile="Pictures\own.png"/></content>)";
  fs::create_directories(folder_ / "Additional");
  // The reader takes the package's entries from packages_, so the content of this file does not
  // matter.
  std::ofstream(folder_ / "Additional" / "05.tpf") << "x";
  std::ofstream(folder_ / "Driver.lib") << "[0x05]\nRev=1\nDriverRev=2\n";
  fs::create_directories(folder_ / "Pictures");
  QImage own(30, 40, QImage::Format_ARGB32);
  own.fill(QColor(250, 10, 10));
  ASSERT_TRUE(own.save(QString::fromStdString((folder_ / "Pictures" / "own.png").string())));

  hostcore::SupportedInstruments table(folder_, Reader());
  InstrumentImages images;
  LoadInstrumentTables(table, images);
  std::map<int, QImage> byResource;
  for (const auto& [id, res] : expected) {
    // The table hands out pictures as untyped pointers; what lies behind them here is the QImage
    // that LoadInstrumentTables attached.
    auto* picture = static_cast<const QImage*>(table.PictureForId(id));
    ASSERT_NE(picture, nullptr) << std::hex << id;
    // A drawn picture carries its number as image text under the key "resource", which ties it to
    // the id without comparing pixels.
    EXPECT_EQ(picture->text("resource").toInt(), res) << std::hex << id;
    EXPECT_EQ(picture->size(), QSize(96, 128));
    // At least a sixth of the picture, 2048 of 12288 pixels, has to be drawn.
    EXPECT_GT(opaquePixels(*picture), 96 * 128 / 6) << res;
    byResource[res] = *picture;
  }
  // Every resource the table knows is drawn, and no two look alike.
  EXPECT_EQ(byResource.size(), InstrumentPictureResources().size());
  for (auto a = byResource.begin(); a != byResource.end(); ++a)
    for (auto b = std::next(a); b != byResource.end(); ++b) EXPECT_NE(a->second, b->second) << a->first << " " << b->first;
  // An id the table does not know shows the picture of id 0.
  EXPECT_EQ(table.PictureForId(0x77), table.Find(0)->picture);

  auto* ownPicture = static_cast<const QImage*>(table.Find(0x05)->picture);
  ASSERT_NE(ownPicture, nullptr);
  // The picture from the file keeps its own size instead of being brought to 96 x 128, and has no
  // resource text because it was not drawn from a number.
  EXPECT_EQ(ownPicture->size(), QSize(30, 40));
  EXPECT_EQ(ownPicture->pixelColor(3, 3), QColor(250, 10, 10));
  EXPECT_TRUE(ownPicture->text("resource").isEmpty());

  // A driver package picture that is missing or no image leaves none.
  for (const char* content : {"", "garbage"}) {
    // The file is still there but has no bytes, or bytes that are no image. Loading the same table
    // again must also drop the picture attached before.
    std::ofstream(folder_ / "Pictures" / "own.png", std::ios::trunc) << content;
    LoadInstrumentTables(table, images);
    EXPECT_EQ(table.Find(0x05)->picture, nullptr) << content;
  }
}

}  // namespace
