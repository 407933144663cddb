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

TEST(FwloadInVel2, OpensTheModuleAndRunsTheProgrammer) {
  // The shipped table offers the module to Data Managers; the driver logs
  // in as the Basic User, so the run has a table of its own.
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(FWLOAD_E2E_WORK_DIR, "run", VEL2_PROGRAM, FWLOAD_E2E_GENERAL_TPF, FWLOAD_MODULE);
  ASSERT_EQ(run.error, "");
  const fs::path& program = run.program;
  fs::copy_file(fs::path(VELMORA_BIN) / "programmer.tpf", program / "programmer.tpf");
  fs::create_directories(program / "plugins" / "Programmer");
  fs::copy_file(FLASHTOOL_STANDIN, program / "plugins" / "Programmer" / "flashtool");

  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:Firmware; idle; click:1100; idle; shot:vel2_fwload",
                                      .shotName = "vel2_fwload",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  // No box on the way but the closing question.
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  EXPECT_EQ(r.report["module_14000"], "Firmware") << out.why;

  // The simulator's address words, the shipped application switches and
  // the mapped port.
  std::string args = ReadFile(program / "plugins" / "Programmer" / "flashtool.args");
  EXPECT_EQ(args.substr(0, args.find("#fds")), "-h\n1\n-u\n5\n-r\n1\n-c\n7\n") << args;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// Language index 1: the module's button and window in Simplified Chinese,
// every text wide enough for its widget.
TEST(FwloadInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(FWLOAD_E2E_WORK_DIR, "run-schinese", VEL2_PROGRAM, FWLOAD_E2E_GENERAL_TPF, FWLOAD_MODULE);
  ASSERT_EQ(run.error, "");
  fs::copy_file(fs::path(VELMORA_BIN) / "programmer.tpf", run.program / "programmer.tpf");
  fs::create_directories(run.program / "plugins" / "Programmer");
  fs::copy_file(FLASHTOOL_STANDIN, run.program / "plugins" / "Programmer" / "flashtool");
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:固件; idle; fit:fwload; shot:vel2_schinese_fwload",
                                      .shotName = "vel2_schinese_fwload",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .configIni = "[language]\r\nlanguage_id=1\r\n"});
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const fs::path bin = fs::path(VEL2_PROGRAM).parent_path();
  EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, "fwload", {bin / "fwload_LANG.ini", bin / "VEL2_LANG.ini"}), "")
      << out.why;
  EXPECT_NE(out.result.report["texts_fwload"].find("运行编程器"), std::string::npos) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
