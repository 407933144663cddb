// The real VEL2 with the configuration module: a program folder holding the
// shipped packages, cfgpro.so, its page descriptions and language file;
// Auto Detect finds the simulated configurable instrument on a pty mapped
// as COM7, the "Setup" button opens the module, whose first show downloads
// everything, and a screenshot of the summary is kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui_driver/vel2_run.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CfgproInVel2, OpensTheModuleAndDownloads) {
  const fs::path work = fs::path(CFGPRO_E2E_WORK_DIR) / ("run-" + std::to_string(::getpid()));
  const fs::path program = work / "program";
  const fs::path bin = VELMORA_BIN;
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = bin / "general.tpf";
  contents.modules = {CFGPRO_MODULE};
  ASSERT_EQ(vel2run::MakeProgramFolder(program, contents), "");
  // What the module reads beside the program (the page package comes with
  // the program folder).
  fs::copy_file(bin / "cfgpro_LANG.ini", program / "cfgpro_LANG.ini", fs::copy_options::overwrite_existing);
  fs::create_directories(program / "Additional");
  fs::copy_file(bin / "Additional" / "05030000.tpf", program / "Additional" / "05030000.tpf",
                fs::copy_options::overwrite_existing);

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  const char* binEnv = std::getenv("VELMORA_BIN_DIR");
  vel2run::RunOptions options;
  options.program = program / "VEL2";
  options.dataFolder = work / "data";
  options.qtPluginPath = VEL2_QT_PLUGIN_DIR;
  options.report = work / "report.txt";
  options.stageTimeoutMs = 90000;
  options.processTimeout = std::chrono::seconds(240);
  options.artifacts = fs::path(binEnv ? binEnv : CFGPRO_E2E_WORK_DIR).parent_path() / "artifacts";
  const fs::path shot = options.artifacts / "vel2_cfgpro_summary.png";
  std::error_code ec;
  fs::remove(shot, ec);
  options.steps = "module:Setup; idle; idle; shot:vel2_cfgpro_summary";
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
  EXPECT_NE(r.report["module_captions"].find("Setup"), std::string::npos) << why;
  EXPECT_EQ(r.report["shot_vel2_cfgpro_summary"], shot.string()) << why;
  // The download went through without a message box.
  EXPECT_EQ(r.report.count("message_1"), 0u) << why;
  EXPECT_GT(sim.calls[0x4040], 0) << "the first show read the sensor list";

  const std::string png = ReadFile(shot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  if (!HasFailure()) fs::remove_all(work, ec);
}

}  // namespace
