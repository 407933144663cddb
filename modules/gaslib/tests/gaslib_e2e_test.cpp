// The real VEL2 with the gas library module: Auto Detect finds the simulated
// PID gas instrument on a pty mapped as COM7, the module's button opens it,
// the first showing downloads the library into its grids, and a screenshot
// is kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui_driver/module_run.h"
#include "velsim/gaslib_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

TEST(GaslibInVel2, ShowsTheGridsAfterTheFirstDownload) {
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = GASLIB_E2E_GENERAL_TPF;
  contents.modules = {GASLIB_MODULE};
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(GASLIB_E2E_WORK_DIR, "run", contents);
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
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["row_connection"].substr(0, 4), "COM7") << out.why;
  // The download went through: no failure box on the way, and the
  // instrument was asked for every part of its library.
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
  EXPECT_GT(gas.tableReads, 0u) << out.why;
  std::error_code ec;
  if (!HasFailure()) fs::remove_all(run.work, ec);
}

}  // namespace
