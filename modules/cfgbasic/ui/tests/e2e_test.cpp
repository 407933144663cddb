// The real VEL2 with the first-generation configuration module: Auto
// Detect finds the simulated multi-gas instrument on a pty mapped as COM7,
// the module's button opens it (its first download reads the sensors), and
// a screenshot of the window with its tree is kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui_driver/vel2_run.h"
#include "velsim/first_gen_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CfgbasicInVel2, OpensTheModuleOnTheSimulatedInstrument) {
  const fs::path work = fs::path(CFGBASIC_E2E_WORK_DIR) / ("run-" + std::to_string(::getpid()));
  const fs::path program = work / "program";
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = fs::path(VELMORA_BIN) / "general.tpf";
  contents.modules = {CFGBASIC_MODULE};
  ASSERT_EQ(vel2run::MakeProgramFolder(program, contents), "");
  ASSERT_TRUE(fs::exists(program / "velconfig.tpf"));

  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  vel2run::RunOptions options;
  options.program = program / "VEL2";
  options.dataFolder = work / "data";
  options.qtPluginPath = VEL2_QT_PLUGIN_DIR;
  options.report = work / "report.txt";
  options.stageTimeoutMs = 90000;
  options.processTimeout = std::chrono::seconds(240);
  options.artifacts = fs::path(bin ? bin : CFGBASIC_E2E_WORK_DIR).parent_path() / "artifacts";
  const fs::path shot = options.artifacts / "vel2_cfgbasic.png";
  std::error_code ec;
  fs::remove(shot, ec);
  options.steps = "module:Configuration; idle; shot:vel2_cfgbasic";
  const std::string config = "[serial_ports]\r\nCOM7=" + pty.slavePath() + "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n";

  vel2run::RunResult r = vel2run::RunWithDriver(options, config);
  std::string why = "exit " + std::to_string(r.exitCode) + "\n";
  for (auto& [k, v] : r.report) why += "  " + k + "=" + v + "\n";
  why += r.stderrText.substr(0, 4000);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << why;
  EXPECT_EQ(r.exitCode, 0) << why;
  ASSERT_EQ(r.report["result"], "ok") << why;
  EXPECT_EQ(r.report["row_connection"].substr(0, 4), "COM7") << why;
  EXPECT_EQ(r.report["shot_vel2_cfgbasic"], shot.string()) << why;
  EXPECT_EQ(r.report.count("message_1"), 0u) << why;
  const std::string png = ReadFile(shot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  if (!HasFailure()) fs::remove_all(work, ec);
}

}  // namespace
