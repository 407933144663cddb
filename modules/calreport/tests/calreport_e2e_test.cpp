// The real VEL2 driven offscreen: Auto Detect finds the simulated instrument
// with calibration records on a pty, the "Reports" button opens this module,
// "Download All Data" reads the records, the first row's certificate is
// shown and kept as a screenshot.
#include <gtest/gtest.h>

#include "calreport_fixture.h"
#include "datalog_sim/datalog_sim.h"
#include "ui_driver/module_run.h"
#include "velsim/transport.h"

namespace {

TEST(CalreportInVel2, DownloadAllFromTheInstrumentAndShowTheCertificate) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(CALREPORT_E2E_WORK_DIR, "calreport",
                                VEL2_PROGRAM, CALREPORT_GENERAL_TPF, CALREPORT_PLUGIN);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim records;
  stationsim::FixtureStation fixture;
  for (int r = 0; r < 3; ++r) {
    auto body = fixture.RecordRun(r);
    records.events.push_back(datalogsim::BlockOf(
        stationsim::RecordHeader('J', {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}}, false, body), body));
  }
  records.installEventsOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(
      run, {.steps = "module:Reports; idle; click:13405; idle; row:13500:0; idle; click:13410; idle; "
                     "shot:vel2_calreport",
            .shotName = "vel2_calreport",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR,
            .fleetSavingOff = true});
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["step_2"], "click:13405") << out.why;
  EXPECT_GE(records.chunksServed(), 3);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
