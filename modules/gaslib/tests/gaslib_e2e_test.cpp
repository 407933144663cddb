// The real VEL2 with the gas library module: Auto Detect finds the simulated
// PID gas instrument on a pty mapped as COM7, the module's button opens it,
// the first showing downloads the library into its grids, and a screenshot
// is kept. The same in Simplified Chinese, every text wide enough for its
// widget.
#include <gtest/gtest.h>

#include "ui_driver/module_run.h"
#include "velsim/gaslib_instrument.h"
#include "velsim/transport.h"

namespace {

// The module opened by its caption, its download, then `steps`, the window
// kept as <shot>.png; the download went through with no box on the way.
vel2run::ModuleRunOutcome RunGaslib(const std::string& caption, const std::string& steps, const std::string& shot,
                                    const std::string& config) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(GASLIB_E2E_WORK_DIR, shot, VEL2_PROGRAM, GASLIB_E2E_GENERAL_TPF, GASLIB_MODULE);
  EXPECT_EQ(run.error, "");
  if (!run.error.empty()) return {};
  auto node = std::make_shared<velsim::Node>();
  velsim::gaslib::GaslibInstrument gas;
  gas.installOn(*node);
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());
  auto out = vel2run::RunModule(run, {.steps = "module:" + caption + "; idle; click:2003; idle; " + steps + "shot:" + shot,
                                      .shotName = shot,
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .configIni = config});
  EXPECT_EQ(out.ProblemsOnCom7(), "") << out.why;
  // The instrument was asked for every part of its library.
  EXPECT_GT(gas.tableReads, 0u) << out.why;
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return out;
}

TEST(GaslibInVel2, ShowsTheGridsAfterTheFirstDownload) { RunGaslib("Gas", "", "vel2_gaslib", ""); }

TEST(GaslibInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  // The Last Ten Gas List, then the custom gases and the calibration
  // reference, each grid with its own headings.
  auto out = RunGaslib("气体", "fit:gaslib; click:2000; idle; fit:gaslib_custom; click:2001; idle; fit:gaslib_cal; ",
                       "vel2_schinese_gaslib", vel2run::kSimplifiedChinese);
  for (const char* grid : {"gaslib", "gaslib_custom", "gaslib_cal"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, grid, vel2run::LanguageFiles(VEL2_PROGRAM, "gaslib")), "")
        << out.why;
  EXPECT_NE(out.result.report["texts_gaslib"].find("自定义气体列表"), std::string::npos) << out.why;
  EXPECT_EQ(vel2run::TextsNotShown(out.result, {{"gaslib", "气体表"},
                                                {"gaslib", "气体索引"},
                                                {"gaslib_custom", "分子量"},
                                                {"gaslib_custom", "TWA 报警"},
                                                {"gaslib_custom", "量程2"},
                                                {"gaslib_cal", "上次标定日期"},
                                                {"gaslib_cal", "高报警"}}),
            "");
}

}  // namespace
