// CDeviceLink against the simulated instrument on a pty: the revision cache
// seen from the instrument's side, refusals and silence, the running-mode
// restore on destruction, the header it hands to corehelp, and what a link
// without a handle answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "corehelp/shared_files.h"
#include "modkit/device_link.h"
#include "nodrel/nodrel.h"
#include "platform/folders.h"
#include "platform/manual_reset_event.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kEcho = 0x3010;
constexpr uint8_t kEchoRevision = 4;
constexpr uint8_t kCommMode = 8;

class LinkOverPty : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("link-pty").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    node->revisions[kEcho] = kEchoRevision;
    node->registerCommand(kEcho, [this](velsim::Node&, const velsim::Request& r) {
      ++echoes;
      return velsim::Reply::ok(r.payload);
    });
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    // As a module has it from its instrument record: detected before.
    header.transport = DXB_TRANSPORT_SERIAL;
    header.serialPort = 7;
    header.baudRate = 115200;
    header.version = node->version;
    header.address1 = node->address1;
    header.address2 = node->address2;
  }
  void TearDown() override {
    pty.reset();
    fs::remove_all(dir);
  }

  void Open(CDeviceLink& link) {
    link.SetDxbHeader(header);
    ASSERT_EQ(0, link.OpenDevice(nullptr, 0, 1));
  }
  // Framed commands the instrument got from here on.
  void Mark() { mark = node->seen().size(); }
  std::vector<uint16_t> Since() const {
    auto all = node->seen();
    return {all.begin() + static_cast<long>(mark), all.end()};
  }
  // Each revision query reaches the instrument as the command's code
  // without reaching its handler.
  int EchoQueries() const {
    auto s = Since();
    return static_cast<int>(std::count(s.begin(), s.end(), kEcho)) - echoes;
  }

  fs::path dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  std::unique_ptr<velsim::PtyTransport> pty;
  DxbHeader header{};
  size_t mark = 0;
  std::atomic<int> echoes{0};
};

TEST_F(LinkOverPty, RevisionIsAskedOncePerCodeAndObject) {
  const uint8_t payload[] = {0xA5, 0x01};
  {
    CDeviceLink link;
    Open(link);
    Mark();
    uint16_t code = 0;
    uint8_t* reply = nullptr;
    int length = 0;
    ASSERT_EQ(1, link.SendAndRecv(0, kEcho, payload, 2, &code, &reply, &length, 3));
    EXPECT_EQ(linkReplyCode(kEcho), code);
    ASSERT_EQ(2, length);
    EXPECT_EQ(0xA5, reply[0]);
    EXPECT_EQ(1, link.SendAndRecv(0, kEcho, payload, 2, &code, &reply, &length, 3));
    // The station exchange shares the cache.
    code = 0;
    EXPECT_EQ(1, link.SendAndRecv3(header, kEcho, payload, 2, &code, &reply, &length, 3));
    EXPECT_EQ(linkReplyCode(kEcho), code);
    EXPECT_EQ(kEchoRevision, link.GetCommandRevision(kEcho));
    EXPECT_EQ(3, echoes) << "each went with the instrument's revision, else it would have refused it";
    EXPECT_EQ(1, EchoQueries());
    // The plain inquiry is never cached.
    EXPECT_EQ(kEchoRevision, link.InquiryCommandRevision(kEcho));
    EXPECT_EQ(2, EchoQueries());
    // Reset forgets the revisions but keeps the open link.
    link.Reset();
    EXPECT_TRUE(link.revisions.empty());
    EXPECT_EQ(1, link.SendAndRecv(0, kEcho, payload, 2, &code, &reply, &length, 3));
    EXPECT_EQ(3, EchoQueries());
    link.CloseDevice();
  }
  CDeviceLink fresh;
  Open(fresh);
  Mark();
  echoes = 0;
  uint16_t code = 0;
  uint8_t* reply = nullptr;
  int length = 0;
  ASSERT_EQ(1, fresh.SendAndRecv(0, kEcho, payload, 2, &code, &reply, &length, 3));
  EXPECT_EQ(1, EchoQueries()) << "a new object asks again";
}

// Refusals and silence through both 16-bit exchanges.
TEST_F(LinkOverPty, RefusalAndSilenceAnswerZero) {
  struct Case {
    const char* what;
    uint16_t command;
    velsim::Handler handler;  // none: the instrument does not know the code
    uint16_t replyCode;
  };
  const Case cases[] = {
      {"refused by the handler", 0x3020, [](velsim::Node&, const velsim::Request&) { return velsim::Reply::refuse(4); },
       0x7104},
      {"unknown to the instrument", 0x3021, nullptr, uint16_t(0x7100 | NODREL_REFUSED_UNKNOWN)},
      {"no answer", 0x3022, [](velsim::Node&, const velsim::Request&) { return velsim::Reply::silent(); }, 0},
  };
  CDeviceLink link;
  Open(link);
  const uint8_t payload[] = {1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.handler) node->registerCommand(c.command, c.handler);
    for (bool station : {false, true}) {
      SCOPED_TRACE(station ? "SendAndRecv3" : "SendAndRecv");
      uint16_t code = 0xBEEF;
      uint8_t* reply = nullptr;
      int length = 0;
      const int rc = station ? link.SendAndRecv3(header, c.command, payload, 1, &code, &reply, &length, 1)
                             : link.SendAndRecv(0, c.command, payload, 1, &code, &reply, &length, 1);
      EXPECT_EQ(0, rc);
      EXPECT_EQ(c.replyCode, code) << std::hex << code;
      EXPECT_EQ(c.replyCode != 0, linkIsRefusal(code));
    }
  }
}

TEST_F(LinkOverPty, DestructionRestoresRunningModeOnlyWhenAsked) {
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    {
      CDeviceLink link;
      Open(link);
      ASSERT_EQ(kCommMode, node->mode);
      link.SetRestoreRunningMode(flag);
      Mark();
    }
    const auto sent = Since();
    if (flag == 0) {
      EXPECT_TRUE(sent.empty()) << sent.size() << " commands, first " << std::hex << sent.front();
      EXPECT_EQ(kCommMode, node->mode);
    } else {
      EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), uint16_t{0x228A}));
      EXPECT_EQ(1, node->mode);
    }
  }
}

TEST_F(LinkOverPty, OwnHeaderIsHandedOnWithoutCopy) {
  CDeviceLink link;
  link.header = header;
  link.SetDxbHeader(link.header);
  EXPECT_EQ(7, link.header.serialPort);
  // corehelp has it: the open reaches the instrument on COM7.
  Mark();
  ASSERT_EQ(0, link.OpenDevice(nullptr, 0, 1));
  EXPECT_FALSE(Since().empty());
  EXPECT_EQ(kCommMode, node->mode);
  // Another header is copied in.
  DxbHeader other = header;
  other.serialPort = 9;
  link.SetDxbHeader(other);
  EXPECT_EQ(9, link.header.serialPort);
  link.CloseDevice();
}

// The steps every module's device work takes, through the object.
// A port whose device is gone: the link keeps why it did not open, for
// the module's box after the link's handle is gone, and forgets it again
// once an open works. The shared box text puts it under the language text.
TEST_F(LinkOverPty, FailedOpenKeepsTheDeviceAndReason) {
  const std::string missing = (dir / "ttyGone0").string();
  std::ofstream(corehelp::HostSettingsFile(), std::ios::trunc)
      << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\nCOM9=" << missing << "\r\n";
  CDeviceLink link;
  DxbHeader gone = header;
  gone.serialPort = 9;
  link.SetDxbHeader(gone);
  // corehelp lets the open itself pass when the mode cannot be read; the
  // first exchange fails.
  link.OpenDevice(nullptr, 0, 1);
  EXPECT_NE(0, link.EnterRunningMode(nullptr, 1)) << "nothing answers on a port that did not open";
  EXPECT_EQ("COM9 - " + missing + ": no such device", link.OpenProblem());
  EXPECT_EQ("Cannot open COM Port.\nCOM9 - " + missing + ": no such device",
            modkit::WithOpenProblem("Cannot open COM Port.", link.OpenProblem()));

  link.SetDxbHeader(header);
  ASSERT_EQ(0, link.OpenDevice(nullptr, 0, 1));
  EXPECT_EQ("", link.OpenProblem());
  EXPECT_EQ("Cannot open COM Port.", modkit::WithOpenProblem("Cannot open COM Port.", link.OpenProblem()));
  EXPECT_EQ(0, link.CloseDevice());
}

TEST_F(LinkOverPty, ForwardsOnAnOpenLink) {
  velmora::ManualResetEvent stop;
  CDeviceLink link;
  link.SetDxbHeader(header);
  ASSERT_EQ(0, link.OpenDevice(&stop, 0, 1));
  EXPECT_EQ(0, link.GetAndCompareTheSN(0, "123-456789"));
  EXPECT_EQ(LINK_ERR_SN_MISMATCH, link.GetAndCompareTheSN(0, "123-456780"));
  EXPECT_EQ(0, link.SetManualTotalTimeout(15000));
  DxbHeader probed{};
  EXPECT_EQ(1, link.DetectInstrument(&probed, 0));
  EXPECT_EQ(node->version, probed.version);
  StationInfo info{};
  EXPECT_EQ(1, link.IsDeviceAvailable(&info)) << "a serial link is always there";
  EXPECT_EQ(0, link.IsStopped());
  stop.set();
  EXPECT_EQ(1, link.IsStopped());
  stop.reset();
  EXPECT_EQ(0, link.EnterRunningMode(nullptr, 1));
  EXPECT_EQ(1, node->mode);
  EXPECT_EQ(0, link.CloseDevice());
}

// Linkhelp_create failed: the result codes say the device object is missing,
// the yes/no answers say no, and nothing is sent anywhere.
TEST(DeviceLinkWithoutHandle, AnswersNoDeviceObject) {
  CDeviceLink link;
  LinkhelpHandle real = link.handle;
  link.handle = nullptr;
  struct Case {
    const char* what;
    std::function<int()> call;
    int expected;
  };
  DxbHeader h{};
  StationInfo info{};
  const Case cases[] = {
      {"OpenDevice", [&] { return link.OpenDevice(nullptr, 0, 1); }, LINK_ERR_NO_DEVICE_OBJECT},
      {"CloseDevice", [&] { return link.CloseDevice(); }, LINK_ERR_NO_DEVICE_OBJECT},
      {"SetManualTotalTimeout", [&] { return link.SetManualTotalTimeout(15000); }, LINK_ERR_NO_DEVICE_OBJECT},
      {"EnterRunningMode", [&] { return link.EnterRunningMode(nullptr, 1); }, LINK_ERR_NO_DEVICE_OBJECT},
      {"GetAndCompareTheSN", [&] { return link.GetAndCompareTheSN(0, "123-456789"); }, LINK_ERR_NO_DEVICE_OBJECT},
      {"IsStopped", [&] { return link.IsStopped(); }, 0},
      {"ClearBuffer", [&] { return link.ClearBuffer(0); }, 0},
      {"DetectInstrument", [&] { return link.DetectInstrument(&h, 0); }, 0},
      {"IsDeviceAvailable", [&] { return link.IsDeviceAvailable(&info); }, 0},
      {"InquiryCommandRevision", [&] { return int(link.InquiryCommandRevision(0x3010)); }, 255},
      {"InquiryCommandRevision of code 0", [&] { return int(link.InquiryCommandRevision(0)); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.call()) << c.what;
  uint16_t code = 0xBEEF;
  uint8_t* reply = nullptr;
  int length = 0;
  EXPECT_EQ(0, link.SendAndRecv(0, 0x3010, nullptr, 0, &code, &reply, &length, 1));
  EXPECT_EQ(0, code);
  code = 0xBEEF;
  EXPECT_EQ(0, link.SendAndRecv3(h, uint16_t{0x3010}, nullptr, 0, &code, &reply, &length, 1));
  EXPECT_EQ(0, code);
  EXPECT_EQ(255, link.revisions.at(0x3010)) << "a failed query is kept like any answer";
  link.handle = real;
}

}  // namespace
