// The supported-instrument table's hooks into the UI's image list and
// pictures: what they are asked for and what the table keeps of their answers.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "fake_packages.h"
#include "hostcore/supported_instruments.h"
#include "platform/folders.h"

using namespace hostcore;
namespace fs = std::filesystem;

namespace {

class TableHooksTest : public ::testing::Test {
protected:
  void SetUp() override { folder_ = *velmora::makeTempFolder("supported"); }
  void TearDown() override { fs::remove_all(folder_); }

  // 0x05 is taken from its own driver package when `ownPackage` is set.
  void WriteTables(bool ownPackage) {
    packages_.Put(folder_ / "general.tpf", "instr_lookup", R"(<content>
      <instrument id="0x14" name="Plain" icon="4"/>
      <instrument id="0x09" name="Strip" icon="2" iconFile="Icons\dock.bmp"/>
      <instrument id="0x16" name="Escape" icon="1" iconFile="..\..\etc/x.bmp"/>
      <instrument id="0x05" name="General" icon="3"/>
      <instrument id="0x05030000" name="Sim" icon="0"/>
    </content>)");
    packages_.Put(folder_ / "Additional" / "05.tpf", "instr_lookup",
                  R"(<content><instrument id="0x05" name="Own" icon="6"/><instrument id="0x06" name="Foreign" icon="7" iconFile="f.bmp"/></content>)");
    fs::create_directories(folder_ / "Additional");
    std::ofstream(folder_ / "Additional" / "05.tpf") << "x";
    std::ofstream(folder_ / "Driver.lib", std::ios::trunc)
        << (ownPackage ? "[0x05]\nRev=1\nDriverRev=2\n" : "");
  }

  fs::path folder_;
  FakePackages packages_;
};

TEST_F(TableHooksTest, IconLoaderGetsTheFileInsideTheProgramFolderAndSetsTheIndex) {
  WriteTables(false);
  SupportedInstruments table(folder_, packages_.Reader());
  struct Call {
    fs::path file;
    int image;
  };
  std::vector<Call> calls;
  std::optional<uint8_t> answer = 20;
  table.SetIconLoader([&](const fs::path& file, int image) {
    calls.push_back({file, image});
    return answer;
  });
  table.LoadSupportedInstruments();
  // Only entries with an icon file ask; the foreign package's element asks
  // too, though it is dropped afterwards.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].file, folder_ / "Icons" / "dock.bmp");
  EXPECT_EQ(calls[0].image, 2);
  // Whatever the table names stays below the program folder.
  EXPECT_EQ(calls[1].file, folder_ / "__" / "__" / "etc" / "x.bmp");
  EXPECT_EQ(calls[2].file, folder_ / "f.bmp");
  EXPECT_EQ(table.Find(0x09)->icon, 20);
  EXPECT_EQ(table.Find(0x14)->icon, 4);  // no icon file: as read
  EXPECT_EQ(table.IconIndexForId(0x09), 20);
  EXPECT_EQ(table.IconIndexForId(0x99), 20);  // a variant of model 0x09
  EXPECT_EQ(table.Find(0x06), nullptr);

  // A loader that fails, and no loader at all, leave the index as read.
  answer = std::nullopt;
  table.LoadSupportedInstruments();
  EXPECT_EQ(table.Find(0x09)->icon, 2);
  table.SetIconLoader(nullptr);
  table.LoadSupportedInstruments();
  EXPECT_EQ(table.Find(0x09)->icon, 2);
  EXPECT_EQ(table.IconIndexForId(0x05030000), 1);  // icon 0 shows image 1
}

TEST_F(TableHooksTest, PicturesComeFromResourcesOrTheDriverPackagesFile) {
  WriteTables(true);
  packages_.Put(folder_ / "Additional" / "05.tpf", "fw",
                R"(<content><instrument id="0x04" iconFile="wrong.png"/><instrument id="0x05" iconFile="Pictures\own.png"/></content>)");
  SupportedInstruments table(folder_, packages_.Reader());
  std::vector<PictureSource> asked;
  std::vector<std::weak_ptr<void>> made;
  table.SetPictureLoader([&](const PictureSource& s) -> std::shared_ptr<void> {
    asked.push_back(s);
    auto p = std::make_shared<PictureSource>(s);
    made.push_back(p);
    return p;
  });
  table.LoadSupportedInstruments();
  ASSERT_EQ(table.Find(0x05)->usesDriverPackage, 1u);
  table.LoadInstrumentPictures();
  ASSERT_EQ(asked.size(), table.table().size());

  auto pictureOf = [&](uint32_t id) { return static_cast<const PictureSource*>(table.PictureForId(id)); };
  struct Case {
    uint32_t id;
    int resource;
  } cases[] = {{0, 120}, {0x14, 111}, {0x09, 120}, {0x16, 110}, {0x05030000, 11122}};
  for (const auto& c : cases) {
    ASSERT_NE(pictureOf(c.id), nullptr) << c.id;
    EXPECT_EQ(pictureOf(c.id)->resource, c.resource) << c.id;
    EXPECT_TRUE(pictureOf(c.id)->file.empty()) << c.id;
    EXPECT_EQ(table.Find(c.id)->picture, pictureOf(c.id));
  }
  // The driver package's entry takes the file its "fw" entry names.
  ASSERT_NE(pictureOf(0x05), nullptr);
  EXPECT_EQ(pictureOf(0x05)->file, folder_ / "Pictures" / "own.png");
  EXPECT_EQ(pictureOf(0x05)->resource, 0);
  // An id the table lacks shows the id-0 picture.
  EXPECT_EQ(table.PictureForId(0x99), table.Find(0)->picture);
  EXPECT_EQ(table.PictureForId(0x05030001), table.Find(0)->picture);

  // The pictures live as long as the tables they belong to.
  for (const auto& w : made) EXPECT_FALSE(w.expired());
  table.LoadSupportedInstruments();
  for (const auto& w : made) EXPECT_TRUE(w.expired());
}

TEST_F(TableHooksTest, DriverPackageWithoutItsPictureGetsNone) {
  WriteTables(true);
  const char* fws[] = {nullptr, "<content><instrument id=\"0x05\"/></content>",
                       "<content><instrument id=\"0x06\" iconFile=\"x.png\"/></content>", "<other/>"};
  for (const char* fw : fws) {
    packages_.entries.erase({(folder_ / "Additional" / "05.tpf").string(), "fw"});
    if (fw) packages_.Put(folder_ / "Additional" / "05.tpf", "fw", fw);
    SupportedInstruments table(folder_, packages_.Reader());
    int calls = 0;
    table.SetPictureLoader([&](const PictureSource& s) -> std::shared_ptr<void> {
      ++calls;
      EXPECT_NE(s.id, 5u);
      return std::make_shared<int>(s.resource);
    });
    table.LoadSupportedInstruments();
    table.LoadInstrumentPictures();
    EXPECT_EQ(table.Find(0x05)->picture, nullptr) << (fw ? fw : "no fw entry");
    EXPECT_EQ(calls, static_cast<int>(table.table().size()) - 1);
  }
  // Without a loader every picture stays empty.
  SupportedInstruments table(folder_, packages_.Reader());
  table.LoadSupportedInstruments();
  table.LoadInstrumentPictures();
  EXPECT_EQ(table.PictureForId(0x14), nullptr);
}

}  // namespace
