// Applying packages to the simulator on a pty: the instrument checks, data
// sources, masks, noise items, the level at apply time and the stops.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "corehelp/shared_files.h"
#include "platform/manual_reset_event.h"
#include "qfw/qfw_writer.h"
#include "test_support.h"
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

TEST_F(Apply, LevelIsCheckedOnTheBytesApplied) {
  const std::string item = R"(<item cmd1="60" cmd2="11"/>)";
  struct Case {
    uint8_t mask;
    const char* right;
    int result;
  } cases[] = {{0x01, "01", 0}, {0x01, "02", 0}, {0x01, "0D", 1}, {0x0D, "0D", 0},
                   {0x0D, "0F", 1}, {0xFF, "0F", 0}, {0x0D, "FF", 1}, {0xFF, "FF", 0}};
  for (const auto& c : cases) {
    request.accessMask = c.mask;
    EXPECT_EQ(Run(Package(std::string("right=\"") + c.right + "\"", item)), c.result) << int(c.mask) << c.right;
  }
  // Where the package lies does not matter: its own level decides, in a
  // folder anyone may write too.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0777);
  const auto foreign = Package(R"(right="01")", item, "f.ezcfg", elsewhere);
  ::chmod(foreign.c_str(), 0666);
  request.accessMask = 0x01;
  EXPECT_EQ(Run(foreign), 0);
  // Chosen as a basic package, swapped for an administrator's before Go.
  request.accessMask = 0x01;
  const auto chosen = Package(R"(right="01")", item, "s.ezcfg");
  Package(R"(right="FF")", item, "s.ezcfg");
  got.clear();
  EXPECT_EQ(Run(chosen), 1);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace usertool
