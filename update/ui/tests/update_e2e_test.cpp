// velmora-update as a user meets it, offscreen: the real program against the
// loopback update and fleet services and the HTTP server, a registry store
// of the test's own, and the driver plug-in inside it pressing "Download"
// and keeping a picture of each tab. Then the host's hand-over finds the
// running program and has it select the host's own product.
#include <gtest/gtest.h>

#include <csignal>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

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

TEST(UpdateProgram, DownloadScreenshotsAndHandOver) {
  std::signal(SIGPIPE, SIG_IGN);
  const fs::path root = *velmora::makeTempFolder("velmora-update-e2e");
  for (const char* d : {"data", "home", "run"}) fs::create_directories(root / d);
  fs::permissions(root / "run", fs::perms::owner_all);
  setenv("VELMORA_DATA_DIR", (root / "data").c_str(), 1);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);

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
  fs::create_directories(velmora::update::ConfigIniFile().parent_path());
  std::ofstream(velmora::update::ConfigIniFile()) << "[hjw]\r\nServerURL=" << web.url() << "\r\n";
  fs::create_directories(velmora::update::FleetSettingsFile().parent_path());
  ASSERT_TRUE(hostcore::IniConfig_SetString(velmora::update::FleetSettingsFile().string(), "CommonDatabaseSvc",
                                            "SOAPURL", fleet.url(), true));

  const fs::path exe = fs::path(VELMORA_BIN_DIR_PATH) / "velmora-update";
  velmora::RegistryStore store(velmora::RegistryStore::defaultPath());
  struct Product {
    const char* guid;
    const char* name;
    unsigned index;
  } products[] = {{hostui::kUpdateProgramId, "Velmora Update", 1},
                  {"3C1F6A52-8D0B-4E7A-9B21-6F4D2E8A7C15", "Velmora Studio II", 2}};
  for (const auto& p : products) {
    const std::string key = std::string(hostui::kUpdateProductsKey) + p.guid;
    ASSERT_TRUE(store.setString(key, "ProductName", p.name));
    ASSERT_TRUE(store.setString(key, "Version", "2.0.0"));
    ASSERT_TRUE(store.setDword(key, "Index", p.index));
    ASSERT_TRUE(store.setString(key, "ExePath", exe.string()));
    ASSERT_TRUE(store.setString(key, "IconPath", exe.string()));
  }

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
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
