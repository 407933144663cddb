// corehelp through the real transport server against the simulator: a pty
// for the serial link, loopback TCP for a station reached as a TCP client,
// and loopback UDP for discovery.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "channel.h"
#include "corehelp/linkhelp_api.h"
#include "nodrel/nodrel.h"
#include "corehelp/shared_files.h"
#include "platform/folders.h"
#include "pty_channel.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;
using velsim::Node;

namespace {

using velsimtest::EndToEnd;

void expectIdentity(LinkhelpHandle h) {
  char sn[32] = {};
  EXPECT_EQ(0, Linkhelp_GetSerialNumber(h, sn, sizeof sn));
  EXPECT_STREQ("123-456789", sn);
  EXPECT_EQ(0, Linkhelp_GetAndCompareInstrID(h, 0x05030000));
  char model[128] = {};
  EXPECT_EQ(0, Linkhelp_GetModelName(h, model, sizeof model));
  EXPECT_STREQ("SIM-1", model);
  char16_t fw[16] = {};
  int number = 0;
  EXPECT_EQ(0, Linkhelp_GetFirmwareVersion(h, fw, &number, 16));
  EXPECT_EQ(12301, number);
}

TEST_F(EndToEnd, InstrumentOnAPty) {
  onPty(inst);
  detectAndOpen();
  EXPECT_EQ(8, inst->mode);
  expectIdentity(h);
  uint32_t mode = 0;
  EXPECT_EQ(0, Linkhelp_GetRunningMode(h, nullptr, &mode));
  EXPECT_EQ(8u, mode);
  EXPECT_EQ(0, Linkhelp_EnterRunningMode(h, nullptr, 1));
  EXPECT_EQ(1, inst->mode);
}

TEST_F(EndToEnd, InstrumentBehindARelay) {
  auto relay = std::make_shared<Node>(Node::Kind::Relay);
  relay->setDownstream(inst);
  onPty(relay);
  DxbHeader hd = serialHeader(21);
  hd.cradle = 0x81;
  Linkhelp_SetDxbHeader(h, hd);
  ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
  EXPECT_TRUE(relay->switchedThrough());
  EXPECT_EQ(14, inst->mode);
  expectIdentity(h);
  Linkhelp_CloseDevice(h, 0);
  // Without a stop event closing does not wait for the relay to settle: the
  // escape is on its way when the call returns, and the relay acts on it a
  // line time later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (relay->switchedThrough() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(relay->switchedThrough()) << "closing sends the escape";
}

TEST_F(EndToEnd, InstrumentInAStationCradleOverTcp) {
  auto station = std::make_shared<Node>(Node::Kind::Station);
  station->setCradle(3, inst);
  velsim::TcpServerTransport tcp(station);
  ASSERT_TRUE(tcp.ok());
  h = Linkhelp_create();
  DxbHeader hd = corehelp::dxbDefault();
  hd.version = 21;
  hd.transport = DXB_TRANSPORT_STATION;
  hd.stationMode = 1;
  hd.cradle = 3;
  corehelp::dxbSetIpAddress(hd, u"127.0.0.1");
  corehelp::dxbSetTcpPort(hd, tcp.port());
  Linkhelp_SetDxbHeader(h, hd);
  ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
  EXPECT_EQ(3, station->selectedCradle());
  EXPECT_TRUE(station->switchedThrough());
  expectIdentity(h);
  Linkhelp_CloseDevice(h, 1);

  hd.cradle = 0x8B;
  Linkhelp_SetDxbHeader(h, hd);
  EXPECT_EQ(LINK_ERR_BAD_CRADLE, Linkhelp_OpenDevice(h, nullptr, 0, 1));
}

TEST_F(EndToEnd, FaultsGiveTheirResultCodes) {
  onPty(inst);
  detectAndOpen();
  Linkhelp_SetManualTotalTimeout(h, 300);
  struct Case {
    const char* name;
    std::function<void(Node&)> fault;
    std::function<int()> call;
    int expected;
  };
  Case cases[] = {
      {"silence", [](Node& n) { n.faults.silence = true; },
       [&] { char t[32]; return Linkhelp_GetSerialNumber(h, t, sizeof t); }, LINK_ERR_NO_ANSWER},
      {"corrupt check", [](Node& n) { n.faults.corruptCheck = true; },
       [&] { char t[32]; return Linkhelp_GetSerialNumber(h, t, sizeof t); }, LINK_ERR_NO_ANSWER},
      {"refusal", [](Node& n) { n.mode = 1; n.refuseModeChange = true; },
       [&] { return Linkhelp_EnterCommMode(h, nullptr); }, LINK_ERR_REFUSED},
      {"short reply", [](Node& n) { n.faults.shortReplies = true; },
       [&] { char t[32]; return Linkhelp_GetSerialNumber(h, t, sizeof t); }, LINK_ERR_BAD_REPLY},
      {"wrong serial", [](Node& n) { n.serial = {0x09, 0x87, 0x65, 0x43, 0x21}; },
       [&] { return Linkhelp_GetAndCompareTheSN(h, "123-456789"); }, LINK_ERR_SN_MISMATCH},
      {"wrong id", [](Node& n) { n.id = 0x05040000; },
       [&] { return Linkhelp_GetAndCompareInstrID(h, 0x05030000); }, LINK_ERR_ID_MISMATCH},
      {"garbage before a frame", [](Node& n) { n.faults.garbageBefore = 40; },
       [&] { return Linkhelp_GetAndCompareTheSN(h, "123-456789"); }, 0},
      {"slow bytes", [](Node& n) { n.faults.byteDelayMicros = 300; },
       [&] { return Linkhelp_GetAndCompareTheSN(h, "123-456789"); }, 0},
      {"baud throttle", [](Node& n) { n.faults.baud = 9600; },
       [&] { return Linkhelp_GetAndCompareTheSN(h, "123-456789"); }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const velsim::Bytes savedSerial = inst->serial;
    const uint32_t savedId = inst->id;
    c.fault(*inst);
    EXPECT_EQ(c.expected, c.call());
    inst->faults = {};
    inst->refuseModeChange = false;
    inst->serial = savedSerial;
    inst->id = savedId;
  }
}

// The reply frame's header says where it ends, so a whole frame is taken as
// soon as it is in, even on a line whose quiet gap is far longer than the
// exchange.
TEST_F(EndToEnd, CompleteFrameEndsTheReadWithoutWaitingForQuiet) {
  onPty(inst);
  detectAndOpen();
  linkhelp::DevicePara para;
  para.ReadIntervalTimeout = 30000;  // a quiet gap of ten seconds
  para.ReadTotalTimeout = 20000;
  Linkhelp_SetDevicePara(h, para);
  Linkhelp_SetManualTotalTimeout(h, 20000);  // hands the whole record to the link
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, Linkhelp_GetAndCompareTheSN(h, "123-456789"));
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(spent, std::chrono::seconds(8));
}

// The closing mode check of an open, on each road that makes it: straight
// on a pty, behind a serial relay, and in a station's cradle over TCP. An
// instrument that does not answer for its mode once switched is still
// opened; one that answers with the wrong mode is not.
struct ModeCheckCase {
  const char* name;
  enum Road { Direct, Relay, Cradle } road;
  uint8_t cradle;
  bool silentRead;  // else the instrument refuses the switch and stays in mode 1
  int expected;
  uint8_t modeAfter;
};

void PrintTo(const ModeCheckCase& c, std::ostream* os) { *os << c.name; }

class OpenModeCheck : public EndToEnd, public ::testing::WithParamInterface<ModeCheckCase> {};

TEST_P(OpenModeCheck, OnlyAModeThatWasReadAndIsWrongFailsTheOpen) {
  const ModeCheckCase& c = GetParam();
  if (c.silentRead) inst->faults.silentModeRead = true;
  else inst->refuseModeChange = true;
  DxbHeader hd = serialHeader(21);
  hd.cradle = c.cradle;
  std::unique_ptr<velsim::TcpServerTransport> tcp;
  switch (c.road) {
    case ModeCheckCase::Direct:
      onPty(inst);
      break;
    case ModeCheckCase::Relay: {
      auto relay = std::make_shared<Node>(Node::Kind::Relay);
      relay->setDownstream(inst);
      onPty(relay);
      break;
    }
    case ModeCheckCase::Cradle: {
      auto station = std::make_shared<Node>(Node::Kind::Station);
      station->setCradle(c.cradle & 0x7F, inst);
      tcp = std::make_unique<velsim::TcpServerTransport>(station);
      ASSERT_TRUE(tcp->ok());
      h = Linkhelp_create();
      hd = corehelp::dxbDefault();
      hd.version = 21;
      hd.transport = DXB_TRANSPORT_STATION;
      hd.stationMode = 1;
      hd.cradle = c.cradle;
      corehelp::dxbSetIpAddress(hd, u"127.0.0.1");
      corehelp::dxbSetTcpPort(hd, tcp->port());
      break;
    }
  }
  Linkhelp_SetDxbHeader(h, hd);
  EXPECT_EQ(c.expected, Linkhelp_OpenDevice(h, nullptr, 0, 1));
  EXPECT_EQ(c.modeAfter, inst->mode);
  if (c.expected == 0) expectIdentity(h);  // the open link works
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OpenModeCheck,
    ::testing::Values(ModeCheckCase{"DirectSilent", ModeCheckCase::Direct, 0, true, 0, 8},
                      ModeCheckCase{"DirectWrong", ModeCheckCase::Direct, 0, false, LINK_ERR_REFUSED, 1},
                      ModeCheckCase{"RelaySilent", ModeCheckCase::Relay, 0x81, true, 0, 14},
                      ModeCheckCase{"RelayWrong", ModeCheckCase::Relay, 0x81, false, LINK_ERR_REFUSED, 1},
                      ModeCheckCase{"CradleSilent", ModeCheckCase::Cradle, 3, true, 0, 8},
                      ModeCheckCase{"CradleMode2Silent", ModeCheckCase::Cradle, 0x83, true, 0, 14},
                      ModeCheckCase{"CradleWrong", ModeCheckCase::Cradle, 0x83, false, LINK_ERR_REFUSED, 1}),
    [](const ::testing::TestParamInfo<ModeCheckCase>& i) { return std::string(i.param.name); });

// The last step of detection: an echo of the candidate version confirms it
// (and may carry the address words); an instrument that has just switched
// versions may not echo at all, and then the candidate stands with the
// default address words.
TEST_F(EndToEnd, VersionEcho) {
  struct Case {
    const char* name;
    bool silentEcho;
    int32_t address1, address2;  // what the instrument uses
    int32_t expect1, expect2;    // what detection reports
  } cases[] = {
      {"echoed", false, 5, 1, 5, 1},
      {"echoed with address words", false, 0x0102, 0x0304, 0x0102, 0x0304},
      {"silent", true, 5, 1, 5, 1},
      {"silent, address words never told", true, 0x0102, 0x0304, 5, 1},
  };
  onPty(inst);
  Linkhelp_SetDxbHeader(h, serialHeader(0));
  ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inst->faults.silentEcho = c.silentEcho;
    inst->address1 = c.address1;
    inst->address2 = c.address2;
    DxbHeader hd = serialHeader(0);
    hd.address1 = hd.address2 = 0x55;
    EXPECT_EQ(1, Linkhelp_DetectInstrument(h, &hd, 0));
    EXPECT_EQ(21, hd.version);
    EXPECT_EQ(c.expect1, hd.address1);
    EXPECT_EQ(c.expect2, hd.address2);
  }
  // Detected without an echo, the instrument is opened and answers.
  inst->address1 = 5;
  inst->address2 = 1;
  DxbHeader hd = serialHeader(0);
  ASSERT_EQ(1, Linkhelp_DetectInstrument(h, &hd, 0));
  Linkhelp_CloseDevice(h, 0);
  Linkhelp_SetDxbHeader(h, hd);
  ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
  EXPECT_EQ(8, inst->mode);
  expectIdentity(h);
}

TEST_F(EndToEnd, EscapeThatCannotBeWritten) {
  h = Linkhelp_create();
  DxbHeader hd = serialHeader(0);
  hd.serialPort = 99;  // no such port: writes report nothing written
  Linkhelp_SetDxbHeader(h, hd);
  Linkhelp_OpenDevice(h, nullptr, 0, 1);
  EXPECT_EQ(LINK_ERR_ESCAPE_FAILED, Linkhelp_SetRelayMode(h, hd, 0, 0));
}

TEST_F(EndToEnd, DiscoveryOnLoopback) {
  const uint8_t us[4] = {1, 0, 0, 127};  // reported as 127.0.0.1, which is this computer
  velsim::DiscoveryResponder station(velsim::DiscoveryResponder::stationReply("STATION-01", 9800, 0x0003, us), 0, 2);
  ASSERT_NE(0, station.port());
  h = Linkhelp_create();
  ASSERT_EQ(1, Linkhelp_StartServer(h, station.port(), 0, 0));
  h->discoveryAddress = "127.0.0.1";
  linkhelp::TCPCLIENT list[20] = {};
  uint32_t count = 0;
  EXPECT_EQ(1, Linkhelp_EnumTcpClients(h, list, &count));
  ASSERT_EQ(1u, count) << "two answers from one address make one station";
  EXPECT_EQ(9800u, list[0].dwTcpPort);
  EXPECT_EQ(std::u16string(u"127.0.0.1"), list[0].strIp);

  DxbHeader hd = corehelp::dxbDefault();
  hd.transport = DXB_TRANSPORT_STATION;
  corehelp::dxbSetIpAddress(hd, u"127.0.0.1");
  Linkhelp_SetDxbHeader(h, hd);
  StationInfo info{};
  EXPECT_EQ(1, Linkhelp_IsDeviceAvailable(h, &info));
  EXPECT_STREQ("STATION-01", info.text);
  EXPECT_EQ(9800, info.port);
  EXPECT_STREQ("127.0.0.1", info.reportedIp);
  EXPECT_EQ(0x0002, info.flags) << "bit 0 cleared: the station reports this computer";
}

// A detection pass that is told to stop does not sit out the second that
// stations get to answer.
TEST_F(EndToEnd, DiscoveryWaitEndsWhenCancelled) {
  const uint8_t us[4] = {1, 0, 0, 127};
  velsim::DiscoveryResponder station(velsim::DiscoveryResponder::stationReply("STATION-01", 9800, 0x0003, us), 0, 1);
  ASSERT_NE(0, station.port());
  h = Linkhelp_create();
  ASSERT_EQ(1, Linkhelp_StartServer(h, station.port(), 0, 0));
  h->discoveryAddress = "127.0.0.1";
  velmora::ManualResetEvent cancel;
  cancel.set();
  linkhelp::TCPCLIENT list[20] = {};
  uint32_t count = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(1, Linkhelp_EnumTcpClientsCancellable(h, list, &count, &cancel));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_LE(count, 1u);
}

// A line carries one byte after the other in each direction, each way on its
// own clock: bytes put on a busy line wait for those before them.
TEST(LinePacer, BytesQueueBehindTheOnesOnTheLine) {
  using velsim::LinePacer;
  const auto t0 = LinePacer::Clock::now();
  const auto ms = [](int n) { return std::chrono::milliseconds(n); };
  LinePacer line(1000);  // a hundred bytes a second
  EXPECT_EQ(line.through(10, t0), t0 + ms(100));
  EXPECT_EQ(line.through(10, t0), t0 + ms(200)) << "queued behind the first ten";
  EXPECT_EQ(line.through(1, t0 + ms(1000)), t0 + ms(1010)) << "an idle line starts when the byte is ready";
  EXPECT_EQ(line.burst(), 1u);
  EXPECT_EQ(LinePacer(115200).burst(), 11u);
  LinePacer open;
  EXPECT_EQ(open.through(1000, t0), t0) << "no baud rate: no wait";
}

// With a baud rate set, the simulator hears a request only when the line
// would have carried it, and its reply takes the line's time too, so an
// exchange costs at least both frames' bytes at ten bits each. The
// transport counts every byte each way.
TEST_F(EndToEnd, BaudThrottleCarriesRequestAndReply) {
  onPty(inst);
  detectAndOpen();
  linkhelp::DevicePara para;
  para.ReadIntervalTimeout = 200;
  para.ReadTotalTimeout = 3000;
  Linkhelp_SetDevicePara(h, para);
  size_t replySize = 0;
  int handlerMs = 0;
  inst->registerCommand(0x3001, [&replySize, &handlerMs](Node&, const velsim::Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(handlerMs));
    return velsim::Reply::ok(velsim::Bytes(replySize, 0x5A));
  });
  const uint32_t word = (uint32_t(Linkhelp_InquiryCommandRevision(h, 0x3001)) << 16) | 0x3001;
  constexpr uint32_t kBaud = 9600;
  // The last case's node takes its time to answer, longer than the
  // simulator's own latency: its reply still takes the line's time after it.
  struct Case {
    size_t request, reply;
    int handlerMs;
  } cases[] = {{200, 0, 0}, {0, 200, 0}, {100, 100, 0}, {20, 300, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.request) + " out, " + std::to_string(c.reply) + " back");
    replySize = c.reply;
    handlerMs = c.handlerMs;
    inst->faults.baud = kBaud;
    const velsim::Bytes payload(c.request, 0xA5);
    const uint64_t in0 = pty->bytesIn(), out0 = pty->bytesOut();
    uint32_t status = 0;
    uint8_t* reply = nullptr;
    int len = -1;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(1, Linkhelp_SendAndRecv4(h, 0, word, payload.data(), static_cast<int>(payload.size()), &status, &reply,
                                       &len, 1));
    const auto spent = std::chrono::steady_clock::now() - start;
    inst->faults = {};
    EXPECT_EQ(static_cast<int>(c.reply), len);
    const uint64_t in = pty->bytesIn() - in0, out = pty->bytesOut() - out0;
    EXPECT_EQ(NODREL_OVERHEAD + c.request, in);
    EXPECT_EQ(NODREL_OVERHEAD + c.reply, out);
    const auto wire = std::chrono::microseconds((in + out) * 10 * 1000000 / kBaud);
    EXPECT_GE(spent, wire);
    if (c.handlerMs) {
      const auto handler = std::chrono::milliseconds(c.handlerMs) - velsim::Transport::kAnswerLatency;
      EXPECT_GE(spent, wire + handler);
    }
    EXPECT_EQ(velsim::Bytes(c.reply, 0x5A), velsim::Bytes(reply, reply + len));
  }
}

// An instrument answers a rate switch at the old rate and moves then. Once
// the answer is in, the node must have moved: a test that looks at it then
// must not race the transport thread to the new rate.
TEST_F(EndToEnd, RateSwitchIsTheNodesStateOnceItsReplyIsIn) {
  onPty(inst);
  detectAndOpen();
  inst->registerCommand(0x3002, [](Node& n, const velsim::Request& r) {
    n.baudAfterReply = r.payload.empty() ? 0u : 19200u;
    return velsim::Reply::ok();
  });
  const uint32_t word = (uint32_t(Linkhelp_InquiryCommandRevision(h, 0x3002)) << 16) | 0x3002;
  for (int i = 0; i < 40; ++i) {
    const velsim::Bytes payload(i % 2, 0x01);
    uint32_t status = 0;
    uint8_t* reply = nullptr;
    int len = -1;
    ASSERT_EQ(1, Linkhelp_SendAndRecv4(h, 0, word, payload.data(), static_cast<int>(payload.size()), &status, &reply,
                                       &len, 1));
    ASSERT_EQ(i % 2 ? 19200u : 0u, inst->currentFaults().baud) << "switch " << i;
  }
}

}  // namespace
