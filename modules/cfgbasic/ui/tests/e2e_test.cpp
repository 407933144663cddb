// The real VEL2 with the first-generation configuration module: Auto
// Detect finds the simulated multi-gas instrument on a pty mapped as COM7,
// the module's button opens it (its first download reads the sensors and
// every page, and the summary shows what it read); as administrator a
// page's Set reaches the instrument's item; a screenshot of the filled
// low-alarm page is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ui_driver/login_file.h"
#include "ui_driver/module_run.h"
#include "velsim/first_gen_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

TEST(CfgbasicInVel2, OpensTheModuleOnTheSimulatedInstrument) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(CFGBASIC_E2E_WORK_DIR, "run",
                                VEL2_PROGRAM, fs::path(VELMORA_BIN) / "general.tpf", CFGBASIC_MODULE);
  ASSERT_EQ(run.error, "");
  ASSERT_TRUE(fs::exists(run.program / "velconfig.tpf"));

  auto node = std::make_shared<velsim::Node>();
  velsim::firstgen::FirstGenInstrument sim(node, 0x42);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  const std::string password = "Adm1n-e2e";
  ASSERT_EQ(vel2run::WriteLoginPassword(run.work / "data", 0xFF, password), "");
  sim.items[0x205D].value = {0x00, 0x78};  // the calibration time, 120

  const std::string steps =
      "login:administrator; module:Setup; idle; read:13503;"
      "page:Calibration time; idle; read:5501; text:5501:4321; click:11401; idle;"
      "page:Low alarm; idle; shot:vel2_cfgbasic";
  auto out = vel2run::RunModule(run, {.steps = steps,
                                      .shotName = "vel2_cfgbasic",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .password = password});
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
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
  // What the instrument holds is what the window shows.
  EXPECT_NE(report["read_13503"].find("SN0042"), std::string::npos) << report["read_13503"];
  EXPECT_EQ(report["read_5501"], "120") << out.why;
  // The page's Set reached the instrument.
  EXPECT_EQ(sim.Value(0x205D), (velsim::Bytes{0x10, 0xE1})) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
