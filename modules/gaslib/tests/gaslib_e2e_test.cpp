// The real VEL2 with the gas library module: Auto Detect finds the simulated
// PID gas instrument on a pty mapped as COM7, the module's button opens it,
// the first showing downloads the library into its grids, and a screenshot
// is kept.
#include <gtest/gtest.h>

#include "ui_driver/module_run.h"
#include "velsim/gaslib_instrument.h"
#include "velsim/transport.h"

namespace {

TEST(GaslibInVel2, ShowsTheGridsAfterTheFirstDownload) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(GASLIB_E2E_WORK_DIR, "run", VEL2_PROGRAM, GASLIB_E2E_GENERAL_TPF, GASLIB_MODULE);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::gaslib::GaslibInstrument gas;
  gas.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:Gas; idle; click:2003; idle; shot:vel2_gaslib",
                                      .shotName = "vel2_gaslib",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  // The download went through: no failure box on the way, and the
  // instrument was asked for every part of its library.
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  EXPECT_GT(gas.tableReads, 0u) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// Language index 1: the module's button and window, after the first
// download, in Simplified Chinese, every text wide enough for its widget.
TEST(GaslibInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(GASLIB_E2E_WORK_DIR, "run-schinese", VEL2_PROGRAM, GASLIB_E2E_GENERAL_TPF, GASLIB_MODULE);
  ASSERT_EQ(run.error, "");
  auto node = std::make_shared<velsim::Node>();
  velsim::gaslib::GaslibInstrument gas;
  gas.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:气体; idle; click:2003; idle; fit:gaslib; shot:vel2_schinese_gaslib",
                                      .shotName = "vel2_schinese_gaslib",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .configIni = "[language]\r\nlanguage_id=1\r\n"});
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const std::filesystem::path bin = std::filesystem::path(VEL2_PROGRAM).parent_path();
  EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, "gaslib", {bin / "gaslib_LANG.ini", bin / "VEL2_LANG.ini"}), "")
      << out.why;
  EXPECT_NE(out.result.report["texts_gaslib"].find("自定义气体列表"), std::string::npos) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
