// velmora-update as a user meets it, offscreen: the real program against the
// loopback update and fleet services and the HTTP server, a registry store
// of the test's own, and the driver plug-in inside it pressing "Download"
// and keeping a picture of each tab. Then the host's hand-over finds the
// running program and has it select the host's own product.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

#include "corehelp/database.h"
#include "hostcore/ini_config.h"
#include "hostui/update_launcher.h"
#include "platform/folders.h"
#include "platform/registry_store.h"
#include "soapfixtures/soap_fixtures.h"
#include "testing/http_fixture.h"
#include "update_engine/system_services.h"

extern char** environ;

using velmora::testing::FleetService;
using velmora::testing::HttpFixture;
using velmora::testing::HttpResource;
using velmora::testing::UpdateService;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> readReport(const fs::path& p) {
  std::map<std::string, std::string> out;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

bool isPng(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  return std::string(magic, 8) == "\x89PNG\r\n\x1a\n";
}

// A port on the loopback that nothing listens on: a connection is refused.
uint16_t refusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A service that takes every connection and never finishes its answer: it
// starts a header and then sends one byte of it a second, so no stall
// time-out of the client's cuts the call; only the call's own deadline (60 s)
// or a cancel does.
class SilentServer {
public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      auto lastByte = std::chrono::steady_clock::now();
      while (!stop_) {
        if (std::chrono::steady_clock::now() - lastByte >= std::chrono::seconds(1)) {
          lastByte = std::chrono::steady_clock::now();
          for (int c : held_) ::send(c, "a", 1, MSG_NOSIGNAL);
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) {
          static const char kStart[] = "HTTP/1.1 200 OK\r\nX-Wait: ";
          ::send(c, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
          held_.push_back(c);
          ++accepted_;
        }
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    thread_.join();
    for (int c : held_) ::close(c);
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int accepted() const { return accepted_; }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// A fresh world for one run of the program: data folder, home, runtime
// folder, the update service's and the fleet service's addresses.
struct World {
  fs::path root;
  explicit World(const char* name) {
    root = *velmora::makeTempFolder(name);
    for (const char* d : {"data", "home", "run"}) fs::create_directories(root / d);
    fs::permissions(root / "run", fs::perms::owner_all);
    setenv("VELMORA_DATA_DIR", (root / "data").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void services(const std::string& web, const std::string& fleet) const {
    fs::create_directories(velmora::update::ConfigIniFile().parent_path());
    std::ofstream(velmora::update::ConfigIniFile()) << "[hjw]\r\nServerURL=" << web << "\r\n";
    fs::create_directories(velmora::update::FleetSettingsFile().parent_path());
    EXPECT_TRUE(hostcore::IniConfig_SetString(velmora::update::FleetSettingsFile().string(), "CommonDatabaseSvc",
                                              "SOAPURL", fleet, true));
  }
  void products(const fs::path& exe) const {
    velmora::RegistryStore store(velmora::RegistryStore::defaultPath());
    const std::pair<const char*, const char*> list[] = {{hostui::kUpdateProgramId, "Velmora Update"},
                                                        {"3C1F6A52-8D0B-4E7A-9B21-6F4D2E8A7C15", "Velmora Studio II"}};
    unsigned index = 1;
    for (const auto& [guid, name] : list) {
      const std::string key = std::string(hostui::kUpdateProductsKey) + guid;
      EXPECT_TRUE(store.setString(key, "ProductName", name) && store.setString(key, "Version", "2.0.0") &&
                  store.setDword(key, "Index", index++) && store.setString(key, "ExePath", exe.string()) &&
                  store.setString(key, "IconPath", exe.string()));
    }
  }
};

struct Ended {
  bool ended = false;
  int status = 0;
  std::string stderrText;
  // From the moment the report first said "stage=closing" (the driver
  // closes the window right after) to the end of the process; negative
  // when it was never seen.
  double secondsAfterClose = -1;
};

bool reportSaysClosing(const fs::path& report) {
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (line == "stage=closing") return true;
  return false;
}

// Runs the program with the driver in `mode` until it ends by itself (at
// most `limit`), its error output kept.
Ended runDriven(const fs::path& exe, const fs::path& report, const std::string& mode, std::chrono::seconds limit) {
  const fs::path errors = report.string() + ".stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (std::string v : {"QT_QPA_PLATFORM=offscreen", "QT_PLUGIN_PATH=" VELMORA_QT_PLUGINS,
                        "QT_QPA_GENERIC_PLUGINS=velmora_update_driver", "VELMORA_UPDATE_DRIVER_TIMEOUT_MS=60000"})
    env.push_back(v);
  env.push_back("VELMORA_UPDATE_DRIVER_REPORT=" + report.string());
  const fs::path artifacts = fs::path(VELMORA_ARTIFACTS_DIR) / "velmora-update";
  fs::create_directories(artifacts);
  env.push_back("VELMORA_UPDATE_DRIVER_ARTIFACTS=" + artifacts.string());
  env.push_back("VELMORA_UPDATE_DRIVER_MODE=" + mode);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  Ended out;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return out;
  const auto end = std::chrono::steady_clock::now() + limit;
  std::optional<std::chrono::steady_clock::time_point> closing;
  while (std::chrono::steady_clock::now() < end && !out.ended) {
    if (!closing && reportSaysClosing(report)) closing = std::chrono::steady_clock::now();
    if (waitpid(pid, &out.status, WNOHANG) == pid) out.ended = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (out.ended && closing)
    out.secondsAfterClose = std::chrono::duration<double>(std::chrono::steady_clock::now() - *closing).count();
  if (!out.ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &out.status, 0);
  }
  std::ifstream in(errors);
  std::stringstream ss;
  ss << in.rdbuf();
  out.stderrText = ss.str();
  return out;
}

bool sanitizerClean(const std::string& errors) {
  return errors.find("AddressSanitizer") == std::string::npos && errors.find("LeakSanitizer") == std::string::npos &&
         errors.find("runtime error") == std::string::npos;
}

// Offline: the service refuses the connection. The check ends by itself
// without a box, the window names the service below its lists, and the
// firmware tab lists the models known here, a row without a name left out.
TEST(UpdateProgram, AnOfflineStartNamesTheServiceInTheWindow) {
  World world("velmora-update-offline");
  const std::string web = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/soap/soap.service.php";
  world.services(web, "http://127.0.0.1:" + std::to_string(refusedPort()) + "/");
  const fs::path exe = fs::path(VELMORA_BIN_DIR_PATH) / "velmora-update";
  world.products(exe);
  fs::create_directories(velmora::update::LocalDatabaseFile().parent_path());
  CVel2DatabaseInternal* db = Vel2Database_create(velmora::update::LocalDatabaseFile().c_str());
  for (auto [id, name, model] : {std::tuple<uint32_t, const char*, const char*>{0x05030000, "Simulated instrument", "SIM-1"},
                                 {0x05040000, "", "NONAME"}}) {
    InstrumentDbRecord r;
    r.ID = id;
    std::strcpy(r.Name, name);
    std::strcpy(r.Model, model);
    std::strcpy(r.SerialNum, id == 0x05030000 ? "0123456789" : "9876543210");
    ASSERT_EQ(Vel2Database_AddInstrument(db, &r), 1);
  }
  Vel2Database_destroy(db);

  const fs::path report = world.root / "report.txt";
  Ended e = runDriven(exe, report, "check", std::chrono::seconds(150));
  auto r = readReport(report);
  ASSERT_TRUE(e.ended) << "the program did not end; report stage " << r["stage"] << " " << r["failed"];
  EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << r["failed"];
  EXPECT_EQ(r["failed"], "");
  EXPECT_EQ(r["stage"], "closing");
  EXPECT_EQ(r["service_line"], "The update service at " + web + " cannot be reached (Connection refused).");
  EXPECT_EQ(r["software"], "Velmora Update|Velmora Studio II");
  EXPECT_EQ(r["firmware"], "Simulated instrument(SIM-1)");
  EXPECT_TRUE(sanitizerClean(e.stderrText)) << e.stderrText;
}

// Closed while its check waits on services that never answer: the close
// cuts the calls in flight, so the program (and its single-instance
// channel) ends at once rather than at the calls' deadlines of a minute
// and more, and none of its jobs meets a destroyed table.
TEST(UpdateProgram, ClosingDuringACheckHeldByASilentService) {
  std::signal(SIGPIPE, SIG_IGN);
  World world("velmora-update-close");
  SilentServer silent;
  world.services(silent.url("/soap/soap.service.php"), silent.url("/"));
  const fs::path exe = fs::path(VELMORA_BIN_DIR_PATH) / "velmora-update";
  world.products(exe);
  const fs::path report = world.root / "report.txt";
  Ended e = runDriven(exe, report, "close", std::chrono::seconds(180));
  auto r = readReport(report);
  ASSERT_TRUE(e.ended) << "the program did not end; report stage " << r["stage"] << " " << r["failed"];
  EXPECT_EQ(r["failed"], "");
  EXPECT_EQ(r["stage"], "closing");
  EXPECT_GE(silent.accepted(), 1) << "the check never reached the service";
  EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.status << "\n" << e.stderrText;
  // A call left to itself ends at its deadline of 60 s; this bound only
  // tells a cut call from one left running, with room for a slow machine.
  EXPECT_GE(e.secondsAfterClose, 0) << "the close was never seen";
  EXPECT_LT(e.secondsAfterClose, 20.0) << "the program outlived its close by " << e.secondsAfterClose << " s";
  EXPECT_TRUE(sanitizerClean(e.stderrText)) << e.stderrText;
}

// Installed to a prefix and started by a user who never ran it: the
// installation's records list the products, with this build's version and
// the installed program.
TEST(UpdateProgram, InstalledItListsTheProductsOnAFreshDataFolder) {
  World world("velmora-update-installed");
  const fs::path prefix = world.root / "prefix";
  const std::string install = std::string("'") + VELMORA_CMAKE_COMMAND + "' --install '" + VELMORA_BUILD_DIR +
                              "' --prefix '" + prefix.string() + "' > /dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  const std::string web = "http://127.0.0.1:" + std::to_string(refusedPort()) + "/soap/soap.service.php";
  world.services(web, "http://127.0.0.1:" + std::to_string(refusedPort()) + "/");
  const fs::path report = world.root / "report.txt";
  Ended e = runDriven(prefix / "bin" / "velmora-update", report, "check", std::chrono::seconds(150));
  auto r = readReport(report);
  ASSERT_TRUE(e.ended) << "the program did not end; report stage " << r["stage"] << " " << r["failed"];
  EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << r["failed"] << "\n" << e.stderrText;
  EXPECT_EQ(r["software"], "Velmora Update|Velmora Studio II") << r["failed"];
  velmora::RegistryStore store(velmora::RegistryStore::defaultPath());
  const std::string key = std::string(hostui::kUpdateProductsKey) + hostui::kUpdateProgramId;
  EXPECT_EQ(store.getString(key, "Version"), std::optional<std::string>(VELMORA_VERSION_TEXT));
  EXPECT_EQ(store.getString(key, "ExePath"),
            std::optional<std::string>((prefix / "lib" / "velmora-studio" / "velmora-update").string()));
  EXPECT_EQ(store.getDword(key, "Index"), std::optional<uint32_t>(1));
}

TEST(UpdateProgram, DownloadScreenshotsAndHandOver) {
  std::signal(SIGPIPE, SIG_IGN);
  World world("velmora-update-e2e");
  const fs::path& root = world.root;

  HttpFixture http;
  ASSERT_TRUE(http.start());
  const std::string installer = "#!/bin/sh\nexit 0\n" + std::string(50000, '#') + "\n";
  http.setResource("/pkg/setup.sh", HttpResource{std::make_shared<const std::vector<uint8_t>>(installer.begin(), installer.end()),
                                                 "Wed, 21 Oct 2026 07:28:00 GMT"});
  UpdateService web;
  FleetService fleet;
  for (int i = 0; i < 2; ++i) {
    UpdateService::SWAnswer a;
    a.major = 3;
    a.package_size = uint32_t(installer.size());
    a.release_timestamp = 1767225600;
    a.download_url = http.url("/pkg/setup.sh");
    a.release_note_url = "https://127.0.0.1/notes.html";
    web.queueSW(a);
  }
  // The simulated instrument is known here, so the firmware tab has its row.
  {
    fs::create_directories(velmora::update::LocalDatabaseFile().parent_path());
    CVel2DatabaseInternal* db = Vel2Database_create(velmora::update::LocalDatabaseFile().c_str());
    InstrumentDbRecord r;
    r.ID = 0x05030000;
    std::strcpy(r.Name, "Simulated instrument");
    std::strcpy(r.Model, "SIM-1");
    std::strcpy(r.SerialNum, "0123456789");
    ASSERT_EQ(Vel2Database_AddInstrument(db, &r), 1);
    Vel2Database_destroy(db);
    UpdateService::FWItem item;
    item.instrument_id = "05030000";
    item.download_url = http.url("/pkg/setup.sh");
    item.version_name = "1.24";
    item.release_notes_url = "https://127.0.0.1/sim.html";
    item.release_date = 1767225600;
    UpdateService::FWAnswer fw;
    fw.items = {item};
    web.queueFW(fw);
  }
  world.services(web.url(), fleet.url());
  const fs::path exe = fs::path(VELMORA_BIN_DIR_PATH) / "velmora-update";
  world.products(exe);
  velmora::RegistryStore store(velmora::RegistryStore::defaultPath());

  const fs::path artifacts = fs::path(VELMORA_ARTIFACTS_DIR) / "velmora-update";
  fs::create_directories(artifacts);
  fs::remove(artifacts / "software.png");
  fs::remove(artifacts / "firmware.png");
  const fs::path report = root / "report.txt";
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_PLUGIN_PATH", VELMORA_QT_PLUGINS, 1);
  setenv("QT_QPA_GENERIC_PLUGINS", "velmora_update_driver", 1);
  setenv("VELMORA_UPDATE_DRIVER_REPORT", report.c_str(), 1);
  setenv("VELMORA_UPDATE_DRIVER_ARTIFACTS", artifacts.c_str(), 1);
  setenv("VELMORA_UPDATE_DRIVER_TIMEOUT_MS", "20000", 1);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  for (const char* v : {"QT_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS", "VELMORA_UPDATE_DRIVER_REPORT"}) unsetenv(v);

  auto waitExit = [&](std::chrono::seconds limit, int& status) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  int status = 0;
  bool ready = false;
  for (int i = 0; i < 1800 && !ready; ++i) {
    ready = readReport(report)["stage"] == "ready";
    if (!ready && waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ready) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program never got ready: " << readReport(report)["failed"];
  }
  EXPECT_EQ(readReport(report)["rows"], "2");
  EXPECT_EQ(readReport(report)["downloaded"], "Install");

  hostui::UpdateLaunchOptions o;
  o.registry = &store;
  o.attempts = 5;
  o.wait = std::chrono::milliseconds(200);
  o.spawn = [](const fs::path&) { return false; };  // it runs already: nothing is started
  EXPECT_EQ(hostui::StartUpdateProgram(o), hostui::UpdateLaunchResult::Signalled);

  if (!waitExit(std::chrono::seconds(60), status)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not close";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << readReport(report)["failed"];
  auto r = readReport(report);
  EXPECT_EQ(r["selected"], "Velmora Studio II");
  EXPECT_EQ(r["stage"], "closing");
  EXPECT_TRUE(isPng(artifacts / "software.png"));
  EXPECT_TRUE(isPng(artifacts / "firmware.png"));
}

}  // namespace
