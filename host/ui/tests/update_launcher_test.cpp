#include "hostui/update_launcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/app_channel.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "platform/registry_store.h"

namespace fs = std::filesystem;
using namespace hostui;
using namespace std::chrono_literals;

namespace {

// Stands in for the update program: listens on its channel and records what
// it is told.
struct StandIn {
  std::mutex m;
  std::condition_variable cv;
  std::vector<velmora::AppMessage> got;
  // Declared last so that it is destroyed first, while the mutex, condition variable and list its
  // handler uses still exist.
  std::unique_ptr<velmora::AppChannelServer> server;
  void start() {
    server = velmora::AppChannelServer::listen(kUpdateProgramId, [this](const velmora::AppMessage& msg) {
      std::lock_guard lock(m);
      got.push_back(msg);
      cv.notify_all();
    });
  }
  // Waits for n messages in total since the start, not n new ones, and gives up with false after
  // 10 seconds.
  bool waitFor(size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return got.size() >= n; });
  }
};

class UpdateLauncher : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("updlaunch");
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    registry_ = std::make_unique<velmora::RegistryStore>(dir_ / "registry.ini");
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir_);
  }
  UpdateLaunchOptions options() {
    UpdateLaunchOptions o;
    o.registry = registry_.get();
    o.wait = 20ms;
    return o;
  }
  fs::path dir_;
  std::unique_ptr<velmora::RegistryStore> registry_;
};

}  // namespace

TEST_F(UpdateLauncher, RunningProgramIsToldWithoutStartingAnother) {
  StandIn program;
  program.start();
  int spawned = 0;
  auto o = options();
  // The comma operator counts the call and then returns true, as if the start had worked.
  o.spawn = [&](const fs::path&) { return ++spawned, true; };
  EXPECT_EQ(StartUpdateProgram(o), UpdateLaunchResult::Signalled);
  // Both messages must have arrived before got[0] and got[1] are read.
  ASSERT_TRUE(program.waitFor(2));
  EXPECT_EQ(spawned, 0);
  EXPECT_EQ(program.got[0].message, WM_APP_SHOW);
  EXPECT_EQ(program.got[1].message, WM_APP_PRODUCT);
  EXPECT_EQ(program.got[1].wParam, 2u);
}

TEST_F(UpdateLauncher, MissingExePathFailsAtOnce) {
  int spawned = 0;
  auto o = options();
  o.spawn = [&](const fs::path&) { return ++spawned, true; };
  // The fresh registry has no ExePath, so the launcher gives up without calling spawn.
  EXPECT_EQ(StartUpdateProgram(o), UpdateLaunchResult::NotFound);
  EXPECT_EQ(spawned, 0);
}

TEST_F(UpdateLauncher, StartsFromExePathAndRetries) {
  registry_->setString(std::string(kUpdateProductsKey) + kUpdateProgramId, "ExePath", "/opt/update/velmora-update");
  StandIn program;
  std::vector<fs::path> spawned;
  auto o = options();
  // The program comes up only on the third start.
  o.spawn = [&](const fs::path& p) {
    spawned.push_back(p);
    // Starts one and two leave nobody listening. The third brings up the listener, the next
    // attempt reaches it, and no fourth start follows.
    if (spawned.size() == 3) program.start();
    return true;
  };
  EXPECT_EQ(StartUpdateProgram(o), UpdateLaunchResult::Signalled);
  EXPECT_EQ(spawned.size(), 3u);
  EXPECT_EQ(spawned[0], fs::path("/opt/update/velmora-update"));
  ASSERT_TRUE(program.waitFor(2));
}

TEST_F(UpdateLauncher, GivesUpAfterTenTriesOrAtShutdown) {
  registry_->setString(std::string(kUpdateProductsKey) + kUpdateProgramId, "ExePath", "/nonexistent");
  int spawned = 0;
  auto o = options();
  o.spawn = [&](const fs::path&) { return ++spawned, false; };
  EXPECT_EQ(StartUpdateProgram(o), UpdateLaunchResult::NotFound);
  // A failed start does not end the loop; it counts as one of the ten tries.
  EXPECT_EQ(spawned, 10);
  velmora::ManualResetEvent stop(true);
  o.stop = &stop;
  o.wait = 10s;
  spawned = 0;
  EXPECT_EQ(StartUpdateProgram(o), UpdateLaunchResult::NotFound);
  // With the stop event already set, one start is still made, and then the launcher returns
  // instead of sitting out the 10 second wait.
  EXPECT_EQ(spawned, 1);
}

TEST_F(UpdateLauncher, SpawnsARealProgramWithoutAShell) {
  fs::path marker = dir_ / "ran";
  // A shell would split this name at the semicolon and run "touch injected". It has to be taken as
  // one path.
  fs::path script = dir_ / "fake update; touch injected";
  {
    // The inner scope closes the script before it is run, since Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream s(script);
    s << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(SpawnProgram(script));
  // SpawnProgram does not wait for the script to finish, so the marker is polled for up to 200
  // times 20 ms, or 4 seconds.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(fs::current_path() / "injected"));
  EXPECT_FALSE(SpawnProgram(dir_ / "missing"));
}
