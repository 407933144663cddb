// The channel against a scripted transport: what is written, what each reply
// does to the exchange, and the result codes of the channel's own commands.
#include <gtest/gtest.h>

#include <chrono>

#include "channel.h"
#include "platform/manual_reset_event.h"
#include "corehelp/linkhelp_api.h"
#include "scripted_device.h"

namespace {

// Each test gets its own channel whose device is the scripted one: a test sets what the instrument
// answers, calls the exported functions and checks the results and the recorded writes. No port is
// opened, so silence and damaged replies can be played at will.
class ChannelTest : public ::testing::Test {
protected:
  void SetUp() override {
    corehelp::setDeviceFactory([this](const char*) { return linkhelp::ComPtr<linkhelp::IDevice>(&dev); });
    h = Linkhelp_create();
    ASSERT_NE(nullptr, h);
    DxbHeader hd = corehelp::dxbDefault();
    // Version 21 is one that knows command revisions; RevisionQueryByVersion shows that 19 sends
    // no such query.
    hd.version = 21;
    hd.transport = DXB_TRANSPORT_SERIAL;
    Linkhelp_SetDxbHeader(h, hd);
  }
  void TearDown() override {
    // The channel goes first, while the factory and the scripted device it uses still exist.
    Linkhelp_destroy(h);
    corehelp::setDeviceFactory({});
  }
  // An instrument whose every command has revision 4 and answers `answer`.
  void instrument(std::function<std::vector<Bytes>(const Request&)> answer) {
    dev.script = [answer](const Bytes& b) -> std::vector<Bytes> {
      Request r = parseRequest(b);
      if (!r.ok) return {};
      // Revision FF with no payload is the question for a command's revision. It is answered here,
      // so the answer function sees only the commands themselves.
      if (r.revision == 0xFF && r.payload.empty()) return {replyFrame(static_cast<uint16_t>(r.code + 0x100), 4, {})};
      return answer(r);
    };
  }
  ScriptedDevice dev;
  LinkhelpHandle h = nullptr;
};

// Each row sends command 2020 with up to three tries. The revision 4 sits in the upper half of
// 00042020, so no revision query is written and the writes count the tries alone. The matching
// reply code is the command plus 100 hex, and its revision returns in the status: revision 2 gives
// 022120.
TEST_F(ChannelTest, ReplyTable) {
  struct Case {
    const char* name;
    std::function<std::vector<Bytes>(const Request&)> answer;
    int result;
    uint32_t status;
    size_t writes;
  };
  // A well-formed reply to some other command, which has to be passed over without using up a try.
  const Bytes stray = replyFrame(0x3333, 0, {9, 9});
  Case cases[] = {
      {"match", [](const Request&) { return std::vector<Bytes>{replyFrame(0x2120, 2, {1, 2, 3})}; }, 1, 0x022120, 1},
      {"refusal after one write", [](const Request&) { return std::vector<Bytes>{replyFrame(0x7100, 0, {0x20, 0x20})}; },
       0, 0x7100, 1},
      {"stray then match in one chunk",
       [&](const Request&) {
         Bytes b = stray;
         Bytes m = replyFrame(0x2120, 0, {7});
         b.insert(b.end(), m.begin(), m.end());
         return std::vector<Bytes>{b};
       },
       1, 0x2120, 1},
      {"stray then match in two chunks",
       [&](const Request&) { return std::vector<Bytes>{stray, replyFrame(0x2120, 0, {7})}; }, 1, 0x2120, 1},
      {"garbage and a split reply",
       [](const Request&) {
         Bytes m = replyFrame(0x2120, 0, {7});
         // Three stray bytes, opening like a probe answer, come before the first five bytes of the
         // reply; the rest arrives in the next chunk. The channel has to find the frame start and
         // join the parts.
         Bytes a = {0x7B, 0x80, 0x00};
         a.insert(a.end(), m.begin(), m.begin() + 5);
         return std::vector<Bytes>{a, Bytes(m.begin() + 5, m.end())};
       },
       1, 0x2120, 1},
      {"silence", [](const Request&) { return std::vector<Bytes>{}; }, 0, 0, 3},
      {"corrupt check", [](const Request&) {
         Bytes m = replyFrame(0x2120, 0, {7});
         // One flipped bit in the last byte spoils the check, so each of the three tries counts as
         // unanswered.
         m.back() ^= 1;
         return std::vector<Bytes>{m};
       }, 0, 0, 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    dev.writes.clear();
    instrument(c.answer);
    // A value no case expects, so an exchange that leaves the status unwritten shows up, even in
    // the silent case, where 0 is due.
    uint32_t status = 0xDEAD;
    uint8_t* reply = nullptr;
    int len = 0;
    EXPECT_EQ(c.result, Linkhelp_SendAndRecv4(h, 0, 0x00042020, nullptr, 0, &status, &reply, &len, 3));
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.writes, dev.writes.size());
  }
}

TEST_F(ChannelTest, ReplyPayloadIsHandedOut) {
  instrument([](const Request& r) { return std::vector<Bytes>{replyFrame(static_cast<uint16_t>(r.code + 0x100), 0, r.payload)}; });
  const uint8_t p[] = {5, 6, 7, 8};
  uint32_t status = 0;
  uint8_t* reply = nullptr;
  int len = 0;
  ASSERT_EQ(1, Linkhelp_SendAndRecv4(h, 0, 0x00043010, p, 4, &status, &reply, &len, 1));
  ASSERT_EQ(4, len);
  EXPECT_EQ(0, std::memcmp(p, reply, 4));
  // The frame as written is taken apart again to show that 00043010 was split into code 3010 and
  // revision 4.
  Request sent = parseRequest(dev.writes.back());
  EXPECT_EQ(0x3010, sent.code);
  EXPECT_EQ(4, sent.revision);
}

TEST_F(ChannelTest, SendAndRecvAsksTheRevisionAndKeepsTheCodeOnRefusal) {
  // Command 2021 is answered; the other one, 2022, is refused with 7101.
  instrument([](const Request& r) -> std::vector<Bytes> {
    if (r.code == 0x2021) return {replyFrame(0x2121, 0, {0x41})};
    return {replyFrame(0x7101, 0, {})};
  });
  // A marker for "not written": the first call replaces it with the reply code, while the refused
  // second call has to leave it.
  uint16_t code = 0xBEEF;
  uint8_t* reply = nullptr;
  int len = 0;
  DxbHeader hd = corehelp::dxbDefault();
  hd.version = 21;
  ASSERT_EQ(1, Linkhelp_SendAndRecv(h, hd, 0x2021, nullptr, 0, &code, &reply, &len, 3));
  EXPECT_EQ(0x2121, code);
  // This call gives no revision, so the channel asks first: one write for the query and one for
  // the command.
  ASSERT_EQ(2u, dev.writes.size());
  EXPECT_EQ(0xFF, parseRequest(dev.writes[0]).revision) << "the revision query";
  EXPECT_EQ(4, parseRequest(dev.writes[1]).revision);
  code = 0xBEEF;
  EXPECT_EQ(0, Linkhelp_SendAndRecv2(h, 0, 0x2022, nullptr, 0, &code, &reply, &len, 3));
  EXPECT_EQ(0xBEEF, code);
}

TEST_F(ChannelTest, RevisionQueryByVersion) {
  instrument([](const Request&) { return std::vector<Bytes>{}; });
  EXPECT_EQ(0, Linkhelp_InquiryCommandRevision(h, 0));
  EXPECT_EQ(4, Linkhelp_InquiryCommandRevision(h, 0x2020));
  // A single write for two calls: the one for code 0 returned without asking.
  EXPECT_EQ(1u, dev.writes.size());
  Linkhelp_SetDXBVersion(h, 19);
  dev.writes.clear();
  EXPECT_EQ(255, Linkhelp_InquiryCommandRevision(h, 0x2020));
  EXPECT_TRUE(dev.writes.empty()) << "no query for a version without revisions";
}

TEST_F(ChannelTest, TimeOutClamps) {
  instrument([](const Request&) { return std::vector<Bytes>{}; });
  // The limits are written back into the channel's parameters by the exchange: 0 is raised to 200
  // and 60000 is lowered to 15000.
  h->para.ReadTotalTimeout = 0;
  Linkhelp_SendAndRecv4(h, 0, 0x00042020, nullptr, 0, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(200u, h->para.ReadTotalTimeout);
  h->para.ReadTotalTimeout = 60000;
  Linkhelp_SendAndRecv4(h, 0, 0x00042020, nullptr, 0, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(15000u, h->para.ReadTotalTimeout);
}

TEST_F(ChannelTest, AStopEndsTheTriesOfAnExchange) {
  velmora::ManualResetEvent stop;
  h->stopEvent = &stop;
  h->para.ReadTotalTimeout = 50;
  // The instrument hears the command, and the user stops before its answer.
  instrument([&stop](const Request&) {
    stop.set();
    return std::vector<Bytes>{};
  });
  EXPECT_EQ(0, Linkhelp_SendAndRecv4(h, 0, 0x00042081, nullptr, 0, nullptr, nullptr, nullptr, 3));
  EXPECT_EQ(1u, dev.writes.size()) << "not sent again after the stop";
  // Without a stop the tries go on.
  stop.reset();
  dev.writes.clear();
  instrument([](const Request&) { return std::vector<Bytes>{}; });
  EXPECT_EQ(0, Linkhelp_SendAndRecv4(h, 0, 0x00042081, nullptr, 0, nullptr, nullptr, nullptr, 3));
  EXPECT_EQ(3u, dev.writes.size());
  h->stopEvent = nullptr;  // the event ends with this test, the handle does not
}

// The process's watcher hears of an exchange that found no instrument
// (every try unanswered), with the channel's link; not of an answer, a
// refusal (the instrument is there) or a stop (the user's). Clearing it
// with another context leaves it; with its own, it is heard no more.
TEST_F(ChannelTest, AnExchangeThatFindsNoInstrumentIsToldToTheWatcher) {
  struct Heard {
    std::vector<DxbHeader> links;
  } heard;
  // The lambda captures nothing, so it fits a plain function pointer; the list reaches it through
  // the context.
  auto watch = [](const DxbHeader* link, void* context) { static_cast<Heard*>(context)->links.push_back(*link); };
  DxbHeader hd = h->header;
  hd.serialPort = 7;
  Linkhelp_SetDxbHeader(h, hd);
  h->para.ReadTotalTimeout = 20;
  Linkhelp_SetLostWatch(watch, &heard);
  velmora::ManualResetEvent stop;
  struct Case {
    const char* name;
    std::function<std::vector<Bytes>(const Request&)> answer;
    size_t told;
  } cases[] = {
      {"answered", [](const Request& r) { return std::vector<Bytes>{replyFrame(uint16_t(r.code + 0x100), 0, {})}; }, 0},
      {"refused", [](const Request&) { return std::vector<Bytes>{replyFrame(0x7100, 0, {0x81, 0x20})}; }, 0},
      {"unanswered", [](const Request&) { return std::vector<Bytes>{}; }, 1},
      {"stopped by the user",
       [&stop](const Request&) {
         stop.set();
         return std::vector<Bytes>{};
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heard.links.clear();
    // The last case sets the event, and each case has to start with it clear.
    stop.reset();
    h->stopEvent = &stop;
    instrument(c.answer);
    Linkhelp_SendAndRecv4(h, 0, 0x00042081, nullptr, 0, nullptr, nullptr, nullptr, 3);
    ASSERT_EQ(heard.links.size(), c.told);
    if (c.told) {
      EXPECT_EQ(heard.links[0].serialPort, 7);
      EXPECT_EQ(heard.links[0].transport, DXB_TRANSPORT_SERIAL);
    }
  }
  h->stopEvent = nullptr;
  instrument([](const Request&) { return std::vector<Bytes>{}; });
  int other = 0;
  Linkhelp_ClearLostWatch(&other);
  heard.links.clear();
  Linkhelp_SendAndRecv4(h, 0, 0x00042081, nullptr, 0, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(heard.links.size(), 1u) << "another context leaves the watcher";
  // The watcher belongs to the process and points at a local object, so it must be gone before the
  // test returns.
  Linkhelp_ClearLostWatch(&heard);
  heard.links.clear();
  Linkhelp_SendAndRecv4(h, 0, 0x00042081, nullptr, 0, nullptr, nullptr, nullptr, 1);
  EXPECT_TRUE(heard.links.empty());
}

TEST_F(ChannelTest, NothingIsWrittenWithoutTriesOrWithAHighCodeNothingMatches) {
  instrument([](const Request& r) { return std::vector<Bytes>{replyFrame(static_cast<uint16_t>(r.code + 0x100), 0, {})}; });
  EXPECT_EQ(0, Linkhelp_SendAndRecv4(h, 0, 0x00042020, nullptr, 0, nullptr, nullptr, nullptr, 0));
  EXPECT_TRUE(dev.writes.empty());
  // FF10 plus 100 hex is 10010, which is cut to 0010 in 16 bits. That reply does not match, so
  // both tries are spent.
  EXPECT_EQ(0, Linkhelp_SendAndRecv4(h, 0, 0x0004FF10, nullptr, 0, nullptr, nullptr, nullptr, 2));
  EXPECT_EQ(2u, dev.writes.size());
}

TEST_F(ChannelTest, RawCommandReturnsTheFirstChunk) {
  // Two chunks are on offer, but a raw command, code 0, returns the first as it came and does not
  // wait for a closing brace.
  dev.script = [](const Bytes&) { return std::vector<Bytes>{{0x7B, 0x80}, {0x04, 0x7D}}; };
  const uint8_t probe[] = {0x7B, 0x80, 0x7D};
  uint8_t* reply = nullptr;
  int len = 0;
  ASSERT_EQ(1, Linkhelp_SendAndRecv4(h, 0, 0, probe, 3, nullptr, &reply, &len, 1));
  EXPECT_EQ(2, len);
  EXPECT_EQ(Bytes(probe, probe + 3), dev.writes.at(0)) << "raw bytes go out unframed";
}

TEST_F(ChannelTest, FailedTransferIsNeverACount) {
  dev.failWrites = true;
  EXPECT_LT(Linkhelp_WriteBytes(h, "abc", 3, 0), 0);
  DxbHeader hd = corehelp::dxbDefault();
  EXPECT_EQ(LINK_ERR_ESCAPE_FAILED, Linkhelp_SetRelayMode(h, hd, 0, 0));
  dev.failWrites = false;
  // The escape is 19 bytes long, so 18 written is one short and the relay command must not follow.
  dev.shortWrite = 18;
  EXPECT_EQ(LINK_ERR_ESCAPE_FAILED, Linkhelp_SetRelayMode(h, hd, 2, 0));
  EXPECT_EQ(1u, dev.writes.size()) << "no relay command after a short escape";
}

TEST_F(ChannelTest, RelayPauseWaitsOnlyOnTheCallersStopEvent) {
  enum class Stop { None, OwnEventOnly, Unsignalled, Signalled };
  struct Case {
    const char* name;
    Stop stop;
    bool waits;
  };
  // Only an unsignalled event from the caller makes the 50 ms pause run its length. A signalled
  // one ends it at once, and with none, even if the channel has its own event, there is no wait.
  const Case cases[] = {
      {"no stop event", Stop::None, false},
      {"only the channel's own event", Stop::OwnEventOnly, false},
      {"a stop event nobody sets", Stop::Unsignalled, true},
      {"a stop event already set", Stop::Signalled, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::ManualResetEvent stop(c.stop == Stop::Signalled);
    h->stopEvent = (c.stop == Stop::Unsignalled || c.stop == Stop::Signalled) ? &stop : nullptr;
    if (c.stop == Stop::OwnEventOnly) h->ownEvent = std::make_unique<velmora::ManualResetEvent>();
    dev.writes.clear();
    const auto start = std::chrono::steady_clock::now();
    // Relay mode 0 writes the escape and pauses, with no command after it, so one write of 19
    // bytes is expected.
    EXPECT_EQ(0, Linkhelp_SetRelayMode(h, corehelp::dxbDefault(), 0, 0));
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.waits)
      EXPECT_GE(took, std::chrono::milliseconds(45));
    else
      EXPECT_LT(took, std::chrono::milliseconds(30));
    ASSERT_EQ(1u, dev.writes.size());
    EXPECT_EQ(19u, dev.writes[0].size());
    h->stopEvent = nullptr;  // the event ends with this case, the handle does not
    h->ownEvent.reset();
  }
}

TEST_F(ChannelTest, CradleSelection) {
  instrument([](const Request& r) { return std::vector<Bytes>{replyFrame(static_cast<uint16_t>(r.code + 0x100), 0, {})}; });
  uint8_t pipe = 0;
  // The low seven bits are the cradle, 1 to 10: 8B gives 11 and 80 gives 0, both turned down
  // before anything is written, while 8A gives 10.
  EXPECT_EQ(LINK_ERR_BAD_CRADLE, Linkhelp_SelectCradle(h, h->header, &pipe, 0x8B));
  EXPECT_EQ(LINK_ERR_BAD_CRADLE, Linkhelp_SelectCradle(h, h->header, &pipe, 0x80));
  EXPECT_TRUE(dev.writes.empty());
  EXPECT_EQ(0, Linkhelp_SelectCradle(h, h->header, &pipe, 0x8A));
  EXPECT_EQ(1, pipe);
  EXPECT_EQ((Bytes{0, 10}), parseRequest(dev.writes.back()).payload);
}

TEST_F(ChannelTest, WritesGoToTheServerForATcpClientOfIt) {
  instrument([](const Request& r) { return std::vector<Bytes>{replyFrame(static_cast<uint16_t>(r.code + 0x100), 0, {})}; });
  ASSERT_EQ(1, Linkhelp_StartServer(h, 9820, 9800, 9800));
  // Naming a client's address and port turns the channel's writes from the device to the server
  // object.
  h->para2.strIpAddress = u"127.0.0.1";
  h->para2.DevicePara.dwDataPort = 40000;
  EXPECT_EQ(1, Linkhelp_SendAndRecv4(h, 0, 0x00042020, nullptr, 0, nullptr, nullptr, nullptr, 1));
  EXPECT_TRUE(dev.writes.empty());
  EXPECT_EQ(1u, dev.serverWrites.size());
  velmora::ManualResetEvent stop(true);
  h->para2.DevicePara.hExitEvent = &stop;
  EXPECT_EQ(0, Linkhelp_WriteBytes(h, "x", 1, 0)) << "a set stop event ends server traffic";
  // The event dies with this scope; closing the channel in TearDown must not see it.
  h->para2.DevicePara.hExitEvent = nullptr;
}

TEST_F(ChannelTest, IdentityReplies) {
  struct Case {
    uint16_t code;
    Bytes reply;
    int result;
    std::string text;
  };
  // Five bytes are packed digits: 01 23 45 67 89 reads 0123456789, shown without the leading zero
  // and with a dash after three digits. Ten bytes are text as they stand, and three bytes are no
  // serial number.
  Case cases[] = {
      {0x2020, {0x01, 0x23, 0x45, 0x67, 0x89}, 0, "123-456789"},
      {0x2020, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}, 0, "ABCDEFGHIJ"},
      {0x2020, {1, 2, 3}, LINK_ERR_BAD_REPLY, ""},
  };
  for (auto& c : cases) {
    instrument([&](const Request&) { return std::vector<Bytes>{replyFrame(static_cast<uint16_t>(c.code + 0x100), 0, c.reply)}; });
    char text[32] = {};
    EXPECT_EQ(c.result, Linkhelp_GetSerialNumber(h, text, sizeof text));
    if (c.result == 0) {
      EXPECT_EQ(c.text, text);
    }
  }
  instrument([](const Request&) { return std::vector<Bytes>{replyFrame(0x2120, 0, {0x01, 0x23, 0x45, 0x67, 0x89, 0})}; });
  EXPECT_EQ(LINK_ERR_SN_MISMATCH, Linkhelp_GetAndCompareTheSN(h, "123-456789")) << "6 packed bytes";
  instrument([](const Request&) { return std::vector<Bytes>{replyFrame(0x2120, 0, {0x01, 0x23, 0x45, 0x67, 0x89})}; });
  EXPECT_EQ(0, Linkhelp_GetAndCompareTheSN(h, "123-456789"));
  EXPECT_EQ(LINK_ERR_SN_MISMATCH, Linkhelp_GetAndCompareTheSN(h, nullptr));

  instrument([](const Request&) { return std::vector<Bytes>{replyFrame(0x2123, 0, {'1', '.', '2', '3', 'A'})}; });
  char16_t fw[16] = {};
  int number = 0;
  EXPECT_EQ(0, Linkhelp_GetFirmwareVersion(h, fw, &number, 16));
  EXPECT_EQ(std::u16string(u"V1.23A"), fw);
  // The number is the version without its point, times 100, plus the letter's place: 1.23 and A
  // give 12300 + 1, and a blank adds nothing.
  EXPECT_EQ(12301, number);
  instrument([](const Request&) { return std::vector<Bytes>{replyFrame(0x2123, 0, {'1', '.', '2', '3', ' '})}; });
  EXPECT_EQ(0, Linkhelp_GetFirmwareVersion(h, fw, &number, 16));
  EXPECT_EQ(12300, number);

  instrument([](const Request&) { return std::vector<Bytes>{replyFrame(0x2121, 0, {0x05, 0x20, 0x00, 0x00})}; });
  uint8_t id[4] = {};
  EXPECT_EQ(0, Linkhelp_GetInstrumentID(h, id));
  // The reply comes high byte first and is stored low byte first, so byte 3 holds 05 and the whole
  // reads 05200000 hex.
  EXPECT_EQ(0x05, id[3]);
  EXPECT_EQ(0x20, id[2]);
  EXPECT_EQ(0, Linkhelp_GetAndCompareInstrID(h, 0x05200000));
  EXPECT_EQ(LINK_ERR_ID_MISMATCH, Linkhelp_GetAndCompareInstrID(h, 0x05210000));
}

TEST_F(ChannelTest, SpecialInfoIsTerminated) {
  // The first payload byte, 5, is the text length. A buffer of four takes hel and the terminator.
  instrument([](const Request&) { return std::vector<Bytes>{replyFrame(0x6128, 0, {5, 'h', 'e', 'l', 'l', 'o'})}; });
  uint8_t text[4];
  // The fill makes a missing terminator visible.
  std::memset(text, 0x55, sizeof text);
  EXPECT_EQ(0, Linkhelp_GetSpecialInfo(h, 0, text, sizeof text));
  EXPECT_EQ(std::string("hel"), reinterpret_cast<char*>(text));
  EXPECT_EQ(LINK_ERR_BAD_ARGUMENT, Linkhelp_GetSpecialInfo(h, 2, text, sizeof text));
}

// The answer to the echo of the candidate version decides the last step of
// detection; only silence and a matching echo confirm it.
TEST_F(ChannelTest, VersionEchoAnswers) {
  struct Case {
    const char* name;
    Bytes echo;
    int result;
    uint8_t version;
    int32_t address1, address2;
    size_t echoes;  // echo probes written
  } cases[] = {
      {"silent", {}, 1, 21, 5, 1, 1},
      {"echoed", {0x7B, 0xB8, 21, 21, 0x7D}, 1, 21, 5, 1, 1},
      {"echoed with address words", {0x7B, 0xB8, 0x01, 0x02, 0x03, 0x04, 21, 21, 0x7D}, 1, 21, 0x0102, 0x0304, 1},
      {"no echo of the version", {0x7B, 0xB8, 0x7D}, 0, 21, 5, 1, 3},
      {"halves that differ", {0x7B, 0xB8, 21, 22, 0x7D}, 0, 21, 5, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t echoes = 0;
    dev.script = [&](const Bytes& b) -> std::vector<Bytes> {
      if (b == Bytes{0x7B, 0x80, 0x7D}) return {{0x7B, 0x84, 0x7D}};
      // Three bytes only, so detection does not settle on version 19 and goes on to the version
      // query.
      if (b == Bytes{0x7B, 0x8C, 0x7D}) return {{0x7B, 0x8C, 0x7D}};
      // Byte 2 is zero, so byte 3, 21, becomes the candidate.
      if (b == Bytes{0x7B, 0xB0, 0x7D}) return {{0x7B, 0xB0, 0, 21, 0, 0, 0, 0, 0, 0, 0, 0x7D}};
      if (b == Bytes{0x7B, 0xB8, 21, 21, 0x7D}) {
        ++echoes;
        if (c.echo.empty()) return {};
        return {c.echo};
      }
      return {};
    };
    // Starts as zeros, so the version and addresses checked below were put there by detection,
    // also in the rows that fail.
    DxbHeader hd{};
    EXPECT_EQ(c.result, Linkhelp_DetectInstrument(h, &hd, 0));
    EXPECT_EQ(c.version, hd.version);
    EXPECT_EQ(c.address1, hd.address1);
    EXPECT_EQ(c.address2, hd.address2);
    EXPECT_EQ(c.echoes, echoes);
  }
}

TEST_F(ChannelTest, ModeChanges) {
  uint8_t mode = 1;
  bool refuse = false;
  instrument([&](const Request& r) -> std::vector<Bytes> {
    // The script holds the instrument's mode as a variable, so a read after a set reports the new
    // one.
    if (r.code == 0x2085) return {replyFrame(0x2185, 0, {mode})};
    if (r.code == 0x228A) {
      if (refuse) return {replyFrame(0x7100, 0, {0x8A, 0x22})};
      mode = r.payload.at(0);
      return {replyFrame(0x238A, 0, {})};
    }
    return {};
  });
  EXPECT_EQ(0, Linkhelp_EnterCommMode(h, nullptr));
  // The channel has set 9 and then 8; the last one stays.
  EXPECT_EQ(8, mode);
  EXPECT_EQ(0, Linkhelp_EnterRunningMode(h, nullptr, 1));
  EXPECT_EQ(1, mode);
  refuse = true;
  EXPECT_EQ(LINK_ERR_REFUSED, Linkhelp_EnterCommMode(h, nullptr));
  mode = 0;
  dev.writes.clear();
  EXPECT_EQ(0, Linkhelp_EnterRunningMode(h, nullptr, 1));
  EXPECT_EQ(2u, dev.writes.size()) << "mode 0 is left alone: one revision query and one read";
}

}  // namespace
