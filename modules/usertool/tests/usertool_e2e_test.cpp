// The real VEL2 with the user-configuration tool: Auto Detect finds the
// simulator on a pty mapped as COM7, the module's button opens it with its
// package list from the module's usercfg folder, and a screenshot is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "qfw/qfw_writer.h"
#include "ui_driver/module_run.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

TEST(UsertoolInVel2, OpensTheModuleWithItsPackages) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(USERTOOL_E2E_WORK_DIR, "run", VEL2_PROGRAM, USERTOOL_E2E_GENERAL_TPF, USERTOOL_MODULE);
  ASSERT_EQ(run.error, "");
  const fs::path usercfg = run.program / "plugins" / "usercfg";
  fs::create_directories(usercfg);
  for (const char* name : {"alarm_levels.ezcfg", "datalog_interval.ezcfg"}) {
    const std::string xml =
        R"(<content><device_info><item instrument="Simulated instrument" right="01" comment="e2e"/></device_info>)"
        R"(<data_section><item cmd1="20" cmd2="20"/></data_section></content>)";
    qfw::CQfwPackageWriter w;
    w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
    ASSERT_EQ(w.Write(usercfg / name), 0);
  }

  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  auto out = vel2run::RunModule(run, {.steps = "module:User Config; idle; shot:vel2_usertool",
                                      .shotName = "vel2_usertool",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["module_14000"], "User Config") << out.why;
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
