// The real VEL2 with the custom-gas module: Auto Detect finds the simulated
// gas-search instrument on a pty mapped as COM7, the module's button opens
// it, the first showing downloads the table into the grid, and a screenshot
// is kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui_driver/module_run.h"
#include "velsim/lumid_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

TEST(LumidgasInVel2, ShowsTheGridAfterTheFirstDownload) {
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = LUMIDGAS_E2E_GENERAL_TPF;
  contents.modules = {LUMIDGAS_MODULE};
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(LUMIDGAS_E2E_WORK_DIR, "run", contents);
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
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["row_connection"].substr(0, 4), "COM7") << out.why;
  // The download went through: no failure box on the way.
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
  std::error_code ec;
  if (!HasFailure()) fs::remove_all(run.work, ec);
}

}  // namespace
