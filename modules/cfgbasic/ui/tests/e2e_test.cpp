// The real VEL2 with the first-generation configuration module: Auto
// Detect finds the simulated multi-gas instrument on a pty mapped as COM7,
// the module's button opens it (its first download reads the sensors and
// every page), and a screenshot of the filled low-alarm page is kept.
#include <gtest/gtest.h>

#include <filesystem>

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

  auto out = vel2run::RunModule(run, {.steps = "module:Setup; idle; page:Low alarm; idle; shot:vel2_cfgbasic",
                                      .shotName = "vel2_cfgbasic",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
