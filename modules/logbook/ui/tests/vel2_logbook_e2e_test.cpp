// The real VEL2 offscreen with the simulator's datalog fixture on a pty:
// the datalog module opened by its button, Download All, the event's row,
// Graph, and a screenshot of the window kept among the build's artifacts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datalog_sim/datalog_sim.h"
#include "ui_driver/vel2_run.h"
#include "velsim/node.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Vel2Logbook, DownloadAllThenTheGraphOfTheFixtureEvent) {
  const fs::path work = fs::path(VEL2_E2E_WORK_DIR) / ("logbook-run-" + std::to_string(::getpid()));
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = LOGBOOK_E2E_GENERAL_TPF;
  contents.modules = {LOGBOOK_MODULE};
  ASSERT_EQ(vel2run::MakeProgramFolder(work / "program", contents), "");

  auto node = std::make_shared<velsim::Node>();
  datalogsim::DatalogSim log;
  log.events = datalogsim::WindowFixture();
  log.installOn(*node);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  vel2run::RunOptions options;
  options.program = work / "program" / "VEL2";
  options.dataFolder = work / "data";
  options.qtPluginPath = VEL2_QT_PLUGIN_DIR;
  options.report = work / "report.txt";
  options.stageTimeoutMs = 90000;
  options.processTimeout = std::chrono::seconds(240);
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  options.artifacts = fs::path(bin ? bin : VEL2_E2E_WORK_DIR).parent_path() / "artifacts";
  const fs::path shot = options.artifacts / "vel2_logbook_graph.png";
  std::error_code ec;
  fs::remove(shot, ec);
  options.steps =
      "module:Datalog; idle; click:13405; idle; row:13500:0; idle; click:13410; idle; shot:vel2_logbook_graph";
  const std::string config =
      "[serial_ports]\r\nCOM7=" + pty.slavePath() + "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n";

  vel2run::RunResult r = vel2run::RunWithDriver(options, config);
  std::string described = "exit " + std::to_string(r.exitCode) + "\n";
  for (auto& [k, v] : r.report) described += "  " + k + "=" + v + "\n";
  described += r.stderrText.substr(0, 4000);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << described;
  EXPECT_EQ(r.exitCode, 0) << described;
  ASSERT_EQ(r.report["result"], "ok") << described;
  EXPECT_EQ(r.report["module_14000"], "Datalog") << described;
  EXPECT_EQ(r.report["steps_done"], "9") << described;
  // No message box on the way; the only question is the one at closing.
  EXPECT_EQ(r.report["message_0"], "Content has been changed. Do you want to save?") << described;
  EXPECT_EQ(r.report.count("message_1"), 0u) << described;
  // The instrument was asked for its events and their blocks.
  EXPECT_GE(log.count(0x2080), 1u);
  EXPECT_GE(log.count(0x2088), 1u);
  std::string png = ReadFile(shot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  if (!HasFailure()) fs::remove_all(work, ec);
}

}  // namespace
