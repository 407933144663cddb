// The simulator on its own: probes, revisions, the registry, relays.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "nodrel/nodrel.h"
#include "velsim/node.h"

using velsim::Bytes;
using velsim::Node;
using velsim::Reply;

namespace {

// Checks the simulator node in process: a test encodes a frame, hands its bytes to feed() and
// decodes whatever comes back, with no transport between. request() and parse() wrap the nodrel
// encoder and decoder, so both sides of an exchange go through the library's own framing. The
// first two tests cover command lookup, revisions, stored items and a relay in front of an
// instrument. The last sets reply faults and compares each spoiled frame byte by byte with an
// intact one, since decoding alone would show a bad frame but not which bytes changed.
Bytes request(uint16_t code, uint8_t rev, Bytes payload = {}) {
  Bytes f(NODREL_MAX_FRAME);
  int len = 0;
  SetDXBPacket2(f.data(), &len, 21, 5, 1, code, rev, payload.data(), static_cast<int>(payload.size()));
  f.resize(static_cast<size_t>(len));
  return f;
}

struct Parsed {
  int ok = 0, code = 0, plen = 0;
  uint8_t flags = 0;
  // Full frame size because the decoder writes into it; parse() cuts it to the decoded length
  // afterwards.
  Bytes payload = Bytes(NODREL_MAX_FRAME);
};
Parsed parse(Bytes b) {
  Parsed p;
  // Taken before the resize: the decoder must be told how many bytes really arrived, while the
  // buffer behind them is padded to the maximum.
  int count = static_cast<int>(b.size());
  b.resize(NODREL_MAX_FRAME);
  p.ok = GetDXBPacket2(nullptr, nullptr, nullptr, nullptr, nullptr, &p.code, &p.flags, p.payload.data(), &p.plen,
                       b.data(), &count, 0);
  p.payload.resize(static_cast<size_t>(p.plen));
  return p;
}

TEST(SimNode, RegistryRevisionsAndItems) {
  Node n;
  n.revisions[0x3000] = 7;
  n.registerCommand(0x3000, [](Node&, const velsim::Request& r) { return Reply::ok(r.payload, 0); });
  // Revision 0xFF is accepted although the node holds 7, and the reply's flags byte tells the
  // caller the real one.
  Bytes q = request(0x3000, 0xFF);
  Parsed a = parse(n.feed(q.data(), q.size()));
  ASSERT_TRUE(a.ok);
  // A good reply carries the request's code plus 0x100: 0x3000 gives 0x3100, and below 0x3210
  // gives 0x3310.
  EXPECT_EQ(0x3100, a.code);
  EXPECT_EQ(7, a.flags);
  // 6 is neither the held revision nor 0xFF, so the handler's echo is replaced by 0x7103.
  Bytes wrong = request(0x3000, 6, {1});
  EXPECT_EQ(0x7103, parse(n.feed(wrong.data(), wrong.size())).code);
  Bytes right = request(0x3000, 7, {1, 2});
  EXPECT_EQ((Bytes{1, 2}), parse(n.feed(right.data(), right.size())).payload);
  // One item, two codes: 0x3210 writes what 0x3010 holds, so {9} becomes {4, 5}.
  n.addItem(0x3010, 0x3210, {9});
  Bytes set = request(0x3210, 1, {4, 5});
  EXPECT_EQ(0x3310, parse(n.feed(set.data(), set.size())).code);
  EXPECT_EQ((Bytes{4, 5}), n.item(0x3010).value());
  Bytes unknown = request(0x3999, 1);
  EXPECT_EQ(0x7101, parse(n.feed(unknown.data(), unknown.size())).code);
}

TEST(SimNode, ProbesAndRelay) {
  auto inst = std::make_shared<Node>();
  Node relay(Node::Kind::Relay);
  relay.setDownstream(inst);
  const uint8_t p80[] = {0x7B, 0x80, 0x7D};
  EXPECT_EQ((Bytes{0x7B, 0x84, 0x7D}), relay.feed(p80, 3));
  Bytes sw = request(0x423D, 1, {2});
  EXPECT_EQ(0x433D, parse(relay.feed(sw.data(), sw.size())).code);
  EXPECT_TRUE(relay.switchedThrough());
  Bytes id = request(0x2021, 1);
  Parsed a = parse(relay.feed(id.data(), id.size()));
  EXPECT_EQ(0x2121, a.code);
  // Exactly one request reached the instrument: the relay took the switching command itself and
  // passed on 0x2021.
  EXPECT_EQ(1u, inst->seen().size()) << "the instrument answered";
  // The same six bytes twice, then a zero. This ends the pass-through and draws no reply.
  const uint8_t esc[] = {0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23, 0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23, 0};
  EXPECT_TRUE(relay.feed(esc, sizeof esc).empty());
  EXPECT_FALSE(relay.switchedThrough());
}

}  // namespace

namespace {

// Each reply fault changes what it names and nothing else: the wrong field
// differs from the intact frame, every other byte (but the checks computed
// over it) is as it was; the length and payload faults keep the frame
// intact; a fault kept to one code leaves the others' replies alone.
TEST(SimNode, AReplyFaultSpoilsOnlyTheFieldItNames) {
  // Each call builds a new node, so two replies can differ through the fault alone.
  auto reply = [](const velsim::Faults& f, uint16_t code = 0x2020) {
    Node n;
    n.faults = f;
    const Bytes q = request(code, 1);
    return n.feed(q.data(), q.size());
  };
  const Bytes intact = reply({});
  // Fixes the layout that the byte offsets in the table rely on: the overhead plus five payload
  // bytes.
  ASSERT_EQ(intact.size(), size_t{NODREL_OVERHEAD} + 5);
  struct Case {
    velsim::FrameField field;
    std::vector<size_t> changed;  // bytes of the field itself
    bool checksKept;
  };
  const size_t end = intact.size();
  const Case cases[] = {
      {velsim::FrameField::Sync0, {0}, false},       {velsim::FrameField::Sync1, {1}, false},
      {velsim::FrameField::Code, {4}, false},        {velsim::FrameField::ZeroCode, {4, 5}, false},
      {velsim::FrameField::LengthShort, {14}, false}, {velsim::FrameField::LengthLong, {14}, false},
      {velsim::FrameField::HeaderCheck, {16}, true},  {velsim::FrameField::FrameCheck, {end - 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.field));
    velsim::Faults f;
    f.wrongField = c.field;
    const Bytes spoiled = reply(f);
    ASSERT_EQ(spoiled.size(), intact.size());
    for (size_t i = 0; i < intact.size(); ++i) {
      const bool field = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
      // Bytes 16, 17 and the last two hold the checks. For the code and length faults they are
      // free to change; when a check is itself the spoiled field, its other bytes must stay put.
      const bool check = !c.checksKept && (i == 16 || i == 17 || i >= end - 2);
      if (field) EXPECT_NE(spoiled[i], intact[i]) << i;
      else if (!check) EXPECT_EQ(spoiled[i], intact[i]) << i;
    }
    // Another code is still a frame, of another command; nothing else is one.
    const Parsed p = parse(spoiled);
    // The code fault adds one and the checks still match it, so the frame decodes.
    if (c.field == velsim::FrameField::Code) EXPECT_EQ(p.code, parse(intact).code + 1);
    else EXPECT_EQ(p.ok, 0) << "no reader takes it";
    // The request is for 0x2020, so a fault limited to 0x2021 must leave the reply untouched.
    f.onlyCode = 0x2021;
    EXPECT_EQ(reply(f), intact) << "kept to another code's replies";
  }
  for (int delta : {-1, 1}) {
    SCOPED_TRACE(delta);
    velsim::Faults f;
    f.payloadDelta = delta;
    const Parsed p = parse(reply(f));
    ASSERT_NE(p.ok, 0);
    Bytes expected = parse(intact).payload;
    if (delta < 0) expected.pop_back();
    else expected.push_back(0x20);
    EXPECT_EQ(p.payload, expected);
  }
  velsim::Faults f;
  f.replyRevision = 9;
  const Parsed p = parse(reply(f));
  ASSERT_NE(p.ok, 0);
  EXPECT_EQ(p.flags, 9);
}

}  // namespace
