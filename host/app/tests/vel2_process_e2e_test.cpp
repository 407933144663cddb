// The real VEL2, started as its own process offscreen, driven by the UI
// driver plug-in: the first login, Auto Detect finding the simulator on a pty
// mapped as COM7, Select, the modules' buttons, the fleet service's saving
// switched off, and closing the window so the program ends by itself and
// writes its settings back where the rest of the suite looks for them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "corehelp/paths.h"
#include "hostcore/aes_util.h"
#include "hostcore/password_file.h"
#include "hostcore/security_settings.h"
#include "ui_driver/account_folder.h"
#include "ui_driver/login_file.h"
#include "hostcore/ini_config.h"
#include "platform/compound_file.h"
#include "platform/folders.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "soapfixtures/soap_fixtures.h"
#include "ui_driver/module_run.h"
#include "ui_driver/vel2_run.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs sqlite3 on the file: the rows as "a|b" lines.
std::string sqlite(const fs::path& db, const std::string& query) {
  std::string cmd = "/usr/bin/sqlite3 -separator '|' '" + db.string() + "' \"" + query + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char chunk[512];
    while (size_t n = fread(chunk, 1, sizeof chunk, p)) out.append(chunk, n);
    pclose(p);
  }
  return out;
}

// Runs a Python script (the independent reader) on a file: what it printed.
std::string runPython(const fs::path& script, const fs::path& file) {
  std::string out;
  if (FILE* p = popen(("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' 2>&1").c_str(), "r")) {
    char chunk[512];
    while (size_t n = fread(chunk, 1, sizeof chunk, p)) out.append(chunk, n);
    pclose(p);
  }
  return out;
}

// Keys of one section of an INI file; the last value of a repeated key wins.
std::map<std::string, std::string> iniSection(const std::string& text, const std::string& section) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inside = line == "[" + section + "]";
      continue;
    }
    auto eq = line.find('=');
    if (inside && eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

class Vel2Process : public ::testing::Test {
protected:
  void SetUp() override {
    work_ = fs::path(VEL2_E2E_WORK_DIR) / ("run-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    vel2run::ProgramFolderContents contents;
    contents.builtProgram = VEL2_PROGRAM;
    contents.generalTpf = VEL2_E2E_GENERAL_TPF;
    contents.modules = {fs::path(UI_FAKE_PLUGIN_DIR) / "ui_config.so", fs::path(UI_FAKE_PLUGIN_DIR) / "ui_datalog.so"};
    ASSERT_EQ(vel2run::MakeProgramFolder(work_ / "program", contents), "");
    options_.program = work_ / "program" / "VEL2";
    options_.dataFolder = work_ / "data";
    options_.qtPluginPath = VEL2_QT_PLUGIN_DIR;
    options_.report = work_ / "report.txt";
    // Generous: a sanitized build started by ctest -j8 on a busy machine.
    options_.stageTimeoutMs = 90000;
    options_.processTimeout = std::chrono::seconds(240);
  }
  void TearDown() override {
    if (!HasFailure()) {
      std::error_code ec;
      fs::remove_all(work_, ec);
    }
  }
  std::string describe(const vel2run::RunResult& r) const {
    std::string s = "exit " + std::to_string(r.exitCode) + " signal " + std::to_string(r.signal) +
                    (r.timedOut ? " (killed after the time-out)" : "") + "\nreport:\n";
    for (auto& [k, v] : r.report) s += "  " + k + "=" + v + "\n";
    return s + "stderr:\n" + r.stderrText.substr(0, 8000);
  }
  // The update check at login must not leave the machine.
  static std::string config(const std::string& comPath) {
    return "[serial_ports]\r\nCOM7=" + comPath + "\r\n[HJW]\r\nServerURL=http://127.0.0.1:9/\r\n";
  }

  fs::path work_;
  vel2run::RunOptions options_;
};

TEST_F(Vel2Process, AutoDetectSelectsTheSimulatorAndItsModulesAppear) {
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  fs::path artifacts = fs::path(bin ? bin : VEL2_E2E_WORK_DIR).parent_path() / "artifacts";
  fs::create_directories(artifacts);
  options_.screenshot = artifacts / "vel2_process_e2e.png";
  options_.fleetSavingOff = true;

  vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  ASSERT_EQ(r.signal, 0) << describe(r);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  ASSERT_EQ(r.report["result"], "ok") << describe(r);

  // Every stage was reached, in the order a user goes through them.
  std::vector<std::string> stages = {"window_shown",   "login_accepted", "detect_started",   "row_seen",
                                     "select_clicked", "modules_loaded", "fleet_saving_off"};
  for (const auto& s : stages) EXPECT_TRUE(r.msAfterSpawn(s).has_value()) << s << "\n" << describe(r);
  for (size_t i = 2; i < stages.size(); ++i)
    EXPECT_GE(r.msBetween(stages[i - 1], stages[i]).value_or(-1), 0) << stages[i] << "\n" << describe(r);

  EXPECT_EQ(r.report["row_connection"].substr(0, 4), "COM7");
  EXPECT_EQ(r.report["row_instrument"].rfind("Simulated instrument", 0), 0u) << r.report["row_instrument"];
  EXPECT_EQ(r.report["module_14000"], "Configuration");
  EXPECT_EQ(r.report["module_14001"], "Datalog");
  EXPECT_EQ(r.report["module_captions"], "Configuration,Datalog");
  EXPECT_EQ(r.report["window_title"], "Velmora Studio II - [Untitled]");
  // The only question on the way: closing asks whether to save the detected
  // instrument's new project, and the driver said "No".
  EXPECT_EQ(r.report["message_0"], "Content has been changed. Do you want to save?") << describe(r);
  EXPECT_EQ(r.report.count("message_1"), 0u) << describe(r);

  // The screenshot is a PNG file.
  std::string png = readFile(options_.screenshot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  // From here on the test is a module or another program of the suite: it
  // knows only corehelp's folder functions and the file names.
  setenv("VELMORA_DATA_DIR", options_.dataFolder.c_str(), 1);
  char16_t buf[1024];
  ASSERT_EQ(GetCommonVEL2DataPath(buf, 1024), 1);
  const fs::path suite = velmora::utf16ToUtf8(buf);
  ASSERT_EQ(GetCommonDataPath(buf, 1024), 1);
  const fs::path maker = velmora::utf16ToUtf8(buf);
  unsetenv("VELMORA_DATA_DIR");

  // The program wrote its window placement back on its way out, and kept the
  // port mapping it was given.
  std::string ini = readFile(suite / "config.ini");
  auto window = iniSection(ini, "window_info");
  for (const char* key : {"pos_x", "pos_y", "pos_width", "pos_height", "maximum"})
    EXPECT_EQ(window.count(key), 1u) << key << "\n" << ini;
  EXPECT_GE(std::atoi(window["pos_width"].c_str()), 1024) << ini;
  EXPECT_EQ(iniSection(ini, "serial_ports")["COM7"], pty.slavePath()) << ini;

  // The instrument it found went into the local database.
  EXPECT_EQ(sqlite(suite / "VEL2.data", "SELECT Name FROM NewInstrument"), "Simulated instrument (SIM)\n");
  // The dump of the run starts with its date, and the port's own dump was
  // gathered into it at exit.
  std::string dump = readFile(suite / "dump.txt");
  ASSERT_GE(dump.size(), 11u);
  EXPECT_EQ(dump[4], '/');
  EXPECT_NE(dump.find(">>"), std::string::npos) << dump.substr(0, 400);
  for (const auto& e : fs::directory_iterator(suite))
    EXPECT_EQ(e.path().filename().string().find("_dump.txt"), std::string::npos) << e.path();
  // The fleet server finds the switch the dialog turned off in its own file.
  hostcore::SecuritySettings security;
  hostcore::CAesUtil aes(security);
  hostcore::NS_IniConfig::CIniConfig store(aes, security, work_ / "shadow");
  std::string saving;
  EXPECT_TRUE(store.GetValue((maker / "Velmora Watch" / "VelmoraWatch.dat").string(), "CommonDatabaseSvc",
                             "SaveToDatabase", saving));
  EXPECT_EQ(saving, "0");

  // Nothing of it lies in the bare data folder any more.
  for (const char* name : {"config.ini", "dump.txt", "VEL2.data", "VEL2.bin", "Velmora Watch"})
    EXPECT_FALSE(fs::exists(options_.dataFolder / name)) << name;
}

#ifdef HARNESS_MODULE
// The driver's steps in the real program: the harness's module opened by
// its button, a line added, an export run under the host's own wait dialog
// (the step after it waits until that dialog has gone), and a screenshot
// kept among the build's artifacts.
TEST_F(Vel2Process, DriverStepsOpenAModuleAndKeepAScreenshot) {
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = VEL2_E2E_MODHOST_TPF;
  contents.modules = {HARNESS_MODULE};
  ASSERT_EQ(vel2run::MakeProgramFolder(work_ / "program", contents), "");
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  options_.artifacts = fs::path(bin ? bin : VEL2_E2E_WORK_DIR).parent_path() / "artifacts";
  const fs::path shot = options_.artifacts / "vel2_harness_module.png";
  std::error_code ec;
  fs::remove(shot, ec);
  options_.steps = "module:Harness Module; idle; click:13405; idle; click:13410; idle; shot:vel2_harness_module";

  vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  ASSERT_EQ(r.report["result"], "ok") << describe(r);
  EXPECT_EQ(r.report["module_14000"], "Harness Module");
  EXPECT_EQ(r.report["steps_done"], "7") << describe(r);
  EXPECT_EQ(r.report["step_4"], "click:13410") << describe(r);
  EXPECT_EQ(r.report["shot_vel2_harness_module"], shot.string()) << describe(r);
  // Only the closing question: no box on the way.
  EXPECT_EQ(r.report["message_0"], "Content has been changed. Do you want to save?") << describe(r);
  EXPECT_EQ(r.report.count("message_1"), 0u) << describe(r);
  std::string png = readFile(shot);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

// A step the driver cannot take, or a message box on the way, ends the run
// with a failure that names it.
TEST_F(Vel2Process, AStepThatCannotBeTakenOrAnUnexpectedBoxFailsTheRun) {
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = VEL2_E2E_MODHOST_TPF;
  contents.modules = {HARNESS_MODULE};
  ASSERT_EQ(vel2run::MakeProgramFolder(work_ / "program", contents), "");
  struct Case {
    const char* steps;
    const char* error;
  } cases[] = {
      {"module:Harness Module;idle;click:424242", "timed out in stage steps at \"click:424242\""},
      {"module:Harness Module;idle;click:13420;idle", "unexpected message: Do you want to clear the report?"},
      {"module:Harness Module;idle;menu:424242", "no action with command id 424242"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    auto node = std::make_shared<velsim::Node>();
    velsim::PtyTransport pty(node);
    ASSERT_TRUE(pty.ok());
    options_.stageTimeoutMs = 8000;
    options_.steps = c.steps;
    vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_FALSE(r.timedOut) << describe(r);
    EXPECT_EQ(r.exitCode, 3) << describe(r);
    EXPECT_EQ(r.report["result"], "fail") << describe(r);
    EXPECT_EQ(r.report["error"], c.error) << describe(r);
    EXPECT_EQ(r.report["step_1"], "idle") << describe(r);
  }
}
#endif

// The menu step picks a command of the main window as a user does from its
// menu: the fleet service dialog, filled in and closed with OK by text and
// click steps. The dialog's login reaches the loopback service and the
// address lands in the fleet's shared settings.
TEST_F(Vel2Process, TheMenuStepOpensTheFleetServiceDialogAndItsAddressIsKept) {
  velmora::testing::FleetService service;
  // The login's answer: a CommonResponse whose error_code (field 1) is 0,
  // bytes 08 00 in Base64.
  velmora::testing::FleetService::Answer accepted;
  accepted.output = std::string("CAA=");
  service.queueSendMessage(accepted);
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  // 1070 saving to the database (off on a fresh install), 1026 the address,
  // 1027 the user, 1 OK.
  options_.steps = "menu:32793; click:1070; text:1026:" + service.url() + "; text:1027:fleet-user; click:1; idle";

  vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  ASSERT_EQ(r.report["result"], "ok") << describe(r);
  EXPECT_EQ(r.report["steps_done"], "6") << describe(r);
  EXPECT_EQ(r.report["step_0"], "menu:32793") << describe(r);
  EXPECT_EQ(r.report["message_0"], "Content has been changed. Do you want to save?") << describe(r);
  EXPECT_EQ(r.report.count("message_1"), 0u) << describe(r);
  // OK logged in to the service with the typed user before it kept anything.
  ASSERT_GE(service.count("StartSession"), 1u);
  ASSERT_GE(service.count("SendMessage"), 1u);
  for (const auto& q : service.requests())
    if (q.operation == "SendMessage")
      EXPECT_NE(q.fields.at("MessageClass").find("CheckUserLogin"), std::string::npos) << q.fields.at("MessageClass");

  setenv("VELMORA_DATA_DIR", options_.dataFolder.c_str(), 1);
  char16_t buf[1024];
  ASSERT_EQ(GetCommonDataPath(buf, 1024), 1);
  const fs::path maker = velmora::utf16ToUtf8(buf);
  unsetenv("VELMORA_DATA_DIR");
  hostcore::SecuritySettings security;
  hostcore::CAesUtil aes(security);
  hostcore::NS_IniConfig::CIniConfig store(aes, security, work_ / "shadow");
  const std::string file = (maker / "Velmora Watch" / "VelmoraWatch.dat").string();
  std::string url, saving;
  EXPECT_TRUE(store.GetValue(file, "CommonDatabaseSvc", "SOAPURL", url));
  EXPECT_EQ(url, service.url());
  EXPECT_TRUE(store.GetValue(file, "CommonDatabaseSvc", "SaveToDatabase", saving));
  EXPECT_EQ(saving, "1");
}

// File > Open over the detected instrument's new project: Yes to dropping
// it, Yes to saving it; the Save As dialog takes "cfg1", and once that save
// has closed the project, Open goes on to its own dialog, which opens the
// file just written. A later Save As types "cfg1" again: the question about
// replacing names the file that is really written, cfg1.vel. The file is
// read with an independent reader.
TEST_F(Vel2Process, OpenSavesTheChangedProjectFirstAndSaveAsAsksAboutTheRealFile) {
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  options_.artifacts = work_ / "files";
  // 1054 applies the location Detect on open finds.
  // Then Save As to cfg2 (the next Save As suggests cfg2.vel), and Save As
  // typing cfg1.
  options_.steps = "menu:32771; answer:Yes; answer:Yes; file:cfg1; file:cfg1.vel; click:1054; idle; "
                   "menu:32773; file:cfg2; idle; menu:32773; file:cfg1; answer:Yes; idle";

  vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  ASSERT_EQ(r.report["result"], "ok") << describe(r);
  EXPECT_EQ(r.report["steps_done"], "14") << describe(r);
  EXPECT_EQ(r.report["message_0"], "This operation will drop the current data. Would you like to continue?")
      << describe(r);
  EXPECT_EQ(r.report["message_1"], "Content has been changed. Do you want to save?") << describe(r);
  EXPECT_EQ(r.report["message_2"], "cfg1.vel already exists. Do you want to replace it?") << describe(r);
  // Saved and not changed since: closing asks nothing.
  EXPECT_EQ(r.report.count("message_3"), 0u) << describe(r);

  const fs::path file = options_.artifacts / "cfg1.vel";
  EXPECT_FALSE(fs::exists(options_.artifacts / "cfg1"));
  EXPECT_TRUE(fs::exists(options_.artifacts / "cfg2.vel"));
  ASSERT_TRUE(fs::exists(file));
  const fs::path script = work_ / "read.py";
  std::ofstream(script) << R"(import sys, hashlib, struct, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(sorted('/'.join(e) for e in ole.listdir()))
s1 = ole.openstream('GENERAL/S1').read()
s2 = ole.openstream('GENERAL/S2').read()
print(s2[0], s2[1:] == hashlib.md5(s1[4:]).digest())
s4 = ole.openstream('GENERAL/S4').read()
link = s4[4 + 14:4 + 14 + 128]
print(struct.unpack('<I', s4[:4])[0], struct.unpack('<i', link[1:5])[0], link[125])
)";
  const std::string out = runPython(script, file);
  EXPECT_NE(out.find("'GENERAL/S1', 'GENERAL/S2', 'GENERAL/S4'"), std::string::npos) << out;
  // Version 1 and the digest of S1; S4 of 146 bytes with the link on COM7,
  // a serial link.
  EXPECT_NE(out.find("1 True\n146 7 1\n"), std::string::npos) << out;
}

// Save As of an opened project keeps every storage of it, also those no
// loaded module writes (the data of a station's other instruments): a first
// run saves the detected instrument's project, a storage of another
// instrument is added to it, and a second run opens it and saves it under
// another name. The independent reader finds that storage in the copy.
// A third run saves what is loaded when the opened file can no longer be
// read.
TEST_F(Vel2Process, SaveAsOfAnOpenedProjectKeepsItsOtherStorages) {
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  options_.artifacts = work_ / "files";
  options_.steps = "save:p; idle";
  vel2run::RunResult first = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(first.started) << first.error;
  ASSERT_EQ(first.report["result"], "ok") << describe(first);
  const fs::path opened = options_.artifacts / "p.vel";
  {
    velmora::StorageError err = velmora::StorageError::None;
    auto f = velmora::CompoundFile::open(opened, &err);
    ASSERT_TRUE(f) << int(err);
    f->root().createStorage("INSTRUMENT_2")->writeStream("DATA", std::vector<uint8_t>{'k', 'e', 'p', 't'});
    ASSERT_TRUE(f->commit());
  }

  options_.steps = "open:p; click:1054; idle; save:q; idle";
  vel2run::RunResult second = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(second.started) << second.error;
  ASSERT_FALSE(second.timedOut) << describe(second);
  EXPECT_EQ(second.exitCode, 0) << describe(second);
  ASSERT_EQ(second.report["result"], "ok") << describe(second);
  EXPECT_EQ(second.report.count("message_0"), 0u) << describe(second);

  const fs::path script = work_ / "read.py";
  std::ofstream(script) << R"(import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(sorted('/'.join(e) for e in ole.listdir()))
print(ole.openstream('INSTRUMENT_2/DATA').read())
)";
  const std::string out = runPython(script, options_.artifacts / "q.vel");
  EXPECT_NE(out.find("'GENERAL/S1', 'GENERAL/S2', 'GENERAL/S4', 'INSTRUMENT_2/DATA'"), std::string::npos) << out;
  EXPECT_NE(out.find("b'kept'"), std::string::npos) << out;

  // The opened file is cut short after its header while the project is
  // open: Save As still saves what is loaded and says that the file's other
  // storages could not be carried over.
  options_.steps = "open:p; click:1054; idle; cut:p:512; save:r; answer:OK; idle";
  vel2run::RunResult third = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(third.started) << third.error;
  ASSERT_FALSE(third.timedOut) << describe(third);
  EXPECT_EQ(third.exitCode, 0) << describe(third);
  ASSERT_EQ(third.report["result"], "ok") << describe(third);
  EXPECT_EQ(third.report["message_0"],
            "What is loaded was saved. The file this project was opened from can no longer be read, so its other "
            "contents (instruments and modules not loaded now) were not carried over.")
      << describe(third);
  EXPECT_EQ(third.report.count("message_1"), 0u) << describe(third);
  std::ofstream(script, std::ios::trunc) << R"(import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
print(sorted('/'.join(e) for e in ole.listdir()))
)";
  const std::string cut = runPython(script, options_.artifacts / "r.vel");
  EXPECT_NE(cut.find("['GENERAL/S1', 'GENERAL/S2', 'GENERAL/S4']"), std::string::npos) << cut;
}

// With no instrument to find, the driver gives up after its time-out and the
// program ends with the driver's failure code and a report naming the stage:
// a broken program fails the test rather than hanging it.
TEST_F(Vel2Process, NothingToFindEndsWithTheDriversTimeOut) {
  options_.connection = "COM7";
  options_.stageTimeoutMs = 8000;
  // COM7 names a pty nobody answers on.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  vel2run::RunResult r = vel2run::RunWithDriver(options_, config(slave));
  close(master);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  EXPECT_EQ(r.exitCode, 3) << describe(r);
  EXPECT_EQ(r.report["result"], "fail") << describe(r);
  EXPECT_EQ(r.report["error"].rfind("timed out in stage", 0), 0u) << describe(r);
  EXPECT_FALSE(r.report.count("modules_loaded_mono_ns")) << describe(r);
}

// Runs a program with `input` on its standard input (not a terminal) and
// the given variables added to the environment; its exit code, or -1.
int runProgram(const std::vector<std::string>& args, const std::string& input,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int in[2];
  if (args.empty() || pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  if (pid < 0) {
    close(in[1]);
    return -1;
  }
  const char* p = input.data();
  for (size_t left = input.size(); left > 0;) {
    ssize_t n = write(in[1], p, left);
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  close(in[1]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// As runProgram, with what the program wrote to its standard output and
// error, together, in `output`.
int runCaptured(const std::vector<std::string>& args, const std::string& input, std::string& output,
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
  char name[] = "/tmp/vel2-e2e-out-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return -1;
  int saved[2] = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  const int rc = runProgram(args, input, env);
  dup2(saved[0], STDOUT_FILENO);
  dup2(saved[1], STDERR_FILENO);
  close(saved[0]);
  close(saved[1]);
  close(fd);
  output = readFile(name);
  unlink(name);
  return rc;
}

// The account without rights the installed-system cases run as.
constexpr uint32_t kNobody = 65534;
std::vector<std::string> asNobody(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  return args;
}

// The installed VEL2 of the program folder, run by the account without
// rights with `home` as its data folder and the driver's Qt plug-ins copied
// where it reaches them.
void RunInstalledAsNobody(vel2run::RunOptions& options, const fs::path& program, const fs::path& home,
                          const fs::path& qtPlugins) {
  options.program = program / "VEL2";
  options.qtPluginPath = qtPlugins;
  options.dataFolder = home;
  options.report = home / "report.txt";
  options.runAsUid = kNobody;
}

// velmora-passwords for the data folder.
int runPasswordsProgram(const fs::path& dataFolder, const std::string& input, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{VELMORA_PASSWORDS_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, input, {{"VELMORA_DATA_DIR", dataFolder.string()}});
}

// The installation's step as a new user takes it: the passwords program
// makes the password file in a fresh data folder from two typed lines, and
// the real VEL2 then logs the Administrator in with the typed password; a
// wrong one gets "Password error." and the dialog stays.
TEST_F(Vel2Process, PasswordsSetByTheInstallStepLogTheAdministratorIn) {
  const fs::path passwordFile = velmora::suiteDataFolder(options_.dataFolder) / "VEL2.bin";
  // Refused: too weak for a new file, and nothing is written.
  EXPECT_EQ(runPasswordsProgram(options_.dataFolder, "short\nMan4ger!pw\n"), 1);
  EXPECT_FALSE(fs::exists(passwordFile));
  ASSERT_EQ(runPasswordsProgram(options_.dataFolder, "Adm1n!first\nMan4ger!pw\n"), 0);
  ASSERT_TRUE(fs::exists(passwordFile));
  EXPECT_EQ(fs::status(passwordFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A second run does not overwrite what is there; one password is set again.
  EXPECT_EQ(runPasswordsProgram(options_.dataFolder, "Adm1n!other\nMan4ger!other\n"), 1);
  ASSERT_EQ(runPasswordsProgram(options_.dataFolder, "Adm1n!pass\n", {"--administrator"}), 0);

  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  struct Case {
    const char* password;
    bool loggedIn;
  } cases[] = {{"Adm1n!pass", true}, {"Adm1n!first", false}};
  for (const auto& c : cases) {
    options_.steps = "login:administrator";
    options_.password = c.password;
    vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_FALSE(r.timedOut) << describe(r);
    if (c.loggedIn) {
      EXPECT_EQ(r.exitCode, 0) << describe(r);
      EXPECT_EQ(r.report["result"], "ok") << describe(r);
      EXPECT_EQ(r.report["login_user_type"], "3") << describe(r);
      EXPECT_TRUE(r.msAfterSpawn("modules_loaded").has_value()) << describe(r);
    } else {
      // The mismatch box is the only thing that stops the run, at login.
      EXPECT_EQ(r.report["result"], "fail") << describe(r);
      EXPECT_EQ(r.report["error"], "unexpected message: Password error.") << describe(r);
      EXPECT_FALSE(r.msAfterSpawn("login_accepted").has_value()) << describe(r);
    }
    // The password is never written where the run leaves its traces.
    EXPECT_EQ(r.stderrText.find(c.password), std::string::npos);
    for (auto& [k, v] : r.report) EXPECT_EQ(v.find(c.password), std::string::npos) << k;
  }
}

// The suite installed to a prefix runs as the build tree does: the
// installed VEL2 finds its packages, plug-ins and transport library in its
// program folder and detects the simulator; the desktop finds the programs,
// their entries and icons, and Help finds the guide.
TEST_F(Vel2Process, InstalledToAPrefixItDetectsTheSimulator) {
  const fs::path prefix = work_ / "prefix";
  ASSERT_EQ(runProgram({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()}, ""), 0);
  const fs::path folder = prefix / "lib" / "velmora-studio";
  for (const char* f : {"VEL2", "velmora-passwords", "velmora-update", "flashtool", "liblinkhelp.so", "libcorehelp.so",
                        "general.tpf", "VEL2_LANG.ini", "guide/index.html", "guide/images/cfgpro_summary.png",
                        "plugins/cfgpro.so", "plugins/Programmer/flashtool", "udev/60-velmora-linkhelp.rules"})
    EXPECT_TRUE(fs::exists(folder / f)) << f;
  for (const char* f : {"bin/VEL2", "bin/velmora-update", "bin/flashtool", "bin/velmora-passwords",
                        "share/applications/velmora-vel2.desktop", "share/applications/velmora-update.desktop",
                        "share/applications/flashtool.desktop", "share/icons/hicolor/scalable/apps/velmora-vel2.svg",
                        "share/icons/hicolor/scalable/apps/velmora-update.svg",
                        "share/icons/hicolor/scalable/apps/flashtool.svg"})
    EXPECT_TRUE(fs::exists(prefix / f)) << f;
  // Fixtures and build tools are not the suite's.
  for (const char* f : {"velsim", "velflashsim", "tpftool", "qfwpack", "rspack", "ezcfgpack", "velmora-http-fixture"})
    EXPECT_FALSE(fs::exists(folder / f)) << f;

  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  options_.program = folder / "VEL2";
  // The About box of the installed suite: its product line and every file it
  // lists carry the build's version, and every shipped instrument its driver's.
  options_.steps = "menu:105; peek:1024; peek:1045; text:1049:Module Info; peek:1044; click:1";
  vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.report["result"], "ok") << describe(r);
  EXPECT_EQ(r.report["row_connection"].rfind("COM7 - " + pty.slavePath(), 0), 0u) << describe(r);
  EXPECT_TRUE(r.msAfterSpawn("modules_loaded").has_value()) << describe(r);
  const std::string version = VELMORA_VERSION_TEXT;
  EXPECT_EQ(r.report["read_1024"], "Velmora Studio II V" + version + " Build" VELMORA_BUILD_TEXT) << describe(r);
  EXPECT_EQ(r.report["read_1044"], "VEL2|" + version + " / libcorehelp.so|" + version + " / liblinkhelp.so|" + version)
      << describe(r);
  const std::string instruments = r.report["read_1045"];
  EXPECT_EQ(instruments.find("????"), std::string::npos) << instruments;
  EXPECT_NE(instruments.find("|Simulated gamma instrument(GR-2)|" + version + ",  1"), std::string::npos) << instruments;
  EXPECT_NE(instruments.find("|Simulated instrument(SIM-1)|" + version + ",  2"), std::string::npos) << instruments;

  // The user's first start recorded the installation's products, so Check
  // for Updates finds the installed update program before it ever ran.
  velmora::RegistryStore store(options_.dataFolder / "registry.ini");
  const std::string updateKey = std::string("Software\\Norvale Ltd Inc\\Products\\") +
                                "7E7B9783-99FB-4718-8524-987B7912EAF4";
  EXPECT_EQ(store.getString(updateKey, "ExePath"), (folder / "velmora-update").string());
  EXPECT_EQ(store.getString(updateKey, "Version"), version);
}

// What a run leaves holds secrets and is the user's alone: the saved
// project, the dump and the local database are 0600; the working project
// lies in a 0700 folder of the run's that is gone once the run ends, and a
// killed run's folder is removed at the next start.
TEST_F(Vel2Process, ItsFilesAreTheUsersAloneAndNoWorkingFolderOutlivesARun) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  // The run's temporary folder is its data folder.
  const fs::path stale = options_.dataFolder / ("velmora-" + std::to_string(gone) + "-Kil1ed");
  fs::create_directories(stale);
  std::ofstream(stale / "6F9619FF-8B86-D011-B42D-00C04FC964FF.vel") << "a killed run's working project";

  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  options_.steps = "save:vel2_private; idle";
  options_.artifacts = work_ / "artifacts";
  vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(r.report["result"], "ok") << describe(r);

  auto modeOf = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  };
  const fs::path saved = r.report["saved_vel2_private"];
  ASSERT_FALSE(saved.empty()) << describe(r);
  EXPECT_EQ(modeOf(saved), 0600) << saved;
  const fs::path suite = velmora::suiteDataFolder(options_.dataFolder);
  EXPECT_EQ(modeOf(suite / "dump.txt"), 0600);
  if (fs::exists(suite / "VEL2.data")) EXPECT_EQ(modeOf(suite / "VEL2.data"), 0600);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(options_.dataFolder))
    if (e.path().filename().string().rfind("velmora-", 0) == 0) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

// An installed suite keeps one password file for the machine, root's, in
// <prefix>/var/lib/velmora-studio: created by velmora-passwords run as
// root, readable by every user, and out of reach of every other account.
// VEL2 run by a user without rights logs in against that file only (a
// password file of the user's own is not looked at) and says, for Change
// Password, who can change it and how.
TEST_F(Vel2Process, InstalledSuiteKeepsOnePasswordFileForTheMachine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the file is made root's and tried from another account";
  // The account cannot enter the build tree: the suite, the driver's
  // plug-in and the account's own folder lie where it can.
  vel2run::AccountFolder shared("vel2-installed");
  ASSERT_EQ(shared.Install(VELMORA_CMAKE_COMMAND, VELMORA_BUILD_DIR, "prefix"), "");
  ASSERT_EQ(shared.CopyFolder(VEL2_QT_PLUGIN_DIR, "qtplugins"), "");
  const fs::path prefix = shared.path() / "prefix";
  const fs::path program = prefix / "lib" / "velmora-studio";
  const std::string tool = (program / "velmora-passwords").string();
  const fs::path machine = prefix / "var" / "lib" / "velmora-studio" / "VEL2.bin";
  const fs::path home = shared.path() / "home";  // the account's own HOME and data folder
  ASSERT_EQ(shared.GiveTo("home", kNobody), "");
  const std::vector<std::pair<std::string, std::string>> userEnv = {{"VELMORA_DATA_DIR", home.string()},
                                                                     {"HOME", home.string()}};
  std::string out;
  ASSERT_EQ(runCaptured({tool, "--path"}, "", out, userEnv), 0);
  EXPECT_EQ(out, machine.string() + "\n");
  ASSERT_EQ(runCaptured(asNobody({tool, "--path"}), "", out, userEnv), 0);
  EXPECT_EQ(out, machine.string() + "\n") << "every account finds the same file";

  // Another account cannot make it, and is told what to run as root.
  EXPECT_EQ(runCaptured(asNobody({tool}), "Adm1n!forged\nMan4ger!forged\n", out, userEnv), 1);
  EXPECT_NE(out.find(machine.string()), std::string::npos) << out;
  EXPECT_NE(out.find("run as root:\n  sudo " + tool), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(machine));

  ASSERT_EQ(runProgram({tool}, "Adm1n!first\nMan4ger!pw\n", {{"VELMORA_DATA_DIR", (work_ / "rootdata").string()}}), 0);
  struct stat st {};
  ASSERT_EQ(::stat(machine.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(machine.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  const std::string bytes = readFile(machine);

  // Not reset, replaced or removed from the account.
  EXPECT_EQ(runCaptured(asNobody({tool, "--administrator"}), "Adm1n!first\nAdm1n!taken\n", out, userEnv), 1);
  EXPECT_NE(out.find(machine.string()), std::string::npos) << out;
  EXPECT_NE(out.find("sudo " + tool + " --administrator"), std::string::npos) << out;
  std::ofstream(home / "forged.bin") << std::string(7712, 'x');
  EXPECT_NE(runProgram(asNobody({"/bin/cp", (home / "forged.bin").string(), machine.string()}), ""), 0);
  EXPECT_NE(runProgram(asNobody({"/bin/rm", "-f", machine.string()}), ""), 0);
  EXPECT_NE(runProgram(asNobody({"/bin/mv", (home / "forged.bin").string(), machine.string()}), ""), 0);
  EXPECT_EQ(readFile(machine), bytes);

  // The account's own password file, with an Administrator password it
  // chose, is not what the installed VEL2 checks.
  ASSERT_EQ(vel2run::WriteLoginPassword(home, 255, "Forged!pass1"), "");
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0666), 0);
  RunInstalledAsNobody(options_, program, home, shared.path() / "qtplugins");
  struct Case {
    const char* password;
    bool loggedIn;
  } cases[] = {{"Forged!pass1", false}, {"Adm1n!first", true}};
  for (const auto& c : cases) {
    options_.steps = c.loggedIn ? "login:administrator; menu:32784; answer:OK" : "login:administrator";
    options_.password = c.password;
    vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()));
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_FALSE(r.timedOut) << describe(r);
    if (!c.loggedIn) {
      EXPECT_EQ(r.report["error"], "unexpected message: Password error.") << describe(r);
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.report["result"], "ok") << describe(r);
    EXPECT_EQ(r.report["login_user_type"], "3") << describe(r);
    struct stat written {};
    ASSERT_EQ(::stat(options_.report.c_str(), &written), 0);
    EXPECT_EQ(written.st_uid, kNobody) << "the program ran as the account";
    EXPECT_EQ(r.report["message_0"], "The password file " + machine.string() +
                                         " can be changed only by the machine's administrator. As root, run: " +
                                         tool + " --administrator (or --data-manager)")
        << describe(r);
  }
  EXPECT_EQ(readFile(machine), bytes);
}

// A build-tree run keeps the user's own file; setting a password again
// there asks first for the current one (that level's, or the
// Administrator's), unless root runs it.
TEST_F(Vel2Process, SettingAPasswordAgainAsksForTheCurrentOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the program is run as an account other than root";
  // The program as built (no installation beside it), copied where the
  // account can run it, and the account's own folder.
  vel2run::AccountFolder shared("vel2-passwords");
  ASSERT_EQ(shared.CopyProgram(VELMORA_PASSWORDS_PROGRAM, "bin"), "");
  const fs::path home = shared.path() / "home";
  ASSERT_EQ(shared.GiveTo("home", kNobody), "");
  std::vector<std::pair<std::string, std::string>> env = shared.Environment();
  env.insert(env.end(), {{"VELMORA_DATA_DIR", home.string()}, {"HOME", home.string()}});
  const std::string tool = (shared.path() / "bin" / fs::path(VELMORA_PASSWORDS_PROGRAM).filename()).string();
  std::string out;
  ASSERT_EQ(runCaptured(asNobody({tool}), "Adm1n!first\nMan4ger!pw\n", out, env), 0) << out;
  const fs::path file = velmora::suiteDataFolder(home) / "VEL2.bin";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  struct Case {
    const char* option;
    const char* current;
    const char* next;
    int exitCode;
  } cases[] = {
      {"--data-manager", "Wrong!pass1", "Man4ger!new", 1},  // refused: nothing changes
      {"--data-manager", "Adm1n!first", "Man4ger!two", 0},  // the Administrator's serves
      {"--administrator", "Man4ger!two", "Adm1n!two", 1},   // a Data Manager's does not
      {"--administrator", "Adm1n!first", "Adm1n!two", 0},
  };
  hostcore::SecuritySettings security;
  hostcore::CAesUtil aes(security);
  hostcore::PasswordFile passwords(file, security.passwordFilePassPhrase, aes);
  for (const auto& c : cases) {
    const std::string before = readFile(file);
    EXPECT_EQ(runCaptured(asNobody({tool, c.option}), std::string(c.current) + "\n" + c.next + "\n", out, env),
              c.exitCode)
        << c.option << " " << c.current << "\n" << out;
    const uint32_t level = std::string(c.option) == "--administrator" ? 255 : 13;
    if (c.exitCode == 0)
      EXPECT_EQ(passwords.CheckUserPassword(level, c.next, 30), 0) << c.option;
    else
      EXPECT_EQ(readFile(file), before) << c.option;
  }
  // Root is not asked.
  EXPECT_EQ(runProgram({tool, "--data-manager"}, "Man4ger!root\n", env), 0);
  EXPECT_EQ(passwords.CheckUserPassword(13, "Man4ger!root", 30), 0);
}

// A key under which the Administrator slot of a real machine file reads as
// a one-character text: the slot starts at byte 7650 of the table, so its
// first two bytes are bytes 2 and 3 of the table's block 478. AES-128 over
// the pass phrase laid on 16 filler bytes ('*'), each try one block. Empty
// when none is found within the tries.
std::pair<std::string, std::string> SearchShortTextKey(const std::string& image) {
  constexpr size_t kBlock = 478;
  const auto* body = reinterpret_cast<const unsigned char*>(image.data()) + 32;
  const unsigned char* previous = body + 16 * (kBlock - 1);
  const unsigned char* block = body + 16 * kBlock;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  for (uint32_t n = 0; n < 2000000; ++n) {
    char phrase[17];
    std::snprintf(phrase, sizeof phrase, "k%x", n);
    unsigned char key[16];
    std::memset(key, '*', sizeof key);
    std::memcpy(key, phrase, std::strlen(phrase));
    unsigned char plain[32];
    int len = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 || EVP_DecryptUpdate(ctx.get(), plain, &len, block, 16) != 1)
      return {};
    const unsigned char first = plain[2] ^ previous[2], second = plain[3] ^ previous[3];
    if (std::isalnum(first) && second == 0) return {phrase, std::string(1, char(first))};
  }
  return {};
}

// The attack on the installed levels, from an account without rights: it
// reads the machine's file (0644), searches a pass phrase under which the
// Administrator slot would read as a short text, puts it in its own
// config.ini and logs in with that text. The installation's key (here root's
// own choice in the install file) is not the account's to choose, and the
// machine file holds only hashes, so the login fails; the right password
// still logs in with the forged setting in place.
// A machine file with text slots is damaged, and an install file whose state
// folder is relative, missing or open to others is an error the user is
// shown, never a fall back to the account's own file.
TEST_F(Vel2Process, InstalledLevelsHoldAgainstTheAccountsKeyAndBrokenFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the file is made root's and tried from another account";
  // The account cannot enter the build tree: the suite, the driver's
  // plug-in and the account's own folder lie where it can.
  vel2run::AccountFolder shared("velmora-pw");
  ASSERT_EQ(shared.Install(VELMORA_CMAKE_COMMAND, VELMORA_BUILD_DIR, "prefix"), "");
  ASSERT_EQ(shared.CopyFolder(VEL2_QT_PLUGIN_DIR, "qtplugins"), "");
  const fs::path root = shared.path() / "prefix";
  const fs::path program = root / "lib" / "velmora-studio";
  const std::string tool = (program / "velmora-passwords").string();
  const fs::path state = root / "var" / "lib" / "velmora-studio";
  const fs::path machine = state / "VEL2.bin";
  // Root's own pass phrase for the machine's file, chosen at install time in
  // the install file beside the programs.
  const fs::path installFile = program / "velmora-install.ini";
  const std::string rootKey = "[security]\r\nPasswordFilePassPhrase=R00t-chosen\r\n";
  {
    const std::string installed = readFile(installFile);
    ASSERT_NE(installed.find("StateFolder=" + state.string()), std::string::npos) << installed;
    std::ofstream(installFile, std::ios::binary | std::ios::app) << rootKey;
  }
  ASSERT_EQ(runProgram({tool}, "Adm1n!first\nMan4ger!pw\n", {{"VELMORA_DATA_DIR", (root / "rootdata").string()}}),
            0);
  const std::string bytes = readFile(machine);
  ASSERT_EQ(bytes.size(), hostcore::kPasswordFileSize);
  {
    hostcore::CAesUtil aes;
    hostcore::PasswordFile underRootKey(machine, "R00t-chosen", aes), underDefault(machine, "plamvorith", aes);
    underRootKey.setMachineFile();
    underDefault.setMachineFile();
    EXPECT_EQ(underRootKey.CheckUserPassword(hostcore::USER_LEVEL_ADMINISTRATOR, "Adm1n!first", 30), 0);
    EXPECT_EQ(underDefault.CheckUserPassword(hostcore::USER_LEVEL_ADMINISTRATOR, "Adm1n!first", 30),
              hostcore::PASSWORD_ERR_FILE);
  }

  const auto [phrase, text] = SearchShortTextKey(bytes);
  ASSERT_FALSE(phrase.empty()) << "no key found";
  {
    // Read as an earlier per-user file is, the slot is that text: the hole.
    hostcore::CAesUtil aes;
    hostcore::PasswordFile asText(machine, phrase, aes);
    ASSERT_EQ(asText.CheckUserPassword(hostcore::USER_LEVEL_ADMINISTRATOR, text, 30), 0) << phrase;
  }

  const fs::path home = root / "home";
  ASSERT_EQ(shared.GiveTo("prefix/home", kNobody), "");
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0666), 0);
  RunInstalledAsNobody(options_, program, home, shared.path() / "qtplugins");
  const std::string forged = config(pty.slavePath()) + "[security]\r\nPasswordFilePassPhrase=" + phrase + "\r\n";
  auto login = [&](const std::string& password, const std::string& settings) {
    options_.steps = "login:administrator";
    options_.password = password;
    return vel2run::RunWithDriver(options_, settings);
  };
  {
    vel2run::RunResult r = login(text, forged);
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_FALSE(r.timedOut) << describe(r);
    EXPECT_EQ(r.report["error"], "unexpected message: Password error.") << describe(r);
    EXPECT_FALSE(r.msAfterSpawn("login_accepted").has_value()) << describe(r);
  }
  {
    vel2run::RunResult r = login("Adm1n!first", forged);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.report["result"], "ok") << describe(r);
    EXPECT_EQ(r.report["login_user_type"], "3") << describe(r);
    EXPECT_TRUE(r.msAfterSpawn("login_accepted").has_value()) << describe(r);
  }
  // velmora-passwords of the installation keeps the installation's key,
  // whatever the settings of the account that runs it (root's here).
  {
    const fs::path rootData = root / "rootdata";
    const fs::path rootSettings = velmora::suiteDataFolder(rootData) / "config.ini";
    fs::create_directories(rootSettings.parent_path());
    std::ofstream(rootSettings, std::ios::binary) << "[security]\r\nPasswordFilePassPhrase=" << phrase << "\r\n";
    ASSERT_EQ(runProgram({tool, "--administrator"}, "Adm1n!second\n", {{"VELMORA_DATA_DIR", rootData.string()}}), 0);
    hostcore::CAesUtil aes;
    hostcore::PasswordFile installed(machine, "R00t-chosen", aes);
    installed.setMachineFile();
    EXPECT_EQ(installed.CheckUserPassword(hostcore::USER_LEVEL_ADMINISTRATOR, "Adm1n!second", 30), 0);
    EXPECT_EQ(installed.CheckUserPassword(hostcore::USER_LEVEL_DATA_MANAGER, "Man4ger!pw", 30), 0);
    fs::remove(rootSettings);
    std::ofstream(machine, std::ios::binary | std::ios::trunc) << bytes;
  }

  // A machine file of text slots (a valid digest, the installation's key):
  // damaged, so its text logs nobody in.
  {
    hostcore::CAesUtil aes;
    hostcore::PasswordFile legacy(machine, "R00t-chosen", aes);
    std::string table(hostcore::kPasswordTableSize, '\0');
    table.replace(30 * 255, 2, std::string("x\0", 2));
    table.replace(30 * 1, 3, "P:3");
    std::ofstream(machine, std::ios::binary | std::ios::trunc) << legacy.BuildImage(table);
    vel2run::RunResult r = login("x", config(pty.slavePath()));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.report["error"], "unexpected message: Files have been damaged. Please reinstall this program.")
        << describe(r);
    EXPECT_FALSE(r.msAfterSpawn("login_accepted").has_value()) << describe(r);
    std::ofstream(machine, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Broken install files. The account's own password file holds an
  // Administrator password it chose, and a folder anyone can write holds a
  // file anyone could have put there: falling back to either would log in.
  ASSERT_EQ(vel2run::WriteLoginPassword(home, 255, "Forged!pass1"), "");
  const fs::path open = root / "open-state";
  fs::create_directories(open);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  std::ofstream(open / "VEL2.bin", std::ios::binary) << bytes;
  struct Case {
    const char* what;
    std::string folder;
    const char* problem;
    const char* password;  // what a fall back would take; empty: VEL2 not run
  } cases[] = {
      {"relative", "var/lib/velmora-studio", "which is not an absolute path", "Forged!pass1"},
      {"missing", (root / "no-such").string(), "does not exist", "Forged!pass1"},
      {"open to others", open.string(), "can be written by an account other than root", "Adm1n!first"},
      {"not a folder", machine.string(), "is not a folder", ""},
  };
  const std::vector<std::pair<std::string, std::string>> userEnv = {{"VELMORA_DATA_DIR", home.string()},
                                                                     {"HOME", home.string()}};
  std::string out;
  for (const auto& c : cases) {
    std::ofstream(installFile, std::ios::binary | std::ios::trunc)
        << "[install]\r\nStateFolder=" << c.folder << "\r\n" << rootKey;
    // A missing folder is what root's first run of velmora-passwords makes;
    // any other account is sent to root.
    const bool missing = std::string(c.what) == "missing";
    EXPECT_EQ(runCaptured(asNobody({tool, "--path"}), "", out, userEnv), missing ? 0 : 1) << c.what << "\n" << out;
    if (!missing) EXPECT_NE(out.find("the installation is broken: "), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(runCaptured(asNobody({tool, "--administrator"}), "Forged!pass1\nAdm1n!taken\n", out, userEnv), 1)
        << c.what << "\n" << out;
    if (!*c.password) continue;
    vel2run::RunResult r = login(c.password, config(pty.slavePath()));
    ASSERT_TRUE(r.started) << r.error;
    const std::string error = r.report["error"];
    EXPECT_EQ(error.rfind("unexpected message: The installation is broken: ", 0), 0u) << c.what << "\n" << describe(r);
    EXPECT_NE(error.find(c.problem), std::string::npos) << c.what << "\n" << describe(r);
    EXPECT_FALSE(r.msAfterSpawn("login_accepted").has_value()) << c.what << "\n" << describe(r);
  }
  EXPECT_EQ(readFile(machine), bytes);
}

}  // namespace

// Language index 1: the login, the detection, the main window and each of
// its dialogs show the Simplified Chinese texts of the shipped language
// file, every label, button and heading wide enough for its text; pictures
// of each in the artifacts folder.
TEST_F(Vel2Process, InSimplifiedChineseEveryHostWindowShowsItsChineseTexts) {
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  options_.artifacts = fs::path(bin ? bin : VEL2_E2E_WORK_DIR).parent_path() / "artifacts";
  options_.screenshot = options_.artifacts / "vel2_schinese_main.png";
  options_.dialogShots = "vel2_schinese";
  // Setup, About, the fleet service and the proxy server, each looked at and
  // left with Cancel or OK.
  options_.steps =
      "fit:main; menu:32777; fit:setup; shot:vel2_schinese_setup; click:2; idle;"
      "menu:105; fit:about; shot:vel2_schinese_about; click:1; idle;"
      "menu:32793; fit:fleet; shot:vel2_schinese_fleet; click:2; idle;"
      "menu:32792; fit:proxy; shot:vel2_schinese_proxy; click:2; idle";

  vel2run::RunResult r =
      vel2run::RunWithDriver(options_, config(pty.slavePath()) + vel2run::kSimplifiedChinese);
  ASSERT_TRUE(r.started) << r.error;
  ASSERT_FALSE(r.timedOut) << describe(r);
  ASSERT_EQ(r.report["result"], "ok") << describe(r);
  const fs::path lang = fs::path(VEL2_PROGRAM).parent_path() / "VEL2_LANG.ini";
  for (const char* window : {"login", "detect", "main", "setup", "about", "fleet", "proxy"})
    EXPECT_EQ(vel2run::ChineseWindowProblems(r, window, {lang}), "") << describe(r);
  // A few texts by hand: the menu, the tree and the detection columns.
  EXPECT_NE(r.report["texts_main"].find("文件(F)"), std::string::npos) << r.report["texts_main"];
  EXPECT_NE(r.report["texts_main"].find("自动检测(A)"), std::string::npos) << r.report["texts_main"];
  EXPECT_NE(r.report["texts_detect"].find("序列号"), std::string::npos) << r.report["texts_detect"];
  EXPECT_NE(r.report["texts_login"].find("选择用户类型"), std::string::npos) << r.report["texts_login"];
  // The closing question, in Chinese as well, and Qt's buttons with it.
  EXPECT_EQ(r.report["message_0"], "内容已更改。是否保存？") << describe(r);
  EXPECT_NE(r.report["message_0_buttons"].find("否"), std::string::npos) << describe(r);
  EXPECT_EQ(r.report["message_0_buttons"].find("No"), std::string::npos) << describe(r);
  for (const char* shot : {"vel2_schinese_login", "vel2_schinese_detect", "vel2_schinese_setup",
                           "vel2_schinese_about", "vel2_schinese_fleet", "vel2_schinese_proxy", "vel2_schinese_main"}) {
    const std::string png = readFile(options_.artifacts / (std::string(shot) + ".png"));
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << shot;
  }
}

// Language index 1, the host's other windows: Change Password (as the
// Administrator), About's second tab, the wait dialog of a save, and in a
// second run the detect-on-open dialog of the saved project, each in
// Simplified Chinese with every text wide enough for its widget.
TEST_F(Vel2Process, InSimplifiedChineseTheOtherHostWindowsShowTheirChineseTexts) {
  auto node = std::make_shared<velsim::Node>();
  velsim::PtyTransport pty(node);
  ASSERT_TRUE(pty.ok());
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  options_.artifacts = fs::path(bin ? bin : VEL2_E2E_WORK_DIR).parent_path() / "artifacts";
  ASSERT_EQ(vel2run::WriteLoginPassword(options_.dataFolder, 255, "Adm1n!zh-CN"), "");
  options_.password = "Adm1n!zh-CN";
  const fs::path lang = fs::path(VEL2_PROGRAM).parent_path() / "VEL2_LANG.ini";
  // One run of the steps; each window it measured in Chinese, each picture
  // it reported a PNG.
  auto runInChinese = [&](const std::string& steps, std::initializer_list<const char*> windows,
                          std::initializer_list<const char*> shots) {
    options_.steps = steps;
    vel2run::RunResult r = vel2run::RunWithDriver(options_, config(pty.slavePath()) + vel2run::kSimplifiedChinese);
    EXPECT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut) << describe(r);
    EXPECT_EQ(r.report["result"], "ok") << describe(r);
    for (const char* window : windows) EXPECT_EQ(vel2run::ChineseWindowProblems(r, window, {lang}), "") << describe(r);
    for (const char* shot : shots)
      EXPECT_EQ(readFile(r.report["shot_" + std::string(shot)]).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8))
          << shot;
    return r;
  };
  const vel2run::RunResult first = runInChinese(
      "login:administrator; menu:32784; fit:password; shot:vel2_schinese_password; click:2; idle;"
      "menu:105; text:1049:模块信息; fit:about_modules; shot:vel2_schinese_about_modules; click:1; idle;"
      "watch:vel2_schinese_wait:1040; save:vel2_schinese_project; idle",
      {"password", "about_modules", "vel2_schinese_wait"},
      {"vel2_schinese_password", "vel2_schinese_about_modules", "vel2_schinese_wait"});
  ASSERT_FALSE(HasFailure());
  const vel2run::RunResult second = runInChinese(
      "login:administrator; open:vel2_schinese_project; fit:detectonopen:1054; shot:vel2_schinese_detectonopen;"
      "click:1054; idle",
      {"detectonopen"}, {"vel2_schinese_detectonopen"});
  // A few by hand: a title, the second tab's columns, the wait text, a group.
  EXPECT_EQ(vel2run::TextsNotShown(first, {{"password", "修改密码"},
                                           {"about_modules", "模块名称"},
                                           {"vel2_schinese_wait", "请稍候..."}}),
            "");
  EXPECT_EQ(vel2run::TextsNotShown(second, {{"detectonopen", "文件中的设备信息"}, {"detectonopen", "序列号"}}), "");
}
