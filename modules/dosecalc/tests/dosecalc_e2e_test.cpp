// The real VEL2 with the equivalent-dose module: Auto Detect finds the
// simulated gamma instrument on a pty mapped as COM7, the module's button
// opens it, Get reads the dose into the list, and a screenshot is kept.
// The same in Simplified Chinese, every button wide enough for its text.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui_driver/module_run.h"
#include "velsim/gamma_instrument.h"
#include "velsim/transport.h"

namespace {

struct DoseRun {
  vel2run::ModuleRunOutcome out;
  std::vector<uint16_t> seen;  // the commands the instrument was sent
};

// The module opened by its caption on the simulated instrument holding a
// dose of 4321, then Get and `steps`, the window kept as <shot>.png.
DoseRun RunDosecalc(const std::string& caption, const std::string& steps, const std::string& shot,
                    const std::string& config) {
  DoseRun r;
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(DOSECALC_E2E_WORK_DIR, shot, VEL2_PROGRAM, DOSECALC_E2E_GENERAL_TPF, DOSECALC_MODULE);
  EXPECT_EQ(run.error, "");
  if (!run.error.empty()) return r;
  auto node = std::make_shared<velsim::Node>();
  velsim::gamma::GammaInstrument gamma;
  gamma.dose = 4321;
  gamma.installOn(*node);
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());
  r.out = vel2run::RunModule(run, {.steps = "module:" + caption + "; idle; click:15101; idle; " + steps +
                                            "read:15201; shot:" + shot,
                                   .shotName = shot,
                                   .serialPort = pty.slavePath(),
                                   .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                   .configIni = config});
  r.seen = node->seen();
  // Get went through: no failure box on the way.
  EXPECT_EQ(r.out.ProblemsOnCom7(), "") << r.out.why;
  EXPECT_NE(r.out.result.report["read_15201"].find("4321"), std::string::npos) << r.out.why;
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return r;
}

TEST(DosecalcInVel2, OpensTheModuleAndReadsTheDose) {
  const DoseRun r = RunDosecalc("Equivalent Dose", "", "vel2_dosecalc", "");
  EXPECT_GE(std::count(r.seen.begin(), r.seen.end(), uint16_t(0x6092)), 1) << "the instrument was asked for its dose";
}

TEST(DosecalcInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  DoseRun r = RunDosecalc("当量剂量", "fit:dosecalc; ", "vel2_schinese_dosecalc", vel2run::kSimplifiedChinese);
  EXPECT_EQ(vel2run::ChineseWindowProblems(r.out.result, "dosecalc", vel2run::LanguageFiles(VEL2_PROGRAM, "dosecalc")),
            "")
      << r.out.why;
  EXPECT_NE(r.out.result.report["texts_dosecalc"].find("清除累积剂量"), std::string::npos) << r.out.why;
}

}  // namespace
