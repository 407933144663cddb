// The real VEL2 with the configuration module: a program folder holding the
// shipped packages, cfgpro.so, its page descriptions and language file;
// Auto Detect finds the simulated configurable instrument on a pty mapped
// as COM7, the "Setup" button opens the module, whose first show downloads
// everything, and a screenshot of the summary is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "corehelp/shared_files.h"
#include "hostcore/aes_util.h"
#include "hostcore/password_file.h"
#include "hostcore/security_settings.h"
#include "platform/folders.h"
#include "ui_driver/module_run.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

// The administrator's password, put where VEL2 looks for it the way an
// installation would: through the host's own password file.
void WriteAdministratorPassword(const fs::path& dataFolder, const std::string& password) {
  const fs::path file = velmora::suiteDataFolder(dataFolder) / corehelp::kPasswordFileName;
  fs::create_directories(file.parent_path());
  const hostcore::SecuritySettings security;
  hostcore::CAesUtil aes(security);
  hostcore::PasswordFile passwords(file, security.passwordFilePassPhrase, aes);
  passwords.setIterations(10000);
  std::string table(hostcore::kPasswordTableSize, '\0');
  table.replace(30 * 1, 3, "P:1");
  std::ofstream(file, std::ios::binary) << passwords.BuildImage(table);
  ASSERT_EQ(passwords.WriteUserPassword(hostcore::USER_LEVEL_ADMINISTRATOR, password), 0);
}

TEST(CfgproInVel2, OpensTheModuleAndDownloads) {
  const fs::path bin = VELMORA_BIN;
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = bin / "general.tpf";
  contents.modules = {CFGPRO_MODULE};
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(CFGPRO_E2E_WORK_DIR, "run", contents);
  ASSERT_EQ(run.error, "");
  // What the module reads beside the program (the page package comes with
  // the program folder).
  fs::copy_file(bin / "cfgpro_LANG.ini", run.program / "cfgpro_LANG.ini", fs::copy_options::overwrite_existing);
  fs::create_directories(run.program / "Additional");
  fs::copy_file(bin / "Additional" / "05030000.tpf", run.program / "Additional" / "05030000.tpf",
                fs::copy_options::overwrite_existing);

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(3);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());

  const std::string password = "Adm1n-e2e";
  WriteAdministratorPassword(run.work / "data", password);

  auto out = vel2run::RunModule(run, {.steps = "login:administrator; module:Setup; idle; idle; shot:vel2_cfgpro_summary;"
                                               "page:Instrument; idle; shot:vel2_cfgpro_instrument",
                                      .shotName = "vel2_cfgpro_summary",
                                      .serialPort = pty.slavePath(),
                                      .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                      .password = password});
  auto& r = out.result;
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(r.report["row_connection"].substr(0, 4), "COM7") << out.why;
  EXPECT_NE(r.report["module_captions"].find("Setup"), std::string::npos) << out.why;
  // The download went through without a message box.
  EXPECT_EQ(r.report.count("message_1"), 0u) << out.why;
  EXPECT_GT(sim.calls[0x4040], 0) << "the first show read the sensor list";
  EXPECT_EQ(r.report["login_user_type"], "3") << out.why;
  std::error_code ec;
  if (!HasFailure()) fs::remove_all(run.work, ec);
}

}  // namespace
