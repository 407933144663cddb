// The real VEL2 against the velsim program as a user starts it from the
// guide ("velsim --pty --config-instrument" and the like, its pty mapped as
// COM7): a separate process with its own defaults and its own clock, so the
// radio module comes on when it does for a user. What the simulator kept is
// read back from its exit dump (--exit-dump), never from an object of the
// test's. Each run does several things, to keep the CI time down.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "datalog_sim/event_blocks.h"
#include "fixture.h"
#include "hostcore/password_file.h"
#include "piped_program.h"
#include "platform/ini_file.h"
#include "test_support.h"
#include "ui_driver/login_file.h"
#include "ui_driver/module_run.h"

namespace fs = std::filesystem;
using Dump = std::map<std::string, std::string>;

namespace {

// The velsim program on a pipe pair: its first output line is the pty it
// serves; closing its input ends it, and with --exit-dump it then prints
// what it kept, one "key=value" a line, up to "end".
class VelsimProcess {
public:
  explicit VelsimProcess(std::vector<std::string> args) : program_(VELSIM_PROGRAM, std::move(args)) {}

  const std::string& pty() const { return program_.FirstLine(); }
  // Whether it ended by itself with exit code 0 once its input closed
  // (its sanitizers found nothing); known after Finish.
  bool EndedCleanly() const { return program_.EndedCleanly(); }

  // Ends the program and returns its dump; empty when it printed none.
  Dump Finish() {
    Dump dump;
    for (const std::string& line : program_.Finish()) {
      const size_t eq = line.find('=');
      if (eq != std::string::npos) dump[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return dump;
  }

private:
  velmora::testsupport::PipedProgram program_;
};

// What a fresh simulator of these arguments keeps before anyone talked to it.
Dump FreshDump(const std::vector<std::string>& args) {
  VelsimProcess sim(args);
  return sim.Finish();
}

int Number(const Dump& d, const std::string& key) {
  const auto it = d.find(key);
  return it == d.end() ? 0 : std::stoi(it->second);
}

std::string Value(const Dump& d, const std::string& key) {
  const auto it = d.find(key);
  return it == d.end() ? std::string() : it->second;
}

std::vector<std::string> Split(const std::string& text, const std::string& by) {
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t at = text.find(by); at != std::string::npos; at = text.find(by, from)) {
    out.push_back(text.substr(from, at - from));
    from = at + by.size();
  }
  out.push_back(text.substr(from));
  return out;
}

// A program folder with the shipped module table, the simulated family's
// driver package and the given modules.
vel2run::ModuleRun Prepare(const std::string& name, std::vector<fs::path> modules,
                           std::vector<fs::path> beside = {}) {
  const fs::path bin = VELMORA_BIN;
  vel2run::ProgramFolderContents contents;
  contents.builtProgram = VEL2_PROGRAM;
  contents.generalTpf = bin / "general.tpf";
  contents.modules = std::move(modules);
  contents.besideProgram = std::move(beside);
  contents.besideProgram.push_back("Additional/05030000.tpf");
  return vel2run::PrepareModuleRun(VELSIM_RUNS_WORK_DIR, name, contents);
}

const std::string kPassword = "Adm1n-velsim";

vel2run::ModuleRunOutcome RunVel2(const vel2run::ModuleRun& run, const VelsimProcess& sim, const std::string& steps,
                              const std::string& shot, bool administrator = true) {
  vel2run::ModuleRunOutcome out;
  if (administrator) {
    out.result.error = vel2run::WriteLoginPassword(run.work / "data", hostcore::USER_LEVEL_ADMINISTRATOR, kPassword);
    if (!out.result.error.empty()) return out;
  }
  return vel2run::RunModule(run, {.steps = (administrator ? "login:administrator; " : "") + steps + "; shot:" + shot,
                                  .shotName = shot,
                                  .serialPort = sim.pty(),
                                  .qtPluginPath = VEL2_QT_PLUGIN_DIR,
                                  .fleetSavingOff = true,
                                  .password = administrator ? kPassword : std::string()});
}

// `velsim --pty --config-instrument`: detected on COM7; its calibration
// references shown as the instrument keeps them; a fresh read uploaded
// unchanged (the radio module comes on seconds after it is switched on, as
// in an instrument) ends without a word and leaves every item as it was;
// a sensor's serial changed and uploaded restarts the instrument, which
// takes the serial; the user tool applies a shipped package; the firmware
// module starts the programmer (a stand-in here) on the instrument's port
// with the address words the instrument answered.
TEST(ShippedVelsimInVel2, TheConfigurationInstrumentUploadsRestartsAndTakesAPackage) {
  const std::vector<std::string> args = {"--pty", "--config-instrument", "--exit-dump"};
  const Dump before = FreshDump(args);
  ASSERT_FALSE(before.empty()) << "velsim printed no dump";
  const vel2run::ModuleRun run = Prepare("config", {CFGPRO_MODULE, USERTOOL_MODULE, FWLOAD_MODULE},
                                         {"cfgpro_LANG.ini", "plugins/usercfg/beep_on_alarm.ezcfg", "programmer.tpf"});
  ASSERT_EQ(run.error, "");
  fs::create_directories(run.program / "plugins" / "Programmer");
  fs::copy_file(FLASHTOOL_STANDIN, run.program / "plugins" / "Programmer" / "flashtool");
  VelsimProcess sim(args);
  ASSERT_FALSE(sim.pty().empty());
  auto out = RunVel2(run, sim,
                 "module:Setup; idle; idle; page:Calibration references; idle; read:46103;"
                 "click:11403; answer:Yes; idle;"
                 "page:Sensors; idle; cell:20001:0:2:TNB20000F6; idle; click:11403; answer:Yes; answer:Yes; idle;"
                 "module:User Config; idle; row:14201:0; click:14105; idle; click:14102; idle; idle;"
                 "module:Firmware; idle; click:1100; idle",
                 "velsim_config");
  const Dump after = sim.Finish();
  EXPECT_TRUE(sim.EndedCleanly());
  ASSERT_EQ(out.Problems(), "") << out.why;
  auto& report = out.result.report;
  EXPECT_EQ(report["row_connection"].substr(0, 4), "COM7") << out.why;
  EXPECT_EQ(report["row_instrument"], "Simulated instrument (SIM)") << out.why;
  EXPECT_NE(report["module_captions"].find("Setup"), std::string::npos) << out.why;
  const std::string programmerArgs = velmora::testsupport::readFile(run.program / "plugins" / "Programmer" / "flashtool.args");
  EXPECT_EQ(programmerArgs.substr(0, programmerArgs.find("#fds")), "-h\n1\n-u\n5\n-r\n1\n-c\n7\n") << programmerArgs;

  // The second sensor's eight references, each as the instrument keeps
  // it: its calibration and measurement gas (kind 0's gases 15, 130, 206
  // by position, kind 3's gas 145 for the last two), the date (none on the
  // last), resolution and unit, factor, the alarms in tenths, the high span
  // on the even ones.
  const std::vector<std::string> rows = Split(report["read_46103"], " / ");
  ASSERT_EQ(rows.size(), 8u) << report["read_46103"];
  const char* const kind0[] = {"Gas 15 ()", "Gas 130 ()", "Gas 206 ()"};
  for (size_t r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    const std::vector<std::string> cells = Split(rows[r], "|");
    ASSERT_EQ(cells.size(), 13u) << rows[r];
    EXPECT_EQ(cells[0], r >= 6 ? "Gas 145 ()" : kind0[r % 3]);
    EXPECT_EQ(cells[1], kind0[(r + 1) % 3]);
    if (r == 7) EXPECT_EQ(cells[2], "N/A");
    else EXPECT_NE(cells[2].find(std::to_string(r + 1)), std::string::npos) << cells[2];
    EXPECT_EQ(cells[3], r % 2 ? "0.1 ppb" : "0.1 ppm");
    char cf[16];
    std::snprintf(cf, sizeof cf, "%.2f", 1.0 + 0.25 * static_cast<double>(r));
    EXPECT_EQ(cells[4], cf);
    for (size_t k = 0; k < 7; ++k) {
      const int raw = static_cast<int>(100 * (k + 1) + 10 * r + 1);  // the sensor at position 1
      char v[16];
      std::snprintf(v, sizeof v, "%d.%d", raw / 10, raw % 10);
      EXPECT_EQ(cells[5 + k], v) << k;
    }
    if (r % 2) EXPECT_EQ(cells[12], "N/A");
    else EXPECT_EQ(cells[12], std::to_string(200 + r) + ".0");
  }

  // Two uploads: each asked once; the second asked to restart; nothing
  // failed, and no other box came up but the save question at closing.
  const std::vector<std::string> messages = vel2run::MessagesInOrder(report);
  ASSERT_GE(messages.size(), 3u) << out.why;
  EXPECT_NE(messages[0].find("upload all configuration"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("upload all configuration"), std::string::npos) << messages[1];
  EXPECT_NE(messages[2].find("restart instrument"), std::string::npos) << messages[2];
  for (size_t k = 3; k < messages.size(); ++k)
    EXPECT_NE(messages[k].find("Do you want to save?"), std::string::npos) << messages[k];

  // What the instrument kept: both uploads wrote; the one serial written
  // is the edited one (the unchanged upload wrote none), and no sensor
  // kind; the instrument restarted; the radio's
  // settings reached it; every item is as it was but the logged-sensor
  // map, the clock (set from the PC's) and the key beep the package
  // switched on.
  EXPECT_GE(Number(after, "writes.223c"), 2) << "both uploads wrote";
  EXPECT_EQ(Number(after, "writes.4246"), 1);
  EXPECT_EQ(Number(after, "writes.2230"), 0);
  EXPECT_GE(Number(after, "writes.2709"), 2) << "the radio's settings, once on";
  EXPECT_EQ(Value(after, "sensor.0.serial"), "TNB20000F6");
  EXPECT_EQ(Value(after, "sensor.1.serial"), Value(before, "sensor.1.serial"));
  EXPECT_GT(Number(after, "restarts"), 0);
  // The user tool's apply, last to talk to the instrument, leaves it in the
  // communication mode its link opened (its link never restores the
  // running mode).
  EXPECT_EQ(Value(after, "mode"), "8");
  EXPECT_EQ(Value(after, "lastwrite.2254"), "01") << "the package switched the beep on";
  EXPECT_EQ(Value(after, "item.2047"), "01");
  for (const auto& [key, value] : before) {
    if (key.rfind("item.", 0) != 0 || key == "item.203c" || key == "item.2052" || key == "item.2047") continue;
    EXPECT_EQ(Value(after, key), value) << key;
  }
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// `velsim --pty --first-gen 0x42`: the first-generation module's Set of
// the calibration time reaches the instrument.
TEST(ShippedVelsimInVel2, TheFirstGenerationInstrumentTakesASet) {
  const std::vector<std::string> args = {"--pty", "--first-gen", "0x42", "--exit-dump"};
  const Dump before = FreshDump(args);
  const vel2run::ModuleRun run = Prepare("firstgen", {CFGBASIC_MODULE});
  ASSERT_EQ(run.error, "");
  VelsimProcess sim(args);
  ASSERT_FALSE(sim.pty().empty());
  auto out = RunVel2(run, sim, "module:Setup; idle; read:13503; page:Calibration time; idle; read:5501; text:5501:4321;"
                           "click:11401; idle",
                 "velsim_firstgen");
  const Dump after = sim.Finish();
  EXPECT_TRUE(sim.EndedCleanly());
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  auto& report = out.result.report;
  // The page showed what the instrument held, big-endian.
  const std::string held = Value(before, "item.205d");
  ASSERT_EQ(held.size(), 4u) << held;
  EXPECT_EQ(report["read_5501"], std::to_string(std::stoi(held, nullptr, 16))) << out.why;
  EXPECT_EQ(Value(after, "item.205d"), "10e1") << out.why;
  EXPECT_EQ(Number(after, "writes.2252"), 1) << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// `velsim --pty --datalog plain`: Download All reads every event, and the
// summary names the instrument that answers, whose serial number the
// events carry.
TEST(ShippedVelsimInVel2, TheDatalogDownloadsAllOfTheInstrumentsOwnEvents) {
  const vel2run::ModuleRun run = Prepare("datalog", {LOGBOOK_MODULE});
  ASSERT_EQ(run.error, "");
  VelsimProcess sim({"--pty", "--datalog", "plain", "--exit-dump"});
  ASSERT_FALSE(sim.pty().empty());
  auto out = RunVel2(run, sim, "module:Datalog; idle; click:13405; idle; read:13500; row:13500:0; idle; click:13408; idle;"
                           "read:13503",
                 "velsim_datalog", false);
  const Dump after = sim.Finish();
  EXPECT_TRUE(sim.EndedCleanly());
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  auto& report = out.result.report;
  EXPECT_EQ(Split(report["read_13500"], " / ").size(), 5u) << report["read_13500"];
  const std::string summary = report["read_13503"];
  EXPECT_NE(summary.find(datalogsim::kSimulatorSerial), std::string::npos) << summary;
  EXPECT_EQ(summary.find("P3SIM"), std::string::npos) << summary;
  EXPECT_GE(Number(after, "seen.instrument.2080"), 1) << "the event list was read";
  EXPECT_GE(Number(after, "seen.instrument.2088"), 5) << "each event's blocks were read";
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// `velsim --pty --calibration-records 3`: the calibration report module's
// Download All reads the instrument's three records, one a day from
// 1 March 2024, and shows the first one's certificate.
TEST(ShippedVelsimInVel2, TheInstrumentsCalibrationRecordsDownload) {
  const vel2run::ModuleRun run = Prepare("records", {CALREPORT_MODULE});
  ASSERT_EQ(run.error, "");
  VelsimProcess sim({"--pty", "--calibration-records", "3", "--exit-dump"});
  ASSERT_FALSE(sim.pty().empty());
  auto out = RunVel2(run, sim, "module:Reports; idle; click:13405; idle; read:13500; row:13500:0; idle; click:13410; idle",
                     "velsim_records", false);
  const Dump after = sim.Finish();
  EXPECT_TRUE(sim.EndedCleanly());
  ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
  const std::string list = out.result.report["read_13500"];
  EXPECT_EQ(Split(list, " / ").size(), 3u) << list;
  for (const char* day : {"2024/03/01", "2024/03/02", "2024/03/03"}) EXPECT_NE(list.find(day), std::string::npos) << list;
  EXPECT_GE(Number(after, "seen.instrument.2089"), 3) << "every record's blocks were read";
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// `velsim --pty --station 1`: the calibration report module runs the
// remote test on the one occupied cradle (the test takes the station's own
// 20 s) and shows the result's certificate; the station was asked to test
// cradle 1 and was told the run was over.
TEST(ShippedVelsimInVel2, TheStationRunsARemoteTestAndItsReportShows) {
  const vel2run::ModuleRun run = Prepare("station", {CALREPORT_MODULE});
  ASSERT_EQ(run.error, "");
  VelsimProcess sim({"--pty", "--station", "1", "--exit-dump"});
  ASSERT_FALSE(sim.pty().empty());
  auto out = RunVel2(run, sim, "module:Reports; idle; click:13405; click:1; idle; row:13500:0; idle; read:13500;"
                           "click:13410; idle",
                 "velsim_station", false);
  const Dump after = sim.Finish();
  EXPECT_TRUE(sim.EndedCleanly());
  ASSERT_EQ(out.Problems(), "") << out.why;
  auto& report = out.result.report;
  EXPECT_NE(report["read_13500"].find("2024/03/06"), std::string::npos) << report["read_13500"];
  EXPECT_EQ(Value(after, "remote.start"), "01000000000000000000") << out.why;
  EXPECT_EQ(Value(after, "remote.ended"), "1") << out.why;
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

// `velsim --pty --family gaslib` (lumid, and gamma with --dose): each
// family's module downloads what the instrument holds and shows it.
TEST(ShippedVelsimInVel2, TheGasAndDoseFamiliesShowWhatTheyHold) {
  {
    SCOPED_TRACE("gas library");
    const vel2run::ModuleRun run = Prepare("gaslib", {GASLIB_MODULE});
    ASSERT_EQ(run.error, "");
    VelsimProcess sim({"--pty", "--family", "gaslib", "--exit-dump"});
    ASSERT_FALSE(sim.pty().empty());
    auto out = RunVel2(run, sim, "module:Gas; idle; click:2003; idle", "velsim_gaslib", false);
    const Dump after = sim.Finish();
    EXPECT_TRUE(sim.EndedCleanly());
    ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
    EXPECT_GT(Number(after, "gaslib.tableReads"), 0) << out.why;
    if (!HasFailure()) vel2run::RemoveModuleRun(run);
  }
  {
    SCOPED_TRACE("gas search");
    const vel2run::ModuleRun run = Prepare("lumid", {LUMIDGAS_MODULE});
    ASSERT_EQ(run.error, "");
    VelsimProcess sim({"--pty", "--family", "lumid", "--exit-dump"});
    ASSERT_FALSE(sim.pty().empty());
    auto out = RunVel2(run, sim, "module:Gas; idle; read:2004", "velsim_lumid", false);
    const Dump after = sim.Finish();
    EXPECT_TRUE(sim.EndedCleanly());
    ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
    // Each row: the gas's name and its factor, as the instrument keeps them.
    const std::vector<std::string> rows = Split(out.result.report["read_2004"], " / ");
    ASSERT_EQ(rows.size(), 10u) << out.result.report["read_2004"];
    for (size_t k = 0; k < rows.size(); ++k) {
      const std::vector<std::string> kept = Split(Value(after, "lumid.slot." + std::to_string(k)), "|");
      ASSERT_EQ(kept.size(), 2u);
      const int cf = std::stoi(kept[1]);
      char shown[32];
      std::snprintf(shown, sizeof shown, "%s|%d.%02d", kept[0].c_str(), cf / 100, cf % 100);
      EXPECT_EQ(rows[k].rfind(shown, 0), 0u) << rows[k];
    }
    if (!HasFailure()) vel2run::RemoveModuleRun(run);
  }
  {
    SCOPED_TRACE("dose");
    const vel2run::ModuleRun run = Prepare("gamma", {DOSECALC_MODULE});
    ASSERT_EQ(run.error, "");
    VelsimProcess sim({"--pty", "--family", "gamma", "--dose", "4321", "--exit-dump"});
    ASSERT_FALSE(sim.pty().empty());
    auto out = RunVel2(run, sim, "module:Equivalent Dose; idle; click:15101; idle; read:15201", "velsim_gamma", false);
    const Dump after = sim.Finish();
    EXPECT_TRUE(sim.EndedCleanly());
    ASSERT_EQ(out.ProblemsOnCom7(), "") << out.why;
    EXPECT_EQ(Value(after, "gamma.dose"), "4321");
    EXPECT_NE(out.result.report["read_15201"].find("4321"), std::string::npos) << out.result.report["read_15201"];
    EXPECT_GE(Number(after, "seen.instrument.6092"), 1);
    if (!HasFailure()) vel2run::RemoveModuleRun(run);
  }
}

// Waits, at most `limit`, until the process `pid` (not a child of this
// one) has ended: gone, or a zombie nobody reaped yet.
bool Ended(const std::string& pid, std::chrono::seconds limit) {
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return false;
  const fs::path stat = fs::path("/proc") / pid / "stat";
  for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    std::ifstream in(stat);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (!in.is_open() || close == std::string::npos || text.compare(close, 3, ") Z") == 0) return true;
  }
  return false;
}

// `velsim --pty --config-instrument --boot-loader`: the firmware module's
// "Run programmer" starts the real programmer (its own driver, loaded into
// it through the environment it inherits from VEL2, opens a signed package
// and starts the upgrade); the programmer takes the instrument into its
// boot loader and writes the image, which the instrument then runs. What
// the boot loader wrote is the package's image, and the instrument reports
// the version the image carries.
TEST(ShippedVelsimInVel2, TheFirmwareModulesProgrammerWritesASignedImage) {
  qfwtest::Workspace ws;
  const std::string mark = "FWVER=V8.00A";
  std::vector<uint8_t> version(mark.begin(), mark.end());
  version.push_back(0);
  const std::vector<uint8_t> body(512, 0x5A);
  // The entry names the protocol revision the instrument speaks (21).
  const fs::path package = fttest::MakePackage(
      ws, "velsim", {{0, {fttest::EntryIni("Simulated instrument", {{"FwVer", "V8.00A"}, {"DXB_Ver", "21"}}),
                          fttest::MakeHex({{0, body}, {0x600, version}})}}});
  ASSERT_TRUE(fs::exists(package));

  // The programmer as the installation lays it out: in the program folder,
  // with the package certificate beside it, started through the module's
  // plugins/Programmer link.
  const vel2run::ModuleRun run = Prepare("firmware", {FWLOAD_MODULE}, {"programmer.tpf", "flashtool"});
  ASSERT_EQ(run.error, "");
  fs::copy_file(ws.cert("A"), run.program / "package_cert.pem");
  fs::create_directories(run.program / "plugins" / "Programmer");
  fs::create_symlink("../../flashtool", run.program / "plugins" / "Programmer" / "flashtool");
  const fs::path programmerReport = run.work / "flashtool.txt";
  const fs::path artifacts = fs::path(VELMORA_BIN).parent_path() / "artifacts";
  const std::map<std::string, std::string> programmerDriver = {
      {"QT_QPA_GENERIC_PLUGINS", "velmora_ui_driver,velmora_flashtool_driver"},
      {"VELMORA_FLASHTOOL_DRIVER_PROGRAM", "flashtool"},
      {"VELMORA_FLASHTOOL_DRIVER_REPORT", programmerReport.string()},
      {"VELMORA_FLASHTOOL_DRIVER_PACKAGE", package.string()},
      {"VELMORA_FLASHTOOL_DRIVER_SHOT", (artifacts / "velsim_flashtool.png").string()},
      {"VELMORA_FLASHTOOL_DRIVER_TIMEOUT_MS", "120000"}};

  const std::vector<std::string> args = {"--pty", "--config-instrument", "--boot-loader", "--exit-dump"};
  VelsimProcess sim(args);
  ASSERT_FALSE(sim.pty().empty());
  ASSERT_EQ(vel2run::WriteLoginPassword(run.work / "data", hostcore::USER_LEVEL_ADMINISTRATOR, kPassword), "");
  auto out = vel2run::RunModule(
      run, {.steps = "login:administrator; module:Firmware; idle; click:1100; await:" + programmerReport.string() +
                     "; idle; shot:velsim_firmware",
            .shotName = "velsim_firmware",
            .serialPort = sim.pty(),
            .qtPluginPath = VEL2_QT_PLUGIN_DIR,
            .fleetSavingOff = true,
            .password = kPassword,
            .environment = programmerDriver});
  auto programmer = vel2run::ReadReport(programmerReport);
  // The programmer closes its dialog once it reported; its sanitizers'
  // last words go to VEL2's standard error, read once it is gone.
  EXPECT_TRUE(Ended(programmer["pid"], std::chrono::seconds(60))) << programmer["pid"];
  const Dump after = sim.Finish();
  EXPECT_TRUE(sim.EndedCleanly());
  ASSERT_EQ(out.Problems(), "") << out.why;
  EXPECT_EQ(out.result.report["row_connection"].substr(0, 4), "COM7") << out.why;
  const std::string stderrText = velmora::testsupport::readFile(run.work / "data" / "vel2.stderr");
  for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer: detected", "runtime error:"})
    EXPECT_EQ(stderrText.find(report), std::string::npos) << stderrText;

  EXPECT_EQ(programmer["result"], "done") << "stage " << programmer["stage"] << ": " << programmer["reason"];
  EXPECT_EQ(programmer["entry"], "Simulated instrument");
  EXPECT_EQ(programmer["port"], "COM7 - " + sim.pty());
  EXPECT_EQ(programmer["caption"], "INFORMATION");
  EXPECT_EQ(programmer["text"], "Upgrade Firmware Result||Simulated instrument\tSucceeded|") << programmer["log"];
  // The module's command line reached it: the port and the unit's address.
  const auto settings = velmora::IniFile::load(run.work / "data" / "flashtool" / "config.ini");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->getString("Basic Information", "COM Port", ""), "7");
  EXPECT_EQ(settings->getString("Basic Information", "Unit ID", ""), "5");

  // What the boot loader wrote: the image, 0xFF between its two blocks;
  // the instrument runs it and reports its version.
  std::vector<uint8_t> image = body;
  image.resize(0x600, 0xFF);
  image.insert(image.end(), version.begin(), version.end());
  std::string hex;
  for (uint8_t b : image) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  EXPECT_EQ(Value(after, "boot.flash"), "0:" + hex);
  EXPECT_GT(Number(after, "boot.pageWrites"), 0);
  EXPECT_EQ(Number(after, "boot.runs"), 1);
  EXPECT_EQ(Value(after, "boot.mode"), "0") << "running the application again";
  EXPECT_EQ(Value(after, "firmware"), "V8.00A");
  if (!HasFailure()) vel2run::RemoveModuleRun(run);
}

}  // namespace
