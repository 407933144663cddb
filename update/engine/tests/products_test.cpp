/*
 * Checks the path of product records through the registry store: written value by value or by the
 * registration code, then read back through CRegistry as single products and as a list. Each test
 * has its own store file under its root, so no record carries over. One table drives both
 * ReadProduct and EnumProducts, because a record that the first refuses with an error code is
 * simply left out by the second. The display texts for size, version and release date are checked
 * apart from the store, under several time zones.
 */
#include <cstdlib>
#include <fstream>
#include <map>
#include <ctime>
#include <string>

#include "engine_test_support.h"
#include "platform/registry_store.h"
#include "update_engine/app_settings.h"
#include "update_engine/products.h"

using namespace velmora::update;

namespace {

class Products : public enginetest::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Built here and not in a constructor, because root is known only after the base SetUp.
    store = std::make_unique<velmora::RegistryStore>(root / "registry.ini");
  }
  // No separator is added between the two parts, so the GUID follows kProductsKey directly.
  std::string key(const std::string& guid) { return std::string(kProductsKey) + guid; }
  std::unique_ptr<velmora::RegistryStore> store;
};

// One registry value to write. The dword flag decides which of text and number is stored; the
// other is ignored.
struct Value {
  const char* name;
  bool dword;
  std::string text;
  uint32_t number;
};

TEST_F(Products, RegistryRules) {
  // The longest text that is accepted and the shortest that is too long.
  const std::string long129(129, 'v'), long130(130, 'v');
  // "\xc3\xa9" is one UTF-16 unit in two bytes: the limit counts units.
  std::string accented129;
  // Makes 258 bytes but 129 units, so a limit counted in bytes would wrongly refuse it.
  for (int i = 0; i < 129; ++i) accented129 += "\xc3\xa9";
  // A null name means the product must be missing from the list, while "" means it is listed
  // without a name. A missing or overlong ProductName gives "" and still reads as 0, whereas a bad
  // Version, IconPath or Index makes ReadProduct fail. Index passes for 1 to 3; 0 and 4 give 2.
  struct Case {
    const char* guid;
    std::vector<Value> values;
    int read;            // ReadProduct's result
    const char* name;    // the listed name when it is listed
  } cases[] = {
      {"A-complete", {{"ProductName", false, "Velmora Studio II", 0}, {"Version", false, "2.1.0", 0},
                      {"IconPath", false, "/opt/v/icon.png", 0}, {"Index", true, "", 2}}, 0, "Velmora Studio II"},
      {"B-no-name", {{"Version", false, "1.0", 0}, {"IconPath", false, "i", 0}, {"Index", true, "", 1}}, 0, ""},
      {"C-index0", {{"Version", false, "1.0", 0}, {"IconPath", false, "i", 0}, {"Index", true, "", 0}}, 2, nullptr},
      {"D-index4", {{"Version", false, "1.0", 0}, {"IconPath", false, "i", 0}, {"Index", true, "", 4}}, 2, nullptr},
      {"E-no-version", {{"IconPath", false, "i", 0}, {"Index", true, "", 1}}, kRegNotFound, nullptr},
      {"F-no-icon", {{"Version", false, "1.0", 0}, {"Index", true, "", 1}}, kRegNotFound, nullptr},
      {"G-no-index", {{"Version", false, "1.0", 0}, {"IconPath", false, "i", 0}}, kRegNotFound, nullptr},
      {"H-index-text", {{"Version", false, "1.0", 0}, {"IconPath", false, "i", 0}, {"Index", false, "1", 0}},
       kRegInvalidData, nullptr},
      {"I-version-129", {{"Version", false, long129, 0}, {"IconPath", false, "i", 0}, {"Index", true, "", 3}}, 0, ""},
      {"J-version-130", {{"Version", false, long130, 0}, {"IconPath", false, "i", 0}, {"Index", true, "", 3}},
       kRegMoreData, nullptr},
      {"K-name-130", {{"ProductName", false, long130, 0}, {"Version", false, "1", 0}, {"IconPath", false, "i", 0},
                      {"Index", true, "", 3}}, 0, ""},
      {"L-icon-accented", {{"Version", false, "1", 0}, {"IconPath", false, accented129, 0}, {"Index", true, "", 1}},
       0, ""},
      {"M-version-dword", {{"Version", true, "", 1}, {"IconPath", false, "i", 0}, {"Index", true, "", 1}},
       kRegInvalidData, nullptr},
  };
  // All records go into one store before anything is read, so the listing has to step over the bad
  // ones and still return 1.
  for (const auto& c : cases) {
    for (const auto& v : c.values) {
      if (v.dword) ASSERT_TRUE(store->setDword(key(c.guid), v.name, v.number));
      else ASSERT_TRUE(store->setString(key(c.guid), v.name, v.text));
    }
  }
  std::vector<ProductItem> list;
  ASSERT_EQ(CRegistry::EnumProducts(*store, kProductsKey, list), 1);
  for (const auto& c : cases) {
    ProductItem item;
    EXPECT_EQ(CRegistry::ReadProduct(*store, key(c.guid), item), c.read) << c.guid;
    auto it = std::find_if(list.begin(), list.end(), [&](const ProductItem& p) { return p.productGuid == c.guid; });
    EXPECT_EQ(it != list.end(), c.name != nullptr) << c.guid;
    // The null test matters when a product is listed against expectation: the line above reports
    // it, and comparing with a null name is avoided.
    if (it != list.end() && c.name) {
      EXPECT_EQ(it->productName, c.name) << c.guid;
      EXPECT_EQ(it->comparison, 1);
    }
  }
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].productGuid, "A-complete");
  EXPECT_EQ(list[0].installedVersion, "2.1.0");
  EXPECT_EQ(list[0].iconPath, "/opt/v/icon.png");
  EXPECT_EQ(list[0].index, 2);
}

// A missing key gives 0, while a key without products gives 1 and an empty list, so callers can
// tell the two apart.
TEST_F(Products, MissingOrEmptyProductsKey) {
  std::vector<ProductItem> list;
  EXPECT_EQ(CRegistry::EnumProducts(*store, kProductsKey, list), 0);
  ASSERT_TRUE(store->createKey(kProductsKey));
  EXPECT_EQ(CRegistry::EnumProducts(*store, kProductsKey, list), 1);
  EXPECT_TRUE(list.empty());
  ProductItem item;
  EXPECT_EQ(CRegistry::ReadProduct(*store, key("none"), item), kRegNotFound);
}

// Switches the process to another time zone for one scope and puts the old value back on exit. The
// zone belongs to the whole process, so no other thread may depend on local time meanwhile.
class ZoneGuard {
public:
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    old_ = old ? old : "";
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ value before local times are computed.
    tzset();
  }
  ~ZoneGuard() {
    setenv("TZ", old_.c_str(), 1);
    tzset();
  }

private:
  std::string old_;
};

// Sizes are in units of 1048576 bytes, rounded to two places: 1572864 gives 1.50, and 1048575, one
// byte short of a unit, gives 1.00. Dates follow the local zone: time 0 is still the evening of
// Dec 31 in New York. The two later times are midnight UTC, where a shift of one second back would
// change the day.
TEST_F(Products, LatestInfoTexts) {
  struct Case {
    const char* tz;
    uint32_t size;
    int64_t time;
    const char* sizeText;
    const char* dateText;
  } cases[] = {
      {"UTC", 1572864, 0, "1.50MB", "Jan 1, 1970"},
      {"Asia/Tokyo", 0, 0, "0.00MB", "Jan 1, 1970"},
      {"America/New_York", 1048575, 0, "1.00MB", "Dec 31, 1969"},
      {"UTC", 4294967295u, 1781654400, "4096.00MB", "Jun 17, 2026"},
      {"UTC", 10, 1766016000, "0.00MB", "Dec 18, 2025"},
  };
  for (const auto& c : cases) {
    ZoneGuard zone(c.tz);
    ProductItem item;
    item.latestValid = 1;
    item.latest.major = 3;
    item.latest.minor = 10;
    item.latest.revision = 7;
    item.latest.packageSize = c.size;
    item.latest.releaseTime = c.time;
    FormatLatestInfo(item);
    EXPECT_EQ(item.latestVersionText, "3.10.7");
    EXPECT_EQ(item.sizeText, c.sizeText) << c.size;
    EXPECT_EQ(item.releaseDateText, c.dateText) << c.tz << " " << c.time;
  }
  // latestValid is not set here, so the texts must stay empty even though a version number is
  // present.
  ProductItem notValid;
  notValid.latest.major = 1;
  FormatLatestInfo(notValid);
  EXPECT_EQ(notValid.latestVersionText, "");
  EXPECT_EQ(notValid.sizeText, "");
}

}  // namespace

namespace {

TEST_F(Products, TheRunScriptsRecordsAreListed) {
  const auto file = root / "run-registry.ini";
  const std::string cmd = std::string("'") + VELMORA_REGISTER_TOOL + "' '" + root.string() + "' '" + file.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Opened only after the tool has ended, so it reads the finished file.
  velmora::RegistryStore written(file);
  std::vector<ProductItem> list;
  ASSERT_EQ(CRegistry::EnumProducts(written, kProductsKey, list), 1);
  ASSERT_EQ(list.size(), 2u);
  // Keyed by index, so the check does not depend on the order of the list.
  std::map<int, std::string> byIndex;
  for (const auto& p : list) byIndex[p.index] = p.productName;
  EXPECT_EQ(byIndex[1], "Velmora Update");
  EXPECT_EQ(byIndex[2], "Velmora Studio II");
  // The host finds the update program by its identifier.
  EXPECT_TRUE(written.getString(std::string(kProductsKey) + kUpdateChannelName, "ExePath"));
}

// The installation's records: written as the installer would, rewritten
// when a new installation brings another version, refused when the list
// names no usable product.
TEST_F(Products, InstalledRecordsFollowTheInstallation) {
  const auto manifest = root / "products.ini";
  // Replaces the whole manifest with a single product. The temporary stream closes at the end of
  // the statement, so the text is on disk before it is registered.
  auto write = [&](const std::string& version, const std::string& program) {
    std::ofstream(manifest) << "[Summary]\nCount=1\n[Product1]\nGuid=AAA-1\nName=Suite\nProgram=" << program
                            << "\nIndex=2\nVersion=" << version << "\n";
  };
  const auto folder = root / "lib" / "velmora-studio";
  write("2.1.0", "VEL2");
  std::string why;
  ASSERT_TRUE(RegisterInstalledProducts(manifest, folder, *store, &why)) << why;
  std::vector<ProductItem> list;
  ASSERT_EQ(CRegistry::EnumProducts(*store, kProductsKey, list), 1);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].productGuid, "AAA-1");
  EXPECT_EQ(list[0].productName, "Suite");
  EXPECT_EQ(list[0].installedVersion, "2.1.0");
  EXPECT_EQ(list[0].index, 2);
  // The stored path is the installation folder joined with the manifest's Program name.
  EXPECT_EQ(store->getString(key("AAA-1"), "ExePath"), (folder / "VEL2").string());

  // The same GUID with a new version overwrites the record already there.
  write("2.2.0", "VEL2");
  ASSERT_TRUE(RegisterInstalledProducts(manifest, folder, *store, &why)) << why;
  EXPECT_EQ(store->getString(key("AAA-1"), "Version"), "2.2.0");

  // Program has to be a plain file name: a step to the parent folder, an empty name and a
  // subfolder are each refused, and the reason names the manifest section at fault.
  for (const char* program : {"../VEL2", "", "sub/VEL2"}) {
    write("2.3.0", program);
    EXPECT_FALSE(RegisterInstalledProducts(manifest, folder, *store, &why)) << program;
    EXPECT_NE(why.find("[Product1]"), std::string::npos) << why;
  }
  // The refused manifests said 2.3.0, so 2.2.0 here shows that a refusal leaves the earlier record
  // as it was.
  EXPECT_EQ(store->getString(key("AAA-1"), "Version"), "2.2.0");
  EXPECT_FALSE(RegisterInstalledProducts(root / "missing.ini", folder, *store, &why));
}

}  // namespace
