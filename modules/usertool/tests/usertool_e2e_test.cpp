// The real VEL2 with the user-configuration tool: Auto Detect finds the
// simulator on a pty mapped as COM7, the module's button opens it with its
// package list from the module's usercfg folder, and a screenshot is kept.
// With the shipped tables and a shipped package, a Basic User applies it to
// the simulated instrument and the instrument's item changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <span>

#include "piped_program.h"
#include "qfw/qfw_writer.h"
#include "usertool/package.h"
#include "ui_driver/account_folder.h"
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
                     "read:14306; shot:vel2_usertool_applied",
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
  // Every item sent: the log holds the frames and the end line, and no
  // result line (a success has none).
  const std::string log = r.report["read_14306"];
  EXPECT_EQ(log.rfind("----- Begin ----- >> *", 0), 0u) << log;
  EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
  EXPECT_EQ(log.size() - log.rfind(" ------ End ------ "), std::string(" ------ End ------ ").size()) << log;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// The instrument stops answering part way through a package (its cable
// pulled after the first item): the log says why the apply ended, and the
// host's status bar no longer names the instrument or its port, the user
// level alone staying. Then a Basic package in a folder that every account
// may write, picked with Select Folder, is refused at Choose with the
// reason and the folder it must be in said in the log, Go! greyed.
TEST(UsertoolInVel2, AnInstrumentThatStopsAnsweringIsNamedNoLonger) {
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(USERTOOL_E2E_WORK_DIR, "unplugged", VEL2_PROGRAM,
                                                           USERTOOL_E2E_GENERAL_TPF, USERTOOL_MODULE);
  ASSERT_EQ(run.error, "");
  const fs::path usercfg = run.program / "plugins" / "usercfg";
  // The file dialog is answered inside the runs' artifacts folder.
  const std::string sharedName = "usertool-shared-" + std::to_string(::getpid());
  const fs::path shared = fs::path(VELMORA_BIN).parent_path() / "artifacts" / sharedName;
  for (const fs::path& folder : {usercfg, shared}) {
    fs::create_directories(folder);
    const std::string xml =
        R"(<content><device_info><item instrument="Simulated instrument" right="01" time_out="300"/></device_info>)"
        R"(<data_section><item cmd1="60" cmd2="10" data="01"/><item cmd1="60" cmd2="11" data="02"/></data_section></content>)";
    qfw::CQfwPackageWriter w;
    w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
    ASSERT_EQ(w.Write(folder / "unplug.ezcfg"), 0);
  }
  ::chmod(usercfg.c_str(), 0755);
  ::chmod((usercfg / "unplug.ezcfg").c_str(), 0644);
  ::chmod(shared.c_str(), 0777);

  auto node = std::make_shared<velsim::Node>();
  std::vector<velsim::Bytes> got;
  node->registerCommand(0x6010, [&got](velsim::Node& n, const velsim::Request& r) {
    got.push_back(r.payload);
    n.faults.silence = true;  // gone after this answer
    return velsim::Reply::ok();
  });
  node->registerCommand(0x6011, [&got](velsim::Node&, const velsim::Request& r) {
    got.push_back(r.payload);
    return velsim::Reply::ok();
  });
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  auto out = vel2run::RunModule(
      run, {.steps = "module:User Config; idle; row:14201:0; click:14105; idle; click:14102; idle; idle; read:1101; "
                     "click:14101; file:" + sharedName + "; idle; row:14201:0; click:14105; idle; read:14102; "
                     "read:14306; shot:vel2_usertool_unplugged",
            .shotName = "vel2_usertool_unplugged",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  auto& r = out.result;
  EXPECT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(got, (std::vector<velsim::Bytes>{{1}})) << "the second item found no instrument";
  EXPECT_EQ(r.report["read_1101"], "|||Basic User") << out.why;
  EXPECT_EQ(r.report["enabled_14102"], "0") << "Go! for the shared package" << out.why;
  const std::string log = r.report["read_14306"];
  const std::string refusal =
      "Only an Administrator can apply a package from this folder. For the other users the machine's "
      "administrator puts packages in " + (fs::canonical(usercfg) / "").string() +
      " (owned by root and writable by no one else).";
  EXPECT_EQ(log.rfind("----- Begin ----- >> *", 0), 0u) << log;
  EXPECT_NE(log.find(" Failed to communicate with the unit. ------ End ------ " + refusal), std::string::npos) << log;
  std::error_code ec;
  fs::remove_all(shared, ec);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

#ifdef VELSIM_PROGRAM
// A project of the shipped simulator is opened and its location cancelled:
// the project keeps the file's record and link, so the modules still reach
// the instrument on the file's port. The user tool applies a shipped
// package there, and the status bar still names the instrument and port.
TEST(UsertoolInVel2, AfterACancelledLocationTheModulesUseTheFilesPort) {
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = fs::path(VELMORA_BIN) / "general.tpf";
  // The configuration module keeps data, so the project can be saved.
  contents.modules = {USERTOOL_MODULE, fs::path(VELMORA_BIN) / "plugins" / "cfgpro.so"};
  contents.besideProgram = {"Additional/05030000.tpf", "plugins/usercfg/beep_on_alarm.ezcfg"};
  const vel2run::ModuleRun run = vel2run::PrepareModuleRun(USERTOOL_E2E_WORK_DIR, "cancelled", contents);
  ASSERT_EQ(run.error, "");
  // The shipped simulator program as the guide starts it.
  velmora::testsupport::PipedProgram velsim(VELSIM_PROGRAM, {"--pty", "--config-instrument"});
  ASSERT_FALSE(velsim.FirstLine().empty());
  const std::string project = "usertool_cancelled_" + std::to_string(::getpid());

  auto saved = vel2run::RunModule(run, {.steps = "save:" + project + "; idle; shot:vel2_usertool_saved",
                                        .shotName = "vel2_usertool_saved",
                                        .serialPort = velsim.FirstLine(),
                                        .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  ASSERT_EQ(saved.ProblemsOnCom7(), "") << saved.why;
  ASSERT_NE(saved.result.report["module_captions"].find("User Config"), std::string::npos) << saved.why;

  // Cancel (2) in the location dialog, then the user tool's Go!.
  auto out = vel2run::RunModule(
      run, {.steps = "open:" + project + "; click:2; idle; module:User Config; idle; row:14201:0; click:14105; idle; "
                     "click:14102; idle; idle; read:14306; read:1101; shot:vel2_usertool_cancelled",
            .shotName = "vel2_usertool_cancelled",
            .serialPort = velsim.FirstLine(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  EXPECT_EQ(out.Problems(), "") << out.why;
  const std::string log = out.result.report["read_14306"];
  EXPECT_EQ(log.rfind("----- Begin ----- >> *", 0), 0u) << log;
  EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
  EXPECT_NE(log.find("<< *"), std::string::npos) << "the instrument answered" << log;
  const std::string bar = out.result.report["read_1101"];
  EXPECT_EQ(bar.rfind("Simulated instrument ", 0), 0u) << bar;
  EXPECT_NE(bar.find("|COM7"), std::string::npos) << bar;
  std::error_code ec;
  fs::remove(fs::path(VELMORA_BIN).parent_path() / "artifacts" / (project + ".vel"), ec);
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

#endif  // VELSIM_PROGRAM

// Every dump of a run (the run's own and the links' gathered into it).
std::string DumpsOf(const fs::path& dataFolder, std::vector<fs::path>* files = nullptr) {
  std::string all;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dataFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 8 || name.compare(name.size() - 8, 8, "dump.txt") != 0) continue;
    if (files) files->push_back(it->path());
    std::ifstream in(it->path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// The package sets a password and, from what it reads first, the network
// settings with the Wi-Fi key, with the dump on (as it is by default): the
// instrument gets both, the dump shows each frame's head and hides its
// payload and check, and neither secret nor its hex is in it.
TEST(UsertoolInVel2, TheDumpHidesThePasswordAndTheWifiKeyItCarried) {
  const vel2run::ModuleRun run =
      vel2run::PrepareModuleRun(USERTOOL_E2E_WORK_DIR, "dump", VEL2_PROGRAM, fs::path(VELMORA_BIN) / "general.tpf",
                                USERTOOL_MODULE);
  ASSERT_EQ(run.error, "");
  // The simulated instrument's driver package decides its modules.
  fs::create_directories(run.program / "Additional");
  fs::copy_file(fs::path(VELMORA_BIN) / "Additional" / "05030000.tpf", run.program / "Additional" / "05030000.tpf");
  const fs::path usercfg = run.program / "plugins" / "usercfg";
  fs::create_directories(usercfg);
  const std::string xml =
      R"(<content><device_info><item instrument="Simulated instrument" right="01" comment="secrets"/></device_info>)"
      R"(<data_section><item cmd1="60" cmd2="5D" data="1E 61" operator="noise"/><item name="net" cmd1="74" cmd2="61"/>)"
      R"(<item cmd1="74" cmd2="60" datasource="net" operator="noise"/></data_section></content>)";
  qfw::CQfwPackageWriter w;
  w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
  ASSERT_EQ(w.Write(usercfg / "secrets.ezcfg"), 0);
  ::chmod(usercfg.c_str(), 0755);
  ::chmod((usercfg / "secrets.ezcfg").c_str(), 0644);

  auto node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim(node);
  sim.Populate(2);
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  auto out = vel2run::RunModule(
      run, {.steps = "module:User Config; idle; row:14201:0; click:14105; idle; click:14102; idle; idle;"
                     "read:14306; shot:vel2_usertool_secrets",
            .shotName = "vel2_usertool_secrets",
            .serialPort = pty.slavePath(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR});
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  ASSERT_FALSE(sim.writes[0x605D].empty()) << out.why << out.result.report["read_14306"];
  EXPECT_EQ(sim.writes[0x605D].back(), (velsim::Bytes{0x1E, 0x61}));
  ASSERT_FALSE(sim.writes[0x7460].empty()) << out.why << out.result.report["read_14306"];
  const velsim::Bytes& sent = sim.writes[0x7460].back();
  ASSERT_NE(std::string(sent.begin(), sent.end()).find("secretkey1"), std::string::npos) << "the key went out";

  std::vector<fs::path> files;
  const std::string dumps = DumpsOf(run.work / "data", &files);
  ASSERT_FALSE(files.empty()) << out.why;
  EXPECT_EQ(dumps.find("secretkey1"), std::string::npos);
  EXPECT_EQ(dumps.find("73 65 63 72 65 74 6B 65 79 31"), std::string::npos) << "the key's hex";
  // Each secret frame: its code, both address words, its length and head
  // check readable, then one "**" per byte of its payload and frame check.
  // The bytes of every line joined, without stamps and arrows: a reply
  // read in pieces is one run of bytes again.
  std::string joined;
  {
    std::istringstream lines(dumps);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream tokens(line);
      for (std::string t; tokens >> t;)
        if (t.size() == 2 && t != ">>" && t != "<<") joined += t + " ";
    }
  }
  auto hiddenFrames = [&](const std::string& code, size_t payload) {
    int found = 0;
    for (size_t at = joined.find(code); at != std::string::npos; at = joined.find(code, at + 1)) {
      std::istringstream tokens(joined.substr(at + code.size(), 3 * (12 + payload + 2)));
      std::vector<std::string> t{std::istream_iterator<std::string>(tokens), {}};
      if (t.size() < 12 + payload + 2) continue;
      char length[8];
      std::snprintf(length, sizeof length, "%02X %02X", unsigned(payload & 0xFF), unsigned(payload >> 8));
      if (t[8] + " " + t[9] != length) continue;
      bool masked = true;
      for (size_t i = 12; i < 12 + payload + 2; ++i) masked = masked && t[i] == "**";
      found += masked ? 1 : 0;
    }
    return found;
  };
  EXPECT_GE(hiddenFrames("5D 60 ", 2), 1) << dumps.substr(0, 4000);
  EXPECT_GE(hiddenFrames("61 75 ", 153), 1) << "the key read back" << dumps.substr(0, 4000);
  EXPECT_GE(hiddenFrames("60 74 ", 153), 1) << "the key written" << dumps.substr(0, 4000);
  for (const auto& f : files) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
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
  // The account cannot enter the build tree: the suite, the driver's
  // plug-in and the account's folders lie where it can.
  vel2run::AccountFolder shared("usertool-installed");
  ASSERT_EQ(shared.Install(VELMORA_CMAKE_COMMAND, VELMORA_BUILD_DIR, "prefix"), "");
  ASSERT_EQ(shared.CopyFolder(VEL2_QT_PLUGIN_DIR, "qtplugins"), "");
  const fs::path work = shared.path();
  const fs::path prefix = work / "prefix";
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
    o.qtPluginPath = work / "qtplugins";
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
