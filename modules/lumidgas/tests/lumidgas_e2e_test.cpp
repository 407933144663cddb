// The real VEL2 with the custom-gas module: Auto Detect finds the simulated
// gas-search instrument on a pty mapped as COM7, the module's button opens
// it, the first showing downloads the table into the grid, and a screenshot
// is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ui_driver/module_run.h"
#include "velsim/lumid_instrument.h"
#include "velsim/transport.h"

namespace {

TEST(LumidgasInVel2, ShowsTheGridAfterTheFirstDownload) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(LUMIDGAS_E2E_WORK_DIR, "run", VEL2_PROGRAM, LUMIDGAS_E2E_GENERAL_TPF, LUMIDGAS_MODULE);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::lumid::LumidInstrument lumid;
  lumid.installOn(*node);
  lumid.slots[0] = velsim::Bytes(19, 0);
  std::memcpy(lumid.slots[0].data(), "E2E gas", 7);
  lumid.slots[0][17] = 0;
  lumid.slots[0][18] = 234;  // CF 2.34
  // The serial the module compares is the one detection read.
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:Gas; idle; read:2004; shot:vel2_lumidgas",
                                      .shotName = "vel2_lumidgas",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  // The download went through: no failure box on the way.
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const auto seen = node->seen();
  EXPECT_GE(std::count(seen.begin(), seen.end(), uint16_t(0x207C)), 10) << "every custom gas was read";
  // The first row shows what the instrument holds.
  EXPECT_EQ(out.result.report["read_2004"].rfind("E2E gas|2.34 / Benzene|1.10", 0), 0u) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// Language index 1: the module's button and window in Simplified Chinese,
// every text wide enough for its widget; the gas names stay as stored.
TEST(LumidgasInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(LUMIDGAS_E2E_WORK_DIR, "run-schinese", VEL2_PROGRAM,
                                                           LUMIDGAS_E2E_GENERAL_TPF, LUMIDGAS_MODULE);
  ASSERT_EQ(run.error, "");
  auto node = std::make_shared<velsim::Node>();
  velsim::lumid::LumidInstrument lumid;
  lumid.installOn(*node);
  lumid.slots[0] = velsim::Bytes(19, 0);
  std::memcpy(lumid.slots[0].data(), "E2E gas", 7);
  lumid.slots[0][18] = 234;
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:气体; idle; read:2004; fit:lumidgas; shot:vel2_schinese_lumidgas",
                                      .shotName = "vel2_schinese_lumidgas",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .configIni = "[language]\r\nlanguage_id=1\r\n"});
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const std::filesystem::path bin = std::filesystem::path(VEL2_PROGRAM).parent_path();
  EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, "lumidgas", {bin / "lumidgas_LANG.ini", bin / "VEL2_LANG.ini"}), "")
      << out.why;
  EXPECT_NE(out.result.report["texts_lumidgas"].find("自定义气体列表"), std::string::npos) << out.why;
  EXPECT_EQ(out.result.report["read_2004"].rfind("E2E gas|2.34", 0), 0u) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
