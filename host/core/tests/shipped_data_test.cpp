#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "hostcore/module_lookup.h"
#include "hostcore/supported_instruments.h"
#include "platform/text.h"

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
  // The driver list names the build's version and the instrument's driver
  // number.
  EXPECT_EQ(velmora::utf16ToUtf8(sim->driverVersion), VELMORA_VERSION_TEXT ",  2");
  ASSERT_NE(table.FindRadioType(17), nullptr);

  auto r = LookupInstrumentModules(table, 0x05030000, 12305, {0x0D, 0, 0});
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.entries.size(), 5u);
  EXPECT_EQ(r.entries[2].dllName, "fwload.so");
  EXPECT_EQ(r.entries[3].dllName, "calreport.so");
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

// Every model whose own driver package stands in for general.tpf gets the
// modules the general table lists for it, for every user and firmware: a
// package that lists fewer hides a module's button on the live instrument.
TEST(ShippedData, DriverPackagesServeWhatTheGeneralTableServes) {
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  if (!bin) bin = HOSTCORE_TEST_BIN_DIR;
  SupportedInstruments table(bin, DefaultPackageReader());
  table.LoadSupportedInstruments();
  auto text = [](const LookupResult& r) {
    std::ostringstream out;
    out << (r.ok ? "ok" : "not ok");
    for (const auto& e : r.entries)
      out << " " << e.dllName << "/" << int(e.ContinueOnFailed) << int(e.OnlineAvailable) << int(e.OfflineAvailable);
    return out.str();
  };
  int packages = 0;
  for (const auto& [id, extra] : table.table()) {
    if (!extra.usesDriverPackage) continue;
    ++packages;
    for (uint32_t mask : {0x01u, 0x0Du, 0xFFu})
      for (uint32_t firmware : {10000u, 12305u, 20000u, 99999u}) {
        table.Entry(id).usesDriverPackage = 1;
        const std::string own = text(LookupInstrumentModules(table, id, firmware, {mask, 1, 0}));
        table.Entry(id).usesDriverPackage = 0;
        const std::string general = text(LookupInstrumentModules(table, id, firmware, {mask, 1, 0}));
        table.Entry(id).usesDriverPackage = 1;
        EXPECT_EQ(own, general) << std::hex << "model 0x" << id << " access 0x" << mask << std::dec << " firmware "
                                << firmware;
      }
  }
  EXPECT_GE(packages, 1) << "the build's driver packages were not taken";
}
