#include <gtest/gtest.h>

#include <cstdlib>

#include "hostcore/module_lookup.h"
#include "hostcore/supported_instruments.h"

using namespace hostcore;

// The packages in the build tree, read through corehelp's package reader.
TEST(ShippedData, TablesReadThroughThePackageReader) {
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  if (!bin) bin = HOSTCORE_TEST_BIN_DIR;
  ASSERT_NE(bin, nullptr);
  SupportedInstruments table(bin, DefaultPackageReader());
  EXPECT_GE(table.LoadSupportedInstruments(), 4u);
  const InputModuleExtra* sim = table.Find(0x05030000);
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->usesDriverPackage, 1u);
  EXPECT_EQ(std::u16string(sim->driverVersion), u"1.10,  2");
  ASSERT_NE(table.FindRadioType(17), nullptr);

  auto r = LookupInstrumentModules(table, 0x05030000, 12305, {0x0D, 0, 0});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.entries.size(), 3u);
  EXPECT_EQ(r.entries[2].dllName, "fwload.so");
  // Korrin 2 is keyed by its model byte, the id its instruments are looked
  // up by.
  auto basic = LookupInstrumentModules(table, 0x3, 12305, {0x01, 1, 0});
  ASSERT_TRUE(basic.ok);
  ASSERT_EQ(basic.entries.size(), 3u);
  EXPECT_EQ(basic.entries[1].dllName, "logbook.so");
  EXPECT_EQ(basic.entries[2].dllName, "usertool.so");
  // The simulated PID gas family (model code 26) gets the gas library first.
  auto pid = LookupInstrumentModules(table, 0x1A, 21001, {0x01, 1, 0});
  ASSERT_TRUE(pid.ok);
  ASSERT_EQ(pid.entries.size(), 2u);
  EXPECT_EQ(pid.entries[0].dllName, "gaslib.so");
}
