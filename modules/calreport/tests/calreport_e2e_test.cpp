// The real VEL2 driven offscreen: Auto Detect finds the simulated instrument
// with calibration records on a pty, the "Reports" button opens this module,
// "Download All Data" reads the records, the first row's certificate is
// shown and kept as a screenshot.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "calreport_fixture.h"
#include "datalog_sim/datalog_sim.h"
#include "ui_driver/vel2_run.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

std::string Describe(const vel2run::RunResult& r) {
  std::string s = "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) + "\nreport:\n";
  for (auto& [k, v] : r.report) s += "  " + k + "=" + v + "\n";
  return s + "stderr:\n" + r.stderrText.substr(0, 6000);
}

TEST(CalreportVel2, DownloadAllFromTheInstrumentAndShowTheCertificate) {
  const fs::path work = fs::path(CALREPORT_E2E_WORK_DIR) / ("calreport-" + std::to_string(::getpid()));
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = CALREPORT_GENERAL_TPF;
  contents.modules = {CALREPORT_PLUGIN};
  ASSERT_EQ(vel2run::MakeProgramFolder(work / "program", contents), "");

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

  vel2run::RunOptions options;
  options.program = work / "program" / "VEL2";
  options.dataFolder = work / "data";
  options.qtPluginPath = VEL2_QT_PLUGIN_DIR;
  options.report = work / "report.txt";
  options.stageTimeoutMs = 90000;
  options.processTimeout = std::chrono::seconds(240);
  options.fleetSavingOff = true;
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  options.artifacts = fs::path(bin ? bin : CALREPORT_E2E_WORK_DIR).parent_path() / "artifacts";
  const fs::path shot = options.artifacts / "vel2_calreport.png";
  std::error_code ec;
  fs::remove(shot, ec);
  options.steps =
      "module:Reports; idle; click:13405; idle; row:13500:0; idle; click:13410; idle; shot:vel2_calreport";
  const std::string config =
      "[serial_ports]\r\nCOM7=" + pty.slavePath() + "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n";

  vel2run::RunResult r = vel2run::RunWithDriver(options, config);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_EQ(r.report["result"], "ok") << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(r.report["step_2"], "click:13405") << Describe(r);
  EXPECT_EQ(r.report["shot_vel2_calreport"], shot.string()) << Describe(r);
  EXPECT_GE(records.chunksServed(), 3);
  std::ifstream in(shot, std::ios::binary);
  std::stringstream png;
  png << in.rdbuf();
  ASSERT_GT(png.str().size(), 1000u);
  EXPECT_EQ(png.str().substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  if (!HasFailure()) fs::remove_all(work, ec);
}

}  // namespace
