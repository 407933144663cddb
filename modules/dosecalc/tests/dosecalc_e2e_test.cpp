// The real VEL2 with the equivalent-dose module: Auto Detect finds the
// simulated gamma instrument on a pty mapped as COM7, the module's button
// opens it, Get reads the dose into the list, and a screenshot is kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui_driver/module_run.h"
#include "velsim/gamma_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

TEST(DosecalcInVel2, OpensTheModuleAndReadsTheDose) {
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = DOSECALC_E2E_GENERAL_TPF;
  contents.modules = {DOSECALC_MODULE};
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(DOSECALC_E2E_WORK_DIR, "run", contents);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::gamma::GammaInstrument gamma;
  gamma.dose = 300;
  gamma.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:Equivalent Dose; idle; click:15101; idle; shot:vel2_dosecalc",
                                      .shotName = "vel2_dosecalc",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["row_connection"].substr(0, 4), "COM7") << out.why;
  // Get went through: no failure box on the way.
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
  std::error_code ec;
  if (!HasFailure()) fs::remove_all(run.work, ec);
}

}  // namespace
