// Table 4 against a real peer: the simulator on a pty answers every get
// command with the vector table's payload, the replies come back through
// the suite's link, and each one parses; with the simulator's short-reply
// fault every reply meets its length rule cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "cfgpro/context.h"
#include "corehelp/linkhelp_api.h"
#include "corehelp/shared_files.h"
#include "platform/folders.h"
#include "reply_vectors.h"
#include "velsim/transport.h"

using namespace cfgpro;
using namespace cfgpro::test;

namespace {

class ReplySim : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("cfgpro-reply-sim").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    inst = std::make_shared<velsim::Node>();
    pty = std::make_unique<velsim::PtyTransport>(inst);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    h = Linkhelp_create();
    ASSERT_NE(nullptr, h);
    DxbHeader hd = corehelp::dxbDefault();
    hd.transport = DXB_TRANSPORT_SERIAL;
    hd.serialPort = 7;
    hd.baudRate = 115200;
    hd.version = 0;
    Linkhelp_SetDxbHeader(h, hd);
    ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
    ASSERT_EQ(1, Linkhelp_DetectInstrument(h, &hd, 0));
    Linkhelp_CloseDevice(h, 0);
    Linkhelp_SetDxbHeader(h, hd);
    ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
  }
  void TearDown() override {
    if (h) Linkhelp_destroy(h);
    pty.reset();
    std::filesystem::remove_all(dir);
  }

  // The simulator answers each get command with the payload of the asked
  // revision.
  void ServeVectors() {
    for (const Vector& v : ReplyVectors()) {
      if (v.ok.empty() && v.rule != Rule::Any) continue;
      payloads[{static_cast<uint16_t>((v.word & 0xFFFF) - 0x100), static_cast<uint8_t>(v.word >> 16)}] = v.ok;
    }
    for (const auto& [key, bytes] : payloads) {
      const uint16_t get = key.first;
      inst->registerCommand(get, [this, get](velsim::Node&, const velsim::Request& r) {
        auto it = payloads.find({get, r.revision});
        if (it == payloads.end() && r.revision == 1) it = payloads.find({get, 0});
        return velsim::Reply::ok(it == payloads.end() ? velsim::Bytes{} : it->second);
      });
    }
  }

  // One exchange: the reply word as the reading thread passes it on.
  bool Exchange(const Vector& v, uint32_t* replyWord, std::vector<uint8_t>* reply) {
    const uint16_t get = static_cast<uint16_t>((v.word & 0xFFFF) - 0x100);
    // The instrument speaks each command at one revision; revision 0 and 1
    // layouts are the same, and the protocol counts from 1.
    const uint8_t revision = static_cast<uint8_t>(std::max<uint32_t>(v.word >> 16, 1));
    inst->revisions[get] = revision;
    const uint32_t word = static_cast<uint32_t>(revision) << 16 | get;
    const uint8_t extra = static_cast<uint8_t>(v.index);
    uint32_t status = 0;
    uint8_t* bytes = nullptr;
    int len = 0;
    const int rc = Linkhelp_SendAndRecv4(h, 0, word, &extra, 1, &status, &bytes, &len, 2);
    if (rc != 1) {
      ADD_FAILURE() << "exchange " << rc << " status " << status;
      return false;
    }
    // The asked revision travels on with the reply code.
    *replyWord = static_cast<uint32_t>(revision) << 16 | (status & 0xFFFF);
    reply->assign(bytes, bytes + std::max(len, 0));
    return true;
  }

  std::filesystem::path dir;
  std::shared_ptr<velsim::Node> inst;
  std::unique_ptr<velsim::PtyTransport> pty;
  LinkhelpHandle h = nullptr;
  std::map<std::pair<uint16_t, uint8_t>, velsim::Bytes> payloads;
};

struct Record {
  config_controls::FakeControlView view;
  InputModuleData instrument = MakeInstrument();
  CfgproContext ctx{instrument, view};
  Record() {
    for (uint8_t i = 0; i < 3; ++i) {
      ctx.device.Sensors.push_back(MakeSensor(1, static_cast<uint8_t>(2 + i), i));
      ctx.device.Sensors.back().Set(sensor::LimitMask, 0x03);
    }
  }
};

TEST_F(ReplySim, EveryGetCodeParses) {
  ServeVectors();
  size_t exchanged = 0;
  for (const Vector& v : ReplyVectors()) {
    if (v.rule == Rule::Custom && v.ok.empty()) continue;
    SCOPED_TRACE(testing::Message() << std::hex << "word " << v.word);
    uint32_t word = 0;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Exchange(v, &word, &reply));
    EXPECT_EQ(word & 0xFFFF, v.word & 0xFFFF);
    EXPECT_EQ(reply, v.ok);
    Record r;
    // The reply in a buffer of exactly its size, so a read past it is caught.
    std::vector<uint8_t> exact(reply);
    EXPECT_EQ(ParseItemReply(r.ctx, word, exact.data(), static_cast<int>(exact.size()), &r.ctx.device, v.index), 1);
    ++exchanged;
  }
  EXPECT_GE(exchanged, 118u);
}

TEST_F(ReplySim, ShortRepliesMeetTheLengthRules) {
  ServeVectors();
  inst->faults.shortReplies = true;
  for (const Vector& v : ReplyVectors()) {
    if (v.rule == Rule::Custom && v.ok.empty()) continue;
    SCOPED_TRACE(testing::Message() << std::hex << "word " << v.word);
    uint32_t word = 0;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(Exchange(v, &word, &reply));
    ASSERT_TRUE(reply.empty());
    Record r;
    // An empty reply may come as no buffer at all.
    const int got = ParseItemReply(r.ctx, word, nullptr, 0, &r.ctx.device, v.index);
    // Only the replies that carry nothing, and those a short payload leaves
    // unread, take an empty one.
    const bool takesEmpty = v.rule == Rule::Any || v.rule == Rule::Short;
    EXPECT_EQ(got, takesEmpty ? 1 : 0);
  }
}

}  // namespace
