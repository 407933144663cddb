// The real VEL2 offscreen with the simulator's datalog fixture on a pty:
// the datalog module opened by its button, Download All, the event's row,
// Graph, and a screenshot of the window kept among the build's artifacts.
#include <gtest/gtest.h>

#include "datalog_sim/datalog_sim.h"
#include "ui_driver/module_run.h"
#include "velsim/node.h"
#include "velsim/transport.h"

namespace {

TEST(LogbookInVel2, DownloadAllThenTheGraphOfTheFixtureEvent) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(VEL2_E2E_WORK_DIR, "logbook-run",
                                VEL2_PROGRAM, LOGBOOK_E2E_GENERAL_TPF, LOGBOOK_MODULE);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::WindowFixture();
  log.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(
      run, {.steps = "module:Datalog; idle; click:13405; idle; row:13500:0; idle; click:13410; idle; "
                     "shot:vel2_logbook_graph",
            .shotName = "vel2_logbook_graph",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["module_14000"], "Datalog") << out.why;
  EXPECT_EQ(r.report["steps_done"], "9") << out.why;
  // No message box on the way; the only question is the one at closing.
  EXPECT_EQ(r.report["message_0"], "Content has been changed. Do you want to save?") << out.why;
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
  // The instrument was asked for its events and their blocks.
  EXPECT_GE(log.count(0x2080), 1u);
  EXPECT_GE(log.count(0x2088), 1u);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
