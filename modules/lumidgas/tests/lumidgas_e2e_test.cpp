// The real VEL2 with the custom-gas module: Auto Detect finds the simulated
// gas-search instrument on a pty mapped as COM7, the module's button opens
// it, the first showing downloads the table into the grid, and a screenshot
// is kept.
#include <gtest/gtest.h>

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
  // The serial the module compares is the one detection read.
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:Gas; idle; shot:vel2_lumidgas",
                                      .shotName = "vel2_lumidgas",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  // The download went through: no failure box on the way.
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
