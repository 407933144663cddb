// The skin object through its interface: skins written by Python's zipfile
// into a program folder of the test's own, images told apart by colour.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "skin_info_impl.h"
#include "test_support.h"

using velmora::skin::CSkinInfo;
using namespace velmora::testsupport;
namespace fs = std::filesystem;

namespace {

std::string png(QRgb colour) {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff, kYellow = 0xffffff00;

// Writes skin/<name>/<name>.ui holding the given entries (name -> file).
void writeSkin(const fs::path& folder, const std::string& skin, const std::vector<std::pair<std::string, QRgb>>& images) {
  const fs::path dir = folder / "skin" / skin;
  fs::create_directories(dir);
  std::vector<std::string> args{(dir / (skin + ".ui")).string()};
  int i = 0;
  for (const auto& [name, colour] : images) {
    const fs::path file = dir / ("img" + std::to_string(i++));
    writeFile(file, png(colour));
    args.push_back(name);
    args.push_back(file.string());
  }
  auto r = python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for n, f in zip(sys.argv[2::2], sys.argv[3::2]): z.write(f, n)\n",
      args);
  ASSERT_EQ(r.exitCode, 0);
}

QRgb colourOf(const QImage* image) { return image && !image->isNull() ? image->pixel(0, 0) : 0; }

class SkinInfo : public ::testing::Test {
protected:
  void SetUp() override {
    writeSkin(dir.path(), "default", {{"List/a.png", kRed}, {"List/b.png", kGreen}, {"Only/d.png", kRed}});
    writeSkin(dir.path(), "blue", {{"List/a.png", kBlue}});
    writeSkin(dir.path(), "other", {{"List/b.png", kYellow}});
    writeFile(dir / "broken.png", "not a picture");
  }
  std::string folder() const { return dir.path().string() + "/"; }
  TempDir dir;
};

TEST_F(SkinInfo, SkinChangesAsOneTable) {
  CSkinInfo skin(folder());
  // Each step: an optional LoadSkin with its result, then the colours of a
  // and b as GetImage gives them.
  struct Step {
    const char* load;  // null: no LoadSkin
    int loaded;
    QRgb a, b;
  } steps[] = {
      {nullptr, 0, kRed, kGreen},
      {"missing", 0, kRed, kGreen},   // no archive: the old images stay
      {"blue", 1, kBlue, kGreen},     // b comes from the default skin
      {"other", 1, kRed, kYellow},    // a, only in blue, falls back again
      {"default", 1, kRed, kGreen},
      {"blue", 1, kBlue, kGreen},
      {"default ", 0, kBlue, kGreen}, // trimmed as a whole path only
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.load ? s.load : "(none)");
    if (s.load) {
      EXPECT_EQ(skin.LoadSkin(s.load), s.loaded);
    }
    EXPECT_EQ(colourOf(skin.GetImage("List\\a.png")), s.a);
    EXPECT_EQ(colourOf(skin.GetImage("List\\b.png")), s.b);
  }
}

TEST_F(SkinInfo, LookupsAndTheCache) {
  CSkinInfo skin(folder());
  const QImage* a = skin.GetImage("List\\a.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(skin.GetImage("  List\\a.png \t"), a);  // trimmed: the same entry
  EXPECT_EQ(skin.GetImage("List/a.png"), skin.GetImage("List/a.png"));
  EXPECT_EQ(skin.GetImage("List\\none.png"), nullptr);  // missing: null, the process lives
  EXPECT_EQ(skin.GetImage(nullptr), nullptr);

  EXPECT_EQ(skin.LoadSkin("blue"), 1);
  const QImage* blueA = skin.GetImage("List\\a.png");
  EXPECT_EQ(skin.LoadSkin("blue"), 1);  // current: nothing reloaded
  EXPECT_EQ(skin.GetImage("List\\a.png"), blueA);
  EXPECT_EQ(colourOf(skin.GetImage("Only\\d.png")), kRed);

  skin.ReleaseImages();
  EXPECT_EQ(colourOf(skin.GetImage("List\\a.png")), kBlue);  // decoded again
}

TEST_F(SkinInfo, WithoutTheDefaultArchiveNothingLoads) {
  fs::remove(dir.path() / "skin" / "default" / "default.ui");
  CSkinInfo skin(folder());
  EXPECT_EQ(skin.LoadDefaultSkin(), 0);
  EXPECT_EQ(skin.LoadSkin("blue"), 0);
  EXPECT_EQ(skin.GetImage("List\\a.png"), nullptr);
}

TEST(SkinPlugin, ExportsOfTheLibrary) {
  void* lib = dlopen(SKINMETA_SO, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateSkinInfoInterfaceFn>(dlsym(lib, "CreateSkinInfoInterface"));
  auto version = reinterpret_cast<GetSkinInterfaceVersionFn>(dlsym(lib, "GetSkinInterfaceVersion"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), 0);
  EXPECT_EQ(version(), 0);
  EXPECT_NE(create(), nullptr);
  EXPECT_EQ(create(), create());
}

}  // namespace
