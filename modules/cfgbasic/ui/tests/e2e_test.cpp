// The real VEL2 with the first-generation configuration module: Auto
// Detect finds the simulated multi-gas instrument on a pty mapped as COM7,
// the module's button opens it (its first download reads the sensors and
// every page, and the summary shows what it read); as administrator a
// page's Set reaches the instrument's item; a screenshot of the filled
// low-alarm page is kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "piped_program.h"
#include "ui_driver/login_file.h"
#include "ui_driver/module_run.h"
#include "velsim/first_gen_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

// The module opened by its caption as administrator: the summary, the
// calibration time's page and its Set, `steps` on that page, then the
// low-alarm page kept as <shot>.png. What the instrument holds is what the
// window shows, and the Set reached the instrument.
// The page names are the tree's, in the run's language.
struct Pages {
  std::string calibrationTime = "Calibration time", lowAlarm = "Low alarm";
};

vel2run::ModuleRunOutcome RunCfgbasic(const std::string& caption, const std::string& steps, const std::string& shot,
                                      const std::string& config, const Pages& pages = {}) {
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(CFGBASIC_E2E_WORK_DIR, shot, VEL2_PROGRAM,
                                                           fs::path(VELMORA_BIN) / "general.tpf", CFGBASIC_MODULE);
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(fs::exists(run.program / "velconfig.tpf"));
  if (!run.error.empty()) return {};

  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  velsim::PtyTransport pty(node);
  EXPECT_TRUE(pty.ok());

  const std::string password = "Adm1n-e2e";
  EXPECT_EQ(vel2run::WriteLoginPassword(run.work / "data", 0xFF, password), "");
  sim.items[0x205D].value = {0x00, 0x78};  // the calibration time, 120

  auto out = vel2run::RunModule(run, {.steps = "login:administrator; module:" + caption + "; idle; read:13503;"
                                               "page:" + pages.calibrationTime + "; idle; read:5501; text:5501:4321; "
                                               "click:11401; idle; " + steps + "page:" + pages.lowAlarm + "; idle; " +
                                               (config.empty() ? "" : "fit:cfgbasic_limits; ") + "shot:" + shot,
                                      .shotName = shot,
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .password = password,
                                      .configIni = config});
  EXPECT_EQ(out.ProblemsOnCom7(), "") << out.why;
  auto& report = out.result.report;
  // Every loaded module's button shows its picture.
  int buttons = 0;
  for (const auto& [key, value] : report)
    if (key.rfind("module_image_", 0) == 0) {
      ++buttons;
      EXPECT_EQ(value, "1") << key;
    }
  EXPECT_GT(buttons, 0) << out.why;
  const auto seen = node->seen();
  EXPECT_GE(std::count(seen.begin(), seen.end(), uint16_t(0x205D)), 1) << "the download read the item";
  EXPECT_NE(report["read_13503"].find("SN0042"), std::string::npos) << report["read_13503"];
  EXPECT_EQ(report["read_5501"], "120") << out.why;
  EXPECT_EQ(sim.Value(0x205D), (velsim::Bytes{0x10, 0xE1})) << out.why;
  if (!::testing::Test::HasFailure()) vel2run::RemoveModuleRun(run);
  return out;
}

TEST(CfgbasicInVel2, OpensTheModuleOnTheSimulatedInstrument) { RunCfgbasic("Setup", "", "vel2_cfgbasic", ""); }

// Language index 1: the same in Simplified Chinese, every text of the window
// wide enough for its widget: the summary, the page tree, the alarm and clock
// pages, the sensors' pages (a page of check boxes, the low-alarm limits),
// whose texts come from the language file's page section, and the summary.
TEST(CfgbasicInVel2, InSimplifiedChineseTheWindowShowsItsChineseTexts) {
  auto out = RunCfgbasic("设置",
                         "fit:cfgbasic; read:10042; page:报警模式; idle; fit:cfgbasic_alarm; "
                         "shot:vel2_schinese_cfgbasic_alarm; page:日期格式; idle; fit:cfgbasic_clock; "
                         "page:传感器开启; idle; fit:cfgbasic_sensors; shot:vel2_schinese_cfgbasic_sensors; ",
                         "vel2_schinese_cfgbasic", vel2run::kSimplifiedChinese, {"标定时间", "低报警"});
  const auto files = vel2run::LanguageFiles(VEL2_PROGRAM, "cfgbasic");
  const auto pages = vel2run::PageTextPairs(fs::path(CFGBASIC_PAGES) / "66_disp", files[0], 66);
  ASSERT_FALSE(pages.empty());
  for (const char* window : {"cfgbasic", "cfgbasic_alarm", "cfgbasic_clock", "cfgbasic_sensors", "cfgbasic_limits"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(out.result, window, files, pages), "") << out.why;
  EXPECT_EQ(vel2run::TextsNotShown(out.result, {{"cfgbasic_alarm", "报警类型"},
                                                {"cfgbasic_alarm", "自动复位"},
                                                {"cfgbasic_clock", "日期格式"},
                                                {"cfgbasic_sensors", "已安装"},
                                                {"cfgbasic_sensors", "已开启"}}),
            "");
  // The summary names the items by the pages' captions.
  const std::string summary = out.result.report["read_13503"];
  for (const char* text : {"报警类型", "已安装"})
    EXPECT_NE(summary.find(text), std::string::npos) << text << " in " << summary;
  for (const char* text : {"Alarm type", "Installed"})
    EXPECT_EQ(summary.find(text), std::string::npos) << text << " in " << summary;
  const std::string tree = " / " + out.result.report["read_10042"] + " / ";
  for (const char* name : {" / 传感器 / ", " / 低报警 / ", " / 报警 / ", " / 时钟和单位 / ", " / 身份 / "})
    EXPECT_NE(tree.find(name), std::string::npos) << name << " in " << tree;
  for (const char* name : {" / Sensors / ", " / Low alarm / ", " / Alarms / ", " / Identity / "})
    EXPECT_EQ(tree.find(name), std::string::npos) << name << " in " << tree;
}

#ifdef VELSIM_PROGRAM
// The instrument of the shipped `velsim --first-gen 0x42`, clicked through
// page by page as a user does, in English and in Simplified Chinese: on no
// page is a text cut (the tree's page names, the right-aligned values such
// as the sensors' last calibration dates, whole from their first digit).
TEST(CfgbasicInVel2, EveryPageShowsItsTextsWholeInBothLanguages) {
  struct Language {
    const char* name;
    const char* config;
    const char* caption;
    const char* lastCalibration;
  };
  const Language languages[] = {{"english", "", "Setup", "Last calibration"},
                                {"schinese", vel2run::kSimplifiedChinese, "设置", "上次标定"}};
  for (const Language& l : languages) {
    SCOPED_TRACE(l.name);
    const std::string name = std::string("vel2_cfgbasic_walk_") + l.name;
    const vel2run::ModuleRun run = vel2run::PrepareModuleRun(CFGBASIC_E2E_WORK_DIR, name, VEL2_PROGRAM,
                                                             fs::path(VELMORA_BIN) / "general.tpf", CFGBASIC_MODULE);
    ASSERT_EQ(run.error, "");
    // `velsim --pty --first-gen 0x42` as a user starts it.
    velmora::testsupport::PipedProgram velsim(VELSIM_PROGRAM, {"--pty", "--first-gen", "0x42"});
    ASSERT_FALSE(velsim.FirstLine().empty());
    auto out = vel2run::RunModule(run, {.steps = std::string("module:") + l.caption + "; idle; pages:walk; page:" +
                                                 l.lastCalibration + "; idle; read:1202; read:1204; shot:" + name,
                                        .shotName = name,
                                        .serialPort = velsim.FirstLine(),
                                        .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                        .configIni = l.config});
    ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
    auto& report = out.result.report;
    EXPECT_GT(std::stoi("0" + report["pages_walk"]), 30) << out.why;
    EXPECT_GT(std::stoi("0" + report["fit_walk"]), 300) << out.why;
    EXPECT_EQ(report["cut_walk"], "") << out.why;
    // The simulator's first two sensors were calibrated on the 10th and
    // 11th of June 2024.
    EXPECT_EQ(report["read_1202"].substr(0, 2), "10") << report["read_1202"];
    EXPECT_NE(report["read_1202"].find("2024"), std::string::npos) << report["read_1202"];
    EXPECT_EQ(report["read_1204"].substr(0, 2), "11") << report["read_1204"];
    if (!HasFailure()) vel2run::RemoveModuleRun(run);
  }
}
#endif

}  // namespace
