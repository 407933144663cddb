// Applying packages to the simulator on a pty: the instrument checks, data
// sources, masks, noise items, the level at apply time and the stops.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "corehelp/shared_files.h"
#include "platform/manual_reset_event.h"
#include "qfw/qfw_writer.h"
#include "test_support.h"
#include "trusted_folder.h"
#include "usertool/apply.h"
#include "velsim/node.h"
#include "velsim/transport.h"

namespace usertool {
namespace {

namespace fs = std::filesystem;

class Apply : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("VELMORA_DATA_DIR", dir.path().c_str(), 1);
    fs::create_directories(corehelp::HostSettingsFile().parent_path());
    node->id = 0x4A000000;
    const std::string serial = "SimSerial01";
    node->serial = velsim::Bytes(serial.begin(), serial.end());
    // 0x6010 answers its payload reversed and keeps what it got.
    node->registerCommand(0x6010, [this](velsim::Node&, const velsim::Request& r) {
      got.push_back(r.payload);
      return velsim::Reply::ok(velsim::Bytes(r.payload.rbegin(), r.payload.rend()));
    });
    node->registerCommand(0x6011, [this](velsim::Node&, const velsim::Request& r) {
      got.push_back(r.payload);
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return velsim::Reply::ok();
    });
    node->registerCommand(0x6012, [](velsim::Node&, const velsim::Request&) { return velsim::Reply::refuse(1); });
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    request.link.transport = DXB_TRANSPORT_SERIAL;
    request.link.serialPort = 7;
    request.link.baudRate = 115200;
    request.link.version = node->version;
    request.link.address1 = node->address1;
    request.link.address2 = node->address2;
    fs::create_directories(usercfg);
    request.accessMask = 0xFF;
    hooks.stopFlag = &stop;
    hooks.stopEvent = &stopEvent;
    hooks.log = [this](const std::string& l) { log += l; };
  }
  fs::path Package(const std::string& deviceInfo, const std::string& items, const std::string& name = "p.ezcfg",
                   fs::path folder = {}) {
    const std::string xml = "<content><device_info><item " + deviceInfo + "/></device_info><data_section>" + items +
                            "</data_section></content>";
    qfw::CQfwPackageWriter w;
    w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
    const fs::path p = (folder.empty() ? usercfg : folder) / name;
    EXPECT_EQ(w.Write(p), 0);
    ::chmod(p.c_str(), 0644);
    return p;
  }
  int Run(const fs::path& p) {
    request.package = p;
    return ApplyPackage(request, hooks);
  }

  velmora::testsupport::TempDir dir;
  fs::path usercfg = dir.path() / "usercfg";
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  std::unique_ptr<velsim::PtyTransport> pty;
  ApplyRequest request;
  ApplyHooks hooks;
  std::atomic<bool> stop{false};
  velmora::ManualResetEvent stopEvent;
  std::atomic<bool> slow{false};
  std::vector<velsim::Bytes> got;
  std::string log;
};

TEST_F(Apply, InstrumentChecks) {
  const std::string item = R"(<item cmd1="60" cmd2="11" data="01"/>)";
  struct Case {
    const char* info;
    int result;
  } cases[] = {
      {"", 0},
      {R"(instr_id="4A")", 0},
      {R"(instr_id="4B,4A000000")", 0},
      {R"(instr_id="4B")", 6},
      {R"(instr_id="04A")", 6},
      {R"(serial_number="SimSerial01")", 0},
      {R"(serial_number="simserial01")", 6},
      {R"(instr_id="4A" serial_number="X, SimSerial01")", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(Package(c.info, item)), c.result) << c.info;
}

TEST_F(Apply, DataSourcesMasksAndNoise) {
  const auto p = Package("", R"(
    <item name="later" cmd1="60" cmd2="11" datasource="never"/>
    <item name="First" cmd1="60" cmd2="10" data="01 02 03"/>
    <item cmd1="60" cmd2="11" data="FF" datasource="first" datamask="0F 0F 0F 0F" operator="and"/>
    <item cmd1="60" cmd2="12" operator="noise"/>
    <item cmd1="60" cmd2="11" data="10 20" datamask="01" operator="OR"/>)");
  ASSERT_EQ(Run(p), 0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (velsim::Bytes{1, 2, 3}));
  EXPECT_EQ(got[1], (velsim::Bytes{3, 2, 1}));  // the reply of "First", masked
  EXPECT_EQ(got[2], (velsim::Bytes{0x11, 0x20}));
  // Two lines per sent item, every frame byte hidden.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);
  EXPECT_EQ(log.find_first_not_of(">*<\r\n "), std::string::npos);
}

TEST_F(Apply, FailuresAndStops) {
  EXPECT_EQ(Run(Package("", R"(<item cmd1="60" cmd2="12"/><item cmd1="60" cmd2="11"/>)")), 4);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(Run(Package("", R"(<item cmd1="60"/>)")), 1);
  EXPECT_EQ(Run(usercfg / "missing.ezcfg"), 1);
  stop = true;
  EXPECT_EQ(Run(Package("", R"(<item cmd1="60" cmd2="11"/>)")), 5);
  stop = false;
  // The port leads nowhere.
}

// Cancel while the instrument holds its answer ends that exchange through
// the stop event, and the run ends as a failed exchange does.
TEST_F(Apply, CancelDuringAnExchangeEndsItAsAFailure) {
  // Shared with the simulator's thread, which may answer a retry of the
  // held request after the test has ended.
  auto hold = std::make_shared<std::atomic<bool>>(true), reached = std::make_shared<std::atomic<bool>>(false);
  node->registerCommand(0x6013, [hold, reached](velsim::Node&, const velsim::Request&) {
    *reached = true;
    while (*hold) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return velsim::Reply::ok();
  });
  std::string items = R"(<item cmd1="60" cmd2="11" data="01"/><item cmd1="60" cmd2="13"/>)";
  for (int i = 0; i < 5; ++i) items += R"(<item cmd1="60" cmd2="11" data="02"/>)";
  const auto p = Package("", items);
  std::thread canceller([&] {
    while (!*reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    stopEvent.set();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(p), 4);
  *hold = false;
  canceller.join();
  EXPECT_EQ(got.size(), 1u) << "nothing after the cancelled exchange was sent";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// A stop that comes between two exchanges is seen before the next item.
TEST_F(Apply, AStopBetweenItemsEndsAtTheNextItem) {
  node->registerCommand(0x6014, [&](velsim::Node&, const velsim::Request&) {
    stop = true;  // the user's press lands while this item is answered
    return velsim::Reply::ok();
  });
  EXPECT_EQ(Run(Package("", R"(<item cmd1="60" cmd2="14"/><item cmd1="60" cmd2="11" data="01"/>)")), 5);
  EXPECT_TRUE(got.empty());
}

// A folder below the build tree: root's and 0755 all the way up when the
// tests run as root, as an installed program folder is.
class TrustedFolder {
public:
  TrustedFolder() : path_(fs::path(USERTOOL_TEST_WORK_DIR) / ("trusted-" + std::to_string(::getpid())) / "usercfg") {
    std::error_code ec;
    fs::remove_all(path_.parent_path(), ec);
    fs::create_directories(path_, ec);
    ::chmod(path_.parent_path().c_str(), 0755);
    ::chmod(path_.c_str(), 0755);
  }
  ~TrustedFolder() {
    std::error_code ec;
    fs::remove_all(path_.parent_path(), ec);
  }
  const fs::path& path() const { return path_; }
  // Empty when the folder is as an installation leaves it, else why not.
  std::string Problem() const { return usertool_test::TrustProblem(path_); }

private:
  fs::path path_;
};

TEST_F(Apply, LevelIsCheckedOnTheBytesApplied) {
  TrustedFolder trusted;
  if (std::string why = trusted.Problem(); !why.empty()) GTEST_SKIP() << why;
  request.trustedFolder = trusted.path();
  const std::string item = R"(<item cmd1="60" cmd2="11"/>)";
  struct Case {
    uint8_t mask;
    const char* right;
    int result;
  } cases[] = {{0x01, "01", 0}, {0x01, "02", 0}, {0x01, "0D", 1}, {0x0D, "0D", 0},
                   {0x0D, "0F", 1}, {0xFF, "0F", 0}, {0x0D, "FF", 1}, {0xFF, "FF", 0}};
  for (const auto& c : cases) {
    request.accessMask = c.mask;
    EXPECT_EQ(Run(Package(std::string("right=\"") + c.right + "\"", item, "p.ezcfg", trusted.path())), c.result)
        << int(c.mask) << c.right;
  }
  // Chosen as a basic package, swapped for an administrator's before Go.
  request.accessMask = 0x01;
  const auto chosen = Package(R"(right="01")", item, "s.ezcfg", trusted.path());
  Package(R"(right="FF")", item, "s.ezcfg", trusted.path());
  got.clear();
  EXPECT_EQ(Run(chosen), 1);
  EXPECT_TRUE(got.empty());
}

// A package's own level is believed below Administrator only where the
// machine's administrator put it: the program's usercfg folder, root's
// alone with every folder above it. Anywhere else a Basic package is an
// Administrator's, and nothing is sent for anyone else.
TEST_F(Apply, BelowAdministratorOnlyTheProtectedFolderIsBelieved) {
  TrustedFolder trusted;
  if (std::string why = trusted.Problem(); !why.empty()) GTEST_SKIP() << why;
  request.trustedFolder = trusted.path();
  const std::string item = R"(<item cmd1="60" cmd2="11" data="01"/>)";
  const fs::path open = dir.path() / "open";  // below the temporary folder, which every user writes
  fs::create_directories(open);
  const fs::path inside = trusted.path() / "inner";
  fs::create_directories(inside);
  ::chmod(inside.c_str(), 0755);
  enum Place { kTrusted, kWorldWritableFile, kGroupWritableFolder, kOtherOwner, kSubfolder, kLinkOut, kElsewhere };
  auto place = [&](Place where) -> fs::path {
    std::error_code ec;
    switch (where) {
      case kTrusted: return Package(R"(right="01")", item, "a.ezcfg", trusted.path());
      case kWorldWritableFile: {
        auto p = Package(R"(right="01")", item, "b.ezcfg", trusted.path());
        ::chmod(p.c_str(), 0666);
        return p;
      }
      case kGroupWritableFolder: {
        auto p = Package(R"(right="01")", item, "c.ezcfg", trusted.path());
        ::chmod(trusted.path().c_str(), 0775);
        return p;
      }
      case kOtherOwner: {
        auto p = Package(R"(right="01")", item, "d.ezcfg", trusted.path());
        EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        return p;
      }
      case kSubfolder: return Package(R"(right="01")", item, "e.ezcfg", inside);
      case kLinkOut: {
        auto target = Package(R"(right="01")", item, "f.ezcfg", open);
        fs::create_symlink(target, trusted.path() / "f.ezcfg", ec);
        return trusted.path() / "f.ezcfg";
      }
      case kElsewhere: return Package(R"(right="01")", item, "g.ezcfg", open);
    }
    return {};
  };
  struct Case {
    Place where;
    uint8_t mask;
    int result;
  } cases[] = {
      {kTrusted, 0x01, 0},          {kTrusted, 0x0D, 0},           {kWorldWritableFile, 0x01, 1},
      {kGroupWritableFolder, 0x0D, 1}, {kOtherOwner, 0x01, 1},     {kSubfolder, 0x01, 1},
      {kLinkOut, 0x01, 1},          {kElsewhere, 0x01, 1},         {kElsewhere, 0x0D, 1},
      {kElsewhere, 0xFF, 0},        {kWorldWritableFile, 0xFF, 0},
  };
  for (const auto& c : cases) {
    ::chmod(trusted.path().c_str(), 0755);
    const fs::path p = place(c.where);
    request.accessMask = c.mask;
    got.clear();
    EXPECT_EQ(Run(p), c.result) << "place " << int(c.where) << " mask " << int(c.mask);
    EXPECT_EQ(got.empty(), c.result != 0) << "place " << int(c.where) << " mask " << int(c.mask);
    EXPECT_EQ(TrustedPackagePath(p, trusted.path()).has_value(), c.where == kTrusted) << int(c.where);
  }
  // A package folder that is not the program's own is never trusted, however
  // it is owned.
  EXPECT_FALSE(TrustedPackagePath(place(kTrusted), inside).has_value());
}

// A folder above the package folder that others may write is safe only
// when it is a sticky folder of root's (as /tmp is): there nobody else can
// move root's folders below it away. Sticky folders of another account and
// world-writable folders without the sticky bit are not, and the package
// folder itself never gets the exemption.
TEST_F(Apply, AStickyFolderAboveIsTrustedOnlyWhenRootOwnsIt) {
  TrustedFolder trusted;
  if (std::string why = trusted.Problem(); !why.empty()) GTEST_SKIP() << why;
  const std::string item = R"(<item cmd1="60" cmd2="11" data="01"/>)";
  struct Case {
    const char* name;
    mode_t aboveMode;
    uid_t aboveOwner;
    mode_t folderMode;
    bool trustedThere;
  } cases[] = {
      {"root-owned sticky folder above", 01777, 0, 0755, true},
      {"root-owned sticky folder above, not writable", 01755, 0, 0755, true},
      {"sticky folder of another account above", 01777, 65534, 0755, false},
      {"sticky folder of another account above, not writable", 01755, 65534, 0755, false},
      {"world-writable folder above without the sticky bit", 0777, 0, 0755, false},
      {"group-writable folder above without the sticky bit", 0775, 0, 0755, false},
      {"the package folder itself sticky and world-writable", 0755, 0, 01777, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path above = trusted.path().parent_path() / ("above-" + std::to_string(n++));
    const fs::path folder = above / "usercfg";
    fs::create_directories(folder);
    ASSERT_EQ(::chown(above.c_str(), c.aboveOwner, c.aboveOwner), 0) << c.name;
    ASSERT_EQ(::chmod(above.c_str(), c.aboveMode), 0) << c.name;
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0) << c.name;
    const fs::path p = Package(R"(right="01")", item, "p.ezcfg", folder);
    EXPECT_EQ(TrustedPackagePath(p, folder).has_value(), c.trustedThere) << c.name;
    // The rule decides what a Basic User's apply does.
    request.trustedFolder = folder;
    request.accessMask = 0x01;
    got.clear();
    EXPECT_EQ(Run(p), c.trustedThere ? 0 : 1) << c.name;
    EXPECT_EQ(got.empty(), !c.trustedThere) << c.name;
  }
}

}  // namespace
}  // namespace usertool
