// The real VEL2 with the user-configuration tool: Auto Detect finds the
// simulator on a pty mapped as COM7, the module's button opens it with its
// package list from the module's usercfg folder, and a screenshot is kept.
// With the shipped tables and a shipped package, a Basic User applies it to
// the simulated instrument and the instrument's item changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "qfw/qfw_writer.h"
#include "ui_driver/module_run.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

// The module opened by its caption with two packages in its usercfg
// folder, then `steps`, the window kept as <shot>.png; no box on the way.
vel2run::ModuleRunOutcome RunUsertool(const std::string& caption, const std::string& steps, const std::string& shot,
                                      const std::string& config) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(USERTOOL_E2E_WORK_DIR, shot, VEL2_PROGRAM, USERTOOL_E2E_GENERAL_TPF, USERTOOL_MODULE);
  EXPECT_EQ(run.error, "");
  if (!run.error.empty()) return {};
  const fs::path usercfg = run.program / "plugins" / "usercfg";
  fs::create_directories(usercfg);
  for (const char* name : {"alarm_levels.ezcfg", "datalog_interval.ezcfg"}) {
    const std::string xml =
        R"(<content><device_info><item instrument="Simulated instrument" right="01" comment="e2e"/></device_info>)"
        R"(<data_section><item cmd1="20" cmd2="20"/></data_section></content>)";
    qfw::CQfwPackageWriter w;
    w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
    EXPECT_EQ(w.Write(usercfg / name), 0);
  }

  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:" + caption + "; idle; " + steps + "shot:" + shot,
                                      .shotName = shot,
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .configIni = config});
  EXPECT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(out.result.report["module_14000"], caption) << out.why;
  EXPECT_EQ(out.result.report.count("message_1"), 0u) << out.why;
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return out;
}

TEST(UsertoolInVel2, OpensTheModuleWithItsPackages) { RunUsertool("User Config", "", "vel2_usertool", ""); }

TEST(UsertoolInVel2, AppliesAShippedPackageToTheSimulatedInstrument) {
  const fs::path bin = VELMORA_BIN;
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = bin / "general.tpf";
  contents.modules = {USERTOOL_MODULE};
  // The simulated instrument's driver package decides its modules; one
  // shipped package in the list, so its row is the first.
  contents.besideProgram = {"Additional/05030000.tpf", "plugins/usercfg/beep_on_alarm.ezcfg"};
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(USERTOOL_E2E_WORK_DIR, "shipped", contents);
  ASSERT_EQ(run.error, "");

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  sim.items[0x2047] = {0};  // the key beep off
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(
      run, {.steps = "module:User Config; idle; row:14201:0; click:14105; idle; click:14102; idle; idle;"
                     "shot:vel2_usertool_applied",
            .shotName = "vel2_usertool_applied",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  EXPECT_NE(r.report["module_captions"].find("User Config"), std::string::npos) << out.why;
  EXPECT_GT(sim.calls[0x2047], 0) << "the package read the key beep";
  ASSERT_FALSE(sim.writes[0x2254].empty()) << out.why;
  EXPECT_EQ(sim.writes[0x2254].back(), velsim::Bytes{1});
  EXPECT_EQ(sim.items[0x2047], velsim::Bytes{1}) << "the instrument keeps the beep switched on";
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// Language index 1: the module's button and window in Simplified Chinese,
// every text wide enough for its widget.
TEST(UsertoolInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  auto out = RunUsertool("用户配置", "fit:usertool; ", "vel2_schinese_usertool", vel2run::kSimplifiedChinese);
  EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, "usertool", vel2run::LanguageFiles(VEL2_PROGRAM, "usertool")),
            "")
      << out.why;
}

}  // namespace
