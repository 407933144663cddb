// The real VEL2 with the equivalent-dose module: Auto Detect finds the
// simulated gamma instrument on a pty mapped as COM7, the module's button
// opens it, Get reads the dose into the list, and a screenshot is kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui_driver/module_run.h"
#include "velsim/gamma_instrument.h"
#include "velsim/transport.h"

namespace {

TEST(DosecalcInVel2, OpensTheModuleAndReadsTheDose) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(DOSECALC_E2E_WORK_DIR, "run", VEL2_PROGRAM, DOSECALC_E2E_GENERAL_TPF, DOSECALC_MODULE);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::gamma::GammaInstrument gamma;
  gamma.dose = 4321;
  gamma.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:Equivalent Dose; idle; click:15101; idle; read:15201; shot:vel2_dosecalc",
                                      .shotName = "vel2_dosecalc",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  // Get went through: no failure box on the way.
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const auto& seen = node->seen();
  EXPECT_GE(std::count(seen.begin(), seen.end(), uint16_t(0x6092)), 1) << "the instrument was asked for its dose";
  EXPECT_NE(out.result.report["read_15201"].find("4321"), std::string::npos) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace

namespace {

// Language index 1: the module's button, window and its Get in Simplified
// Chinese, every button wide enough for its text.
TEST(DosecalcInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(DOSECALC_E2E_WORK_DIR, "run-schinese", VEL2_PROGRAM,
                                                           DOSECALC_E2E_GENERAL_TPF, DOSECALC_MODULE);
  ASSERT_EQ(run.error, "");
  auto node = std::make_shared<velsim::Node>();
  velsim::gamma::GammaInstrument gamma;
  gamma.dose = 4321;
  gamma.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(
      run, {.steps = "module:当量剂量; idle; click:15101; idle; fit:dosecalc; read:15201; shot:vel2_schinese_dosecalc",
            .shotName = "vel2_schinese_dosecalc",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR,
            .configIni = "[language]\r\nlanguage_id=1\r\n"});
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const std::filesystem::path bin = std::filesystem::path(VEL2_PROGRAM).parent_path();
  EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, "dosecalc", {bin / "dosecalc_LANG.ini", bin / "VEL2_LANG.ini"}),
            "")
      << out.why;
  EXPECT_NE(out.result.report["texts_dosecalc"].find("清除累积剂量"), std::string::npos) << out.why;
  EXPECT_NE(out.result.report["read_15201"].find("4321"), std::string::npos) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
