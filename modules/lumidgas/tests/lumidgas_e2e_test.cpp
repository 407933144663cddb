// The real VEL2 with the custom-gas module: Auto Detect finds the simulated
// gas-search instrument on a pty mapped as COM7, the module's button opens
// it, the first showing downloads the table into the grid, and a screenshot
// is kept. The same in Simplified Chinese, every text wide enough for its
// widget and the gas names as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ui_driver/module_run.h"
#include "velsim/lumid_instrument.h"
#include "velsim/transport.h"

namespace {

// The module opened by its caption on an instrument whose first custom gas
// is "E2E gas" with a CF of 2.34, then `steps`, the window kept as
// <shot>.png; the download went through with no box on the way, and the
// first row shows what the instrument holds.
vel2run::ModuleRunOutcome RunLumidgas(const std::string& caption, const std::string& steps, const std::string& shot,
                                      const std::string& config) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(LUMIDGAS_E2E_WORK_DIR, shot, VEL2_PROGRAM, LUMIDGAS_E2E_GENERAL_TPF, LUMIDGAS_MODULE);
  EXPECT_EQ(run.error, "");
  if (!run.error.empty()) return {};
  auto node = std::make_shared<velsim::Node>();
  velsim::lumid::LumidInstrument lumid;
  lumid.installOn(*node);
  lumid.slots[0] = velsim::Bytes(19, 0);
  std::memcpy(lumid.slots[0].data(), "E2E gas", 7);
  lumid.slots[0][17] = 0;
  lumid.slots[0][18] = 234;  // CF 2.34
  // The serial the module compares is the one detection read.
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());
  auto out = vel2run::RunModule(run, {.steps = "module:" + caption + "; idle; read:2004; " + steps + "shot:" + shot,
                                      .shotName = shot,
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .configIni = config});
  EXPECT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const auto seen = node->seen();
  EXPECT_GE(std::count(seen.begin(), seen.end(), uint16_t(0x207C)), 10) << "every custom gas was read";
  EXPECT_EQ(out.result.report["read_2004"].rfind("E2E gas|2.34 / Benzene|1.10", 0), 0u) << out.why;
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return out;
}

TEST(LumidgasInVel2, ShowsTheGridAfterTheFirstDownload) { RunLumidgas("Gas", "", "vel2_lumidgas", ""); }

TEST(LumidgasInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  auto out = RunLumidgas("气体", "fit:lumidgas; ", "vel2_schinese_lumidgas", vel2run::kSimplifiedChinese);
  EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, "lumidgas", vel2run::LanguageFiles(VEL2_PROGRAM, "lumidgas")),
            "")
      << out.why;
  EXPECT_NE(out.result.report["texts_lumidgas"].find("自定义气体列表"), std::string::npos) << out.why;
}

}  // namespace
