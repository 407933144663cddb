/*
 * Checks how an instrument id, a firmware number and the user's rights are turned into a list of
 * module libraries. Instrument tables are XML texts that FakePackages hands to
 * SupportedInstruments in place of real packages, and LookupInstrumentModules then picks from the
 * loaded table. The tests cover firmware ranges, filters, refused names, broken tables and the
 * rules by which a driver's own package replaces the general entry. Files that must exist on disk,
 * such as Driver.lib, live in a temporary folder made for each test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fake_packages.h"
#include "hostcore/module_lookup.h"
#include "hostcore/supported_instruments.h"
#include "platform/folders.h"

using namespace hostcore;

namespace {

class LookupTest : public ::testing::Test {
protected:
  void SetUp() override { folder_ = *velmora::makeTempFolder("lookup"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Builds and loads a fresh table on every call, so a change to packages_ takes effect at the
  // next call without any reset. The refused entries are left in refused_, which holds the result
  // of the latest call only.
  std::vector<std::string> Names(uint32_t id, uint32_t fw, LookupContext ctx, bool* ok = nullptr) {
    SupportedInstruments table(folder_, packages_.Reader());
    table.LoadSupportedInstruments();
    auto r = LookupInstrumentModules(table, id, fw, ctx);
    if (ok) *ok = r.ok;
    std::vector<std::string> names;
    for (auto& e : r.entries) names.push_back(e.dllName);
    refused_ = r.refused;
    return names;
  }
  std::filesystem::path folder_;
  FakePackages packages_;
  std::vector<std::string> refused_;
};

// Each fw element starts a firmware range that runs up to the next one. The raw string keeps the
// backslash in a\evil.so as it stands, so that name holds a real path separator of the other kind.
const char* kGeneral = R"(<content>
  <radio_type id="17" name="Mesh" type="3"/>
  <instrument id="0x14" name="Korrin" ModelName="K2" icon="4">
    <fw ver="10000"><module dll="low.so" mask="1"/></fw>
    <fw ver="20000"><module dll="mid.so" mask="1"/></fw>
  </instrument>
  <instrument id="0x15" name="Zero">
    <fw ver="0"><module dll="z0.so" mask="1"/></fw>
    <fw ver="20000"><module dll="z2.so" mask="1"/></fw>
  </instrument>
  <instrument id="0x16" name="Masks">
    <fw ver="1">
      <module dll="basic.so" mask="1"/>
      <module dll="manager.so" mask="13"/>
      <module dll="nomask.so"/>
      <module dll="log.so" mask="1" datalog="1"/>
      <module dll="special.so" mask="1" special="1"/>
      <module dll="../evil.so" mask="1"/>
      <module dll="sub/evil.so" mask="1"/>
      <module dll="a\evil.so" mask="1"/>
    </fw>
  </instrument>
  <instrument id="0x17" name="Many">
    <fw ver="1">
      <module dll="m1.so" mask="1"/><module dll="m2.so" mask="1"/><module dll="m3.so" mask="1"/>
      <module dll="m4.so" mask="1"/><module dll="m5.so" mask="1"/><module dll="m6.so" mask="1"/>
      <module dll="m7.so" mask="1"/><module dll="m8.so" mask="1"/><module dll="m9.so" mask="1"/>
      <module dll="m10.so" mask="1"/><module dll="m11.so" mask="1"/>
    </fw>
  </instrument>
  <instrument id="0x18" name="Clone" cloneid="0x14"/>
</content>)";

TEST_F(LookupTest, FirmwareListsAndFilters) {
  packages_.Put(folder_ / "general.tpf", "instr_lookup", kGeneral);
  using V = std::vector<std::string>;
  // For id 0x14, firmware 15000 lies between 10000 and 20000 and takes the first list, 25000 takes
  // the last, and 5000 lies below both and fails. A first list with ver 0 is not used: 15000 fails
  // for id 0x15, while 25000 still finds z2.so. A module shows only if the user holds all bits of
  // its mask: 13 & 1 is 1, not 13, so the basic user loses manager.so, while 0x0D and 0xFF keep
  // it. Id zero succeeds with an empty list, unlike an unknown id.
  struct Case {
    const char* what;
    uint32_t id, fw, mask;
    uint8_t bit0, bit6;
    bool ok;
    V names;
  } cases[] = {
      {"first list", 0x14, 15000, 0xFF, 0, 0, true, {"low.so"}},
      {"last list", 0x14, 25000, 0xFF, 0, 0, true, {"mid.so"}},
      {"below all", 0x14, 5000, 0xFF, 0, 0, false, {}},
      {"ver 0 first, inside", 0x15, 15000, 0xFF, 0, 0, false, {}},
      {"ver 0 first, above", 0x15, 25000, 0xFF, 0, 0, true, {"z2.so"}},
      {"admin", 0x16, 5, 0xFF, 0, 0, true, {"basic.so", "manager.so"}},
      {"basic user", 0x16, 5, 0x01, 0, 0, true, {"basic.so"}},
      {"datalog option", 0x16, 5, 0x01, 1, 0, true, {"basic.so", "log.so"}},
      {"special option", 0x16, 5, 0x0D, 0, 1, true, {"basic.so", "manager.so", "special.so"}},
      {"ten at most", 0x17, 5, 0x01, 0, 0, true,
       {"m1.so", "m2.so", "m3.so", "m4.so", "m5.so", "m6.so", "m7.so", "m8.so", "m9.so", "m10.so"}},
      {"clone borrows", 0x18, 15000, 0xFF, 0, 0, true, {"low.so"}},
      {"unknown id", 0x30, 15000, 0xFF, 0, 0, false, {}},
      {"id zero", 0, 0, 0xFF, 0, 0, true, {}},
  };
  for (const auto& c : cases) {
    bool ok = false;
    // The context is given in the order access mask, datalog option, special option.
    auto names = Names(c.id, c.fw, {c.mask, c.bit0, c.bit6}, &ok);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST_F(LookupTest, DatalogAndSpecialMustMatchWhenPresent) {
  packages_.Put(folder_ / "general.tpf", "instr_lookup", R"(<content><instrument id="0x20"><fw ver="1">
      <module dll="log.so" mask="1" datalog="1"/><module dll="plain.so" mask="1"/></fw></instrument></content>)");
  // The option gates only modules that carry the attribute, so plain.so is listed with datalog on
  // and off.
  EXPECT_EQ(Names(0x20, 5, {1, 1, 0}), (std::vector<std::string>{"log.so", "plain.so"}));
  EXPECT_EQ(Names(0x20, 5, {1, 0, 0}), (std::vector<std::string>{"plain.so"}));
}

TEST_F(LookupTest, UnsafeNamesAndMissingMasksAreRefusedAndReported) {
  packages_.Put(folder_ / "general.tpf", "instr_lookup", kGeneral);
  Names(0x16, 5, {0xFF, 0, 0});
  // The four are nomask.so and the three names with a path, in table order. Modules dropped by a
  // filter, such as log.so here, are not reported as refused.
  ASSERT_EQ(refused_.size(), 4u);
  EXPECT_NE(refused_[0].find("nomask.so"), std::string::npos);
  EXPECT_NE(refused_[1].find("../evil.so"), std::string::npos);
  EXPECT_FALSE(IsBareLibraryName(".."));
  EXPECT_FALSE(IsBareLibraryName(""));
  EXPECT_TRUE(IsBareLibraryName("cfgpro.so"));
}

TEST_F(LookupTest, BrokenTablesGiveNoModules) {
  // The tables are cut off in mid-element, have the wrong root, or hold a firmware list without
  // modules. The last one is well-formed and matches the firmware, but an empty list still counts
  // as a failure.
  const char* tables[] = {"<content><instrument id=\"0x14\"", "<other/>",
                          "<content><instrument id=\"0x14\"><fw ver=\"1\"/></instrument></content>"};
  for (const char* t : tables) {
    packages_.Put(folder_ / "general.tpf", "instr_lookup", t);
    // Starts as true so that the false checked below can only come from the lookup.
    bool ok = true;
    Names(0x14, 5, {0xFF, 0, 0}, &ok);
    EXPECT_FALSE(ok) << t;
  }
  // With no package to read at all, the lookup fails in the same way instead of throwing.
  packages_.entries.clear();
  bool ok = true;
  Names(0x14, 5, {0xFF, 0, 0}, &ok);
  EXPECT_FALSE(ok);
}

TEST_F(LookupTest, DriverPackageTakesOverOnlyUnderTheDriverListRules) {
  packages_.Put(folder_ / "general.tpf", "instr_lookup",
                R"(<content><instrument id="0x05" name="General" Ver="1.0" Rev="3"><fw ver="1"><module dll="g.so" mask="1"/></fw></instrument></content>)");
  packages_.Put(folder_ / "Additional" / "05.tpf", "instr_lookup",
                R"(<content><instrument id="0x05" name="Own"><fw ver="1"><module dll="own.so" mask="1"/></fw></instrument>
                   <instrument id="0x06" name="Foreign"/></content>)");
  std::filesystem::create_directories(folder_ / "Additional");
  // The file on disk holds a single filler byte, because the package text itself comes from
  // packages_.
  std::ofstream(folder_ / "Additional" / "05.tpf") << "x";
  // The driver's package takes over when its section also gives DriverRev and DriverVer, and the
  // version shown is then the driver's, "2.0,  4" instead of "1.0,  3". In the last case
  // DriverPlatformRev is 2 while the general Rev is 1, and the general entry stays in use.
  struct Case {
    const char* driverLib;
    bool own;
    const char* version;
  } cases[] = {
      {"", false, "????,  0"},
      {"[0x05]\nRev=3\nVer=1.0\n", false, "1.0,  3"},
      {"[0x05]\nRev=3\nVer=1.0\nDriverRev=4\nDriverVer=2.0\n", true, "2.0,  4"},
      {"[general]\nRev=1\n[0x05]\nRev=3\nVer=1.0\nDriverRev=4\nDriverVer=2.0\nDriverPlatformRev=2\n", false, "1.0,  3"},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // new table reads it. Truncating drops the list of the previous case.
    std::ofstream(folder_ / "Driver.lib", std::ios::trunc) << c.driverLib;
    SupportedInstruments table(folder_, packages_.Reader());
    table.LoadSupportedInstruments();
    const InputModuleExtra* e = table.Find(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->usesDriverPackage, c.own ? 1u : 0u) << c.driverLib;
    EXPECT_EQ(std::u16string(e->name), c.own ? u"Own" : u"General") << c.driverLib;
    std::u16string v(e->driverVersion);
    EXPECT_EQ(std::string(v.begin(), v.end()), c.version) << c.driverLib;
    EXPECT_EQ(table.Find(6), nullptr);  // a foreign package's element is never stored
    // The module list has to come from the same package as the name and version: own.so with the
    // driver's entry, g.so with the general one.
    auto r = LookupInstrumentModules(table, 5, 10, {1, 0, 0});
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].dllName, c.own ? "own.so" : "g.so");
  }
}

TEST_F(LookupTest, RewriteDriverListUsesOneFileName) {
  packages_.Put(folder_ / "general.tpf", "instr_lookup",
                R"(<content><instrument id="0x14" Ver="1.2" Rev="7"/><instrument id="0x01020000" Ver="3.0"/></content>)");
  SupportedInstruments table(folder_, packages_.Reader());
  // The rewrite comes before the load because the version found below travels through the file:
  // Ver 1.2 and Rev 7 are written to Driver.lib and read back as "1.2,  7". That works only while
  // writer and reader agree on the file name.
  ASSERT_EQ(table.RewriteDriverList(), 0);
  table.LoadSupportedInstruments();
  std::u16string v(table.Find(0x14)->driverVersion);
  EXPECT_EQ(std::string(v.begin(), v.end()), "1.2,  7");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "Driver.lib"));
  packages_.entries.clear();
  // Without the general package there is nothing to build the list from, and the call reports 259
  // instead of 0.
  EXPECT_EQ(table.RewriteDriverList(), 259);
}

// Ids are matched whole: 0x03050000 gives 121, but 0x03050001, one higher, falls back to 120 just
// as the unlisted 99 does.
TEST(PictureResource, Table) {
  EXPECT_EQ(PictureResourceForId(20), 111);
  EXPECT_EQ(PictureResourceForId(0x03050000), 121);
  EXPECT_EQ(PictureResourceForId(0x03070000), 11121);
  EXPECT_EQ(PictureResourceForId(0x03050001), 120);
  EXPECT_EQ(PictureResourceForId(99), 120);
}

}  // namespace
