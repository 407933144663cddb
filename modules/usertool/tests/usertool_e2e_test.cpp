// The real VEL2 with the user-configuration tool: Auto Detect finds the
// simulator on a pty mapped as COM7, the module's button opens it with its
// package list from the module's usercfg folder, and a screenshot is kept.
// With the shipped tables and a shipped package, a Basic User applies it to
// the simulated instrument and the instrument's item changes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <span>

#include "qfw/qfw_writer.h"
#include "usertool/package.h"
#include "ui_driver/module_run.h"
#include "velsim/config_instrument.h"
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

// Runs a program (an argument vector, no shell) and gives its exit code.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void Chown(const fs::path& p, uid_t uid) { ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0) << p; }

// The installed suite, VEL2 run by an account without rights at the Basic
// level. A Data Manager package rewritten to the Basic level (its digest
// recomputed, as anyone can) in a package folder that account can write is
// refused with the reason and the folder a package must be in, and nothing
// reaches the instrument; the shipped Basic package in the root-owned
// folder is applied.
TEST(UsertoolInVel2, InstalledBelowAdministratorOnlyTheRootOwnedPackagesApply) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the installed folder is root's and VEL2 runs as another account";
  constexpr uid_t kNobody = 65534;
  const fs::path work = fs::path(USERTOOL_E2E_WORK_DIR) / ("installed-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(work, ec);
  const fs::path prefix = work / "prefix";
  ASSERT_EQ(RunProgram({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()}), 0);
  const fs::path program = prefix / "lib" / "velmora-studio";
  const fs::path usercfg = program / "plugins" / "usercfg";
  ASSERT_TRUE(fs::exists(usercfg / "quiet_mode.ezcfg"));
  ASSERT_TRUE(fs::exists(usercfg / "beep_on_alarm.ezcfg"));
  const std::string trustedText = (fs::canonical(usercfg) / "").string();
  const std::string refusal =
      "Only an Administrator can apply a package from this folder. For the other users the machine's "
      "administrator puts packages in " + trustedText + " (owned by root and writable by no one else).";

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0666), 0);

  struct Case {
    const char* what;
    bool forged;  // the folder is the account's, with the forged package alone in it
    uint8_t beepBefore;
    bool applied;
  } cases[] = {{"forged Basic package in a folder the account writes", true, 1, false},
               {"shipped Basic package in root's folder", false, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path keep = work / "kept";
    fs::create_directories(keep);
    if (c.forged) {
      // The account's folder in the program's place: only the forged package in it.
      fs::rename(usercfg, keep / "usercfg");
      fs::create_directories(usercfg);
      fs::copy_file(keep / "usercfg" / "quiet_mode.ezcfg", usercfg / "quiet_mode.ezcfg");
      ASSERT_EQ(usertool::RewriteLevel(usercfg / "quiet_mode.ezcfg", usertool::kLevelBasic), 0);
      Chown(usercfg, kNobody);
      Chown(usercfg / "quiet_mode.ezcfg", kNobody);
    } else {
      fs::remove_all(usercfg);
      fs::rename(keep / "usercfg", usercfg);
      // One package in the list, so its row is the first.
      fs::remove(usercfg / "quiet_mode.ezcfg");
    }
    sim.items[0x2047] = {c.beepBefore};
    sim.writes.clear();
    const auto before = sim.items;

    vel2run::RunOptions o;
    o.program = program / "VEL2";
    o.dataFolder = work / (c.forged ? "home-forged" : "home-shipped");
    fs::create_directories(o.dataFolder);
    o.qtPluginPath = VEL2_QT_PLUGIN_DIR;
    o.report = o.dataFolder / "report.txt";
    o.artifacts = o.dataFolder / "artifacts";
    o.stageTimeoutMs = 90000;
    o.processTimeout = std::chrono::seconds(240);
    o.runAsUid = kNobody;
    // Go! is greyed for the forged package: the log is read after Choose.
    o.steps = c.forged ? "module:User Config; idle; row:14201:0; click:14105; idle; read:14306"
                       : "module:User Config; idle; row:14201:0; click:14105; idle; click:14102; idle; idle; read:14306";
    vel2run::RunResult r =
        vel2run::RunWithDriver(o, "[serial_ports]\r\nCOM7=" + pty.slavePath() + "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n");
    std::string why = "exit " + std::to_string(r.exitCode) + "\n";
    for (auto& [k, v] : r.report) why += k + "=" + v + "\n";
    why += r.stderrText.substr(0, 4000);
    ASSERT_TRUE(r.started) << r.error;
    const std::string log = r.report["read_14306"];
    struct stat st {};
    ASSERT_EQ(::stat(o.report.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << "the driver's report is written by the program, as the account";
    if (c.forged) {
      EXPECT_EQ(r.report["result"], "ok") << why;
      EXPECT_NE(log.find(refusal), std::string::npos) << why;
      EXPECT_EQ(log.find("----- Begin -----"), std::string::npos) << why;
      EXPECT_TRUE(sim.writes[0x2254].empty()) << why;
      EXPECT_EQ(sim.items, before) << "the instrument's items are unchanged";
    } else {
      EXPECT_EQ(r.report["result"], "ok") << why;
      EXPECT_EQ(log.find(refusal), std::string::npos) << why;
      ASSERT_FALSE(sim.writes[0x2254].empty()) << why;
      EXPECT_EQ(sim.writes[0x2254].back(), velsim::Bytes{1});
    }
  }
  if (!HasFailure()) fs::remove_all(work, ec);
}

}  // namespace
