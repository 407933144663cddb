// The real flashtool, offscreen, as the firmware module starts it, against
// a relay and an instrument on a pty mapped as COM7, driven by the
// flashtool driver plug-in; a PNG of the dialog with its log is kept.
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "fixture.h"
#include "platform/folders.h"
#include "platform/ini_file.h"

extern char** environ;

namespace fttest {
namespace {

std::map<std::string, std::string> readReport(const fs::path& p) {
  std::map<std::string, std::string> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

// The built programmer copied into its own folder, with the certificate
// the test packages verify against.
bool makeProgramFolder(qfwtest::Workspace& ws, const fs::path& prog) {
  const char* binDir = std::getenv("VELMORA_BIN_DIR");
  if (!binDir) return false;
  fs::create_directories(prog);
  fs::copy_file(fs::path(binDir) / "flashtool", prog / "flashtool");
  ::chmod((prog / "flashtool").c_str(), 0755);
  fs::copy_file(ws.cert("A"), prog / "package_cert.pem");
  return true;
}

// Runs the copied flashtool with the driver on `pkg` until it ends by itself.
std::map<std::string, std::string> runDriven(const fs::path& exe, const fs::path& data, const fs::path& pkg,
                                             const fs::path& report, const fs::path& shot,
                                             const std::vector<std::string>& switches, int& status) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                  "QT_PLUGIN_PATH=" FLASHTOOL_QT_PLUGINS,
                                  "QT_QPA_GENERIC_PLUGINS=velmora_flashtool_driver",
                                  "VELMORA_DATA_DIR=" + data.string(),
                                  "VELMORA_FLASHTOOL_DRIVER_REPORT=" + report.string(),
                                  "VELMORA_FLASHTOOL_DRIVER_PACKAGE=" + pkg.string(),
                                  "VELMORA_FLASHTOOL_DRIVER_SHOT=" + shot.string(),
                                  "VELMORA_FLASHTOOL_DRIVER_TIMEOUT_MS=120000", "TZ=UTC"};
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("PATH=", 0) == 0 || s.rfind("HOME=", 0) == 0 || s.rfind("ASAN_OPTIONS=", 0) == 0 ||
        s.rfind("UBSAN_OPTIONS=", 0) == 0 || s.rfind("LSAN_OPTIONS=", 0) == 0)
      env.push_back(s);
  }
  std::vector<std::string> args = {exe.string()};
  args.insert(args.end(), switches.begin(), switches.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  status = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return {};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return {{"result", "killed"}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return readReport(report);
}

// An instrument on port 2 of a relay, on a pty that the suite's settings in
// `data` map as COM7.
struct RelayedInstrument {
  explicit RelayedInstrument(const fs::path& data) {
    relay->attach(2, sim);
    const fs::path suite = velmora::suiteDataFolder(data);
    fs::create_directories(suite);
    qfwtest::writeText(suite / "config.ini", "[serial_ports]\nCOM7=" + line.slavePath() + "\n");
  }
  std::shared_ptr<flashsim::Relay> relay = std::make_shared<flashsim::Relay>(flashsim::Relay::Config{});
  std::shared_ptr<flashsim::Instrument> sim = std::make_shared<flashsim::Instrument>(flashsim::Instrument::Config{});
  flashsim::PtyLink line{relay};
};

TEST(FlashtoolEndToEnd, ModuleCommandLineThroughARelay) {
  qfwtest::Workspace ws;
  const fs::path prog = ws / "prog", data = ws / "data";
  ASSERT_TRUE(makeProgramFolder(ws, prog));
  qfwtest::writeText(prog / "relay.bin",
                     "[Summary]\nRelayAmount=1\n[Relay1]\nName=Bench mux\nRelayType=1\nTotalPort=2\n"
                     "Unit1_Name=Left\nUnit2_Name=Right\nUnit2_Uart=2\nBaudrate=9600\n");

  RelayedInstrument bench(data);
  ASSERT_TRUE(bench.line.ok());
  auto& relay = bench.relay;
  auto& sim = bench.sim;
  auto& line = bench.line;

  std::string mark = "FWVER=V8.00A";
  std::vector<uint8_t> ver(mark.begin(), mark.end());
  ver.push_back(0);
  auto pkg = MakePackage(ws, "bench", {{0, {EntryIni("Bench instrument", {{"FwVer", "V8.00A"}}), MakeHex({{0, std::vector<uint8_t>(512, 0x5A)}, {0x600, ver}})}}});

  const fs::path report = ws / "report.txt";
  const fs::path artifacts = fs::path(FLASHTOOL_ARTIFACTS);
  fs::create_directories(artifacts);
  const fs::path shot = artifacts / "flashtool_e2e.png";
  fs::remove(shot);
  int status = 0;
  auto r = runDriven(prog / "flashtool", data, pkg, report, shot, {"-h", "1", "-u", "5", "-c", "7", "-t", "1,2,", "-p"},
                     status);
  ASSERT_TRUE(WIFEXITED(status)) << r["result"];
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(r["result"], "done") << "stage " << r["stage"] << ": " << r["reason"];
  EXPECT_EQ(r["entry"], "Bench instrument");
  // The number and the device behind it; the version the package says it
  // holds, which is the one its image writes.
  EXPECT_EQ(r["port"], "COM7 - " + line.slavePath());
  EXPECT_EQ(r["version"], "V8.00A");
  EXPECT_EQ(r["caption"], "INFORMATION");
  EXPECT_EQ(r["text"], "Upgrade Firmware Result||Bench instrument\tSucceeded|");
  EXPECT_NE(r["log"].find("Setup relay Bench mux."), std::string::npos) << r["log"];
  EXPECT_NE(r["log"].find("Try to set UART2's baudrate to APP(115200)...Succeeded!"), std::string::npos);
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 1000u);
  EXPECT_EQ(sim->firmware(), "V8.00A");
  EXPECT_EQ(relay->portBaud(2), 115200u);
  // What the command line gave becomes the next start's default.
  auto cfg = velmora::IniFile::load(data / "flashtool" / "config.ini");
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->getString("Basic Information", "COM Port", ""), "7");
  EXPECT_EQ(cfg->getString("Basic Information", "Unit ID", ""), "5");
}

// Two entries and an instrument that answers no identity: the question
// comes once, and its Yes carries the run through both entries.
TEST(FlashtoolEndToEnd, OneYesToTheMissingInformationForTheWholeRun) {
  qfwtest::Workspace ws;
  const fs::path prog = ws / "prog", data = ws / "data";
  ASSERT_TRUE(makeProgramFolder(ws, prog));
  auto sim = std::make_shared<flashsim::Instrument>(flashsim::Instrument::Config{});
  // In its boot loader, and kept there after each entry (its start refused).
  sim->setMode(flashsim::Instrument::Mode::BootLoader);
  sim->faults.refuseRun = true;
  flashsim::PtyLink line(sim);
  ASSERT_TRUE(line.ok());
  const fs::path suite = velmora::suiteDataFolder(data);
  fs::create_directories(suite);
  qfwtest::writeText(suite / "config.ini", "[serial_ports]\nCOM7=" + line.slavePath() + "\n");
  std::map<int, EntrySpec> entries;
  for (int n = 0; n < 2; ++n)
    entries[n] = {EntryIni("Image " + std::to_string(n + 1)), MakeHex({{0, std::vector<uint8_t>(256, uint8_t(0x30 + n))}})};
  auto pkg = MakePackage(ws, "two", entries, "[Package]\nUpgradeSequence=QFW1,QFW2\n");
  int status = 0;
  auto r = runDriven(prog / "flashtool", data, pkg, ws / "report.txt", ws / "shot.png", {"-c", "7"}, status);
  ASSERT_TRUE(WIFEXITED(status)) << r["result"];
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(r["result"], "done") << "stage " << r["stage"] << ": " << r["reason"];
  EXPECT_EQ(r["asked"], "1");
  EXPECT_EQ(r["caption"], "INFORMATION");
  EXPECT_EQ(r["text"], "Upgrade Firmware Result||Image 2\tSucceeded|Image 1\tSucceeded|");
  EXPECT_GT(sim->pageWrites(), 0);
}

// Runs a program to its end with its output in `log`; its exit status.
int runToEnd(const std::vector<std::string>& args, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Installed, the programmer's folder is the program folder of the
// installation whichever way it is started: through the link in
// <prefix>/bin as a user starts it, or through the firmware module's
// plugins/Programmer link with the module's switches. Its refusal of a
// package names the certificate there, and relay.bin and the certificate
// put there are the ones it uses.
TEST(FlashtoolEndToEnd, InstalledItsFolderIsTheProgramFolderWhicheverLinkStartsIt) {
  qfwtest::Workspace ws;
  const fs::path prefix = ws / "prefix", data = ws / "data";
  ASSERT_EQ(runToEnd({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BUILD_DIR, "--prefix", prefix.string()},
                     ws / "install.log"),
            0);
  const fs::path folder = prefix / "lib" / "velmora-studio";
  const fs::path fromBin = prefix / "bin" / "flashtool", fromModule = folder / "plugins" / "Programmer" / "flashtool";
  ASSERT_TRUE(fs::is_symlink(fromBin));
  ASSERT_TRUE(fs::is_symlink(fromModule));

  RelayedInstrument bench(data);
  ASSERT_TRUE(bench.line.ok());
  auto& sim = bench.sim;
  auto package = [&](const std::string& version) {
    std::string mark = "FWVER=" + version;
    std::vector<uint8_t> ver(mark.begin(), mark.end());
    ver.push_back(0);
    return MakePackage(ws, "installed-" + version,
                       {{0, {EntryIni("Bench instrument", {{"FwVer", version}}),
                             MakeHex({{0, std::vector<uint8_t>(256, 0x3C)}, {0x600, ver}})}}});
  };
  const auto pkg = package("V8.10A");
  const std::vector<std::string> moduleSwitches = {"-h", "1", "-u", "5", "-c", "7", "-t", "1,2,", "-p"};

  // No certificate installed yet: the refusal names the one it looked for.
  for (const auto& exe : {fromBin, fromModule}) {
    SCOPED_TRACE(exe.string());
    int status = 0;
    auto r = runDriven(exe, data, pkg, ws / "refused.txt", ws / "refused.png", moduleSwitches, status);
    EXPECT_EQ(r["result"], "fail");
    EXPECT_EQ(r["reason"], "package refused: No package certificate is installed.");
    // The box's further lines, as the report holds them.
    std::ifstream in(ws / "refused.txt");
    const std::string report{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(report.find("\nNo usable certificate at " + (folder / "package_cert.pem").string()), std::string::npos)
        << report;
  }

  fs::copy_file(ws.cert("A"), folder / "package_cert.pem");
  qfwtest::writeText(folder / "relay.bin",
                     "[Summary]\nRelayAmount=1\n[Relay1]\nName=Installed mux\nRelayType=1\nTotalPort=2\n"
                     "Unit1_Name=Left\nUnit2_Name=Right\nUnit2_Uart=2\nBaudrate=9600\n");
  struct Run {
    fs::path exe;
    std::vector<std::string> switches;
    std::string version;
  } runs[] = {{fromModule, moduleSwitches, "V8.10A"}, {fromBin, {"-p"}, "V8.20A"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.exe.string());
    // A user's own start (details shown) takes the port and the relay path
    // from the programmer's settings.
    if (run.exe == fromBin)
      qfwtest::writeText(data / "flashtool" / "config.ini",
                         "[Basic Information]\nCOM Port=7\nUse Relay=1\nHost ID=1\nUnit ID=5\nRelay ID=1\n"
                         "[Summary]\nPrevRelay1=1\nPrevRelay2=2\n");
    int status = 0;
    auto r = runDriven(run.exe, data, package(run.version), ws / "report.txt", ws / "shot.png", run.switches, status);
    ASSERT_TRUE(WIFEXITED(status)) << r["result"];
    EXPECT_EQ(r["result"], "done") << "stage " << r["stage"] << ": " << r["reason"];
    // The relay list of the program folder, on the module's path through it
    // and on the path of the user's settings.
    EXPECT_NE(r["log"].find("Setup relay Installed mux."), std::string::npos) << r["log"];
    EXPECT_EQ(sim->firmware(), run.version);
  }
}

}  // namespace
}  // namespace fttest
