// The real VEL2 with the firmware module: a program folder holding the
// shipped packages, fwload.so and the stand-in as its programmer; Auto
// Detect finds the simulator on a pty mapped as COM7, the module's button
// opens it, "Run programmer" starts the stand-in, and a screenshot is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui_driver/module_run.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The module opened by its caption, then `steps`, the window kept as
// <shot>.png, no box on the way but the closing question. The shipped table
// offers the module to Data Managers; the driver logs in as the Basic User,
// so the run has a table of its own. Returns the programmer's arguments.
std::string RunFwload(const std::string& caption, const std::string& steps, const std::string& shot,
                      const std::string& config, vel2run::ModuleRunOutcome& out) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(FWLOAD_E2E_WORK_DIR, shot, VEL2_PROGRAM, FWLOAD_E2E_GENERAL_TPF, FWLOAD_MODULE);
  EXPECT_EQ(run.error, "");
  if (!run.error.empty()) return {};
  const fs::path& program = run.program;
  fs::copy_file(fs::path(VELMORA_BIN) / "programmer.tpf", program / "programmer.tpf");
  fs::create_directories(program / "plugins" / "Programmer");
  fs::copy_file(FLASHTOOL_STANDIN, program / "plugins" / "Programmer" / "flashtool");

  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());

  out = vel2run::RunModule(run, {.steps = "module:" + caption + "; idle; " + steps + "shot:" + shot,
                                 .shotName = shot,
                                 .serialPort = pty.slavePath(),
                                 .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                 .configIni = config});
  EXPECT_EQ(out.ProblemsOnCom7(), "") << out.why;
  EXPECT_EQ(out.result.report["module_14000"], caption) << out.why;
  const std::string args = ReadFile(program / "plugins" / "Programmer" / "flashtool.args");
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return args;
}

TEST(FwloadInVel2, OpensTheModuleAndRunsTheProgrammer) {
  vel2run::ModuleRunOutcome out;
  const std::string args = RunFwload("Firmware", "click:1100; idle; ", "vel2_fwload", "", out);
  // The simulator's address words, the shipped application switches and
  // the mapped port.
  EXPECT_EQ(args.substr(0, args.find("#fds")), "-h\n1\n-u\n5\n-r\n1\n-c\n7\n") << args;
}

// Language index 1: the module's button and window in Simplified Chinese,
// every text wide enough for its widget.
TEST(FwloadInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  vel2run::ModuleRunOutcome out;
  RunFwload("固件", "fit:fwload; ", "vel2_schinese_fwload", vel2run::kSimplifiedChinese, out);
  EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, "fwload", vel2run::LanguageFiles(VEL2_PROGRAM, "fwload")), "")
      << out.why;
  EXPECT_NE(out.result.report["texts_fwload"].find("运行编程器"), std::string::npos) << out.why;
}

}  // namespace
