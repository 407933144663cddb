// The first-generation instrument on its own: wire lengths, read/write
// pairs, refused writes and the running clock.
#include <gtest/gtest.h>

#include <cstdio>

#include "nodrel/nodrel.h"
#include "velsim/first_gen_instrument.h"

using velsim::Bytes;
using velsim::Node;
using velsim::firstgen::FirstGenInstrument;

namespace {

// The code is the one carried by the reply frame, or -1 when Exchange could not unpack a reply.
struct Answer {
  int code = 0;
  Bytes payload;
};

// Packs one request frame, hands it straight to the node and unpacks what comes back, all in the
// calling thread, so no transport, pacing or timeout plays a part.
Answer Exchange(Node& n, uint16_t code, const Bytes& payload = {}) {
  Bytes f(NODREL_MAX_FRAME);
  int len = 0;
  // Version and address words are read from the node at each call, so the request is addressed the
  // way the node is set up at that moment.
  SetDXBPacket2(f.data(), &len, n.version, n.address1, n.address2, code, 1, payload.data(), int(payload.size()));
  f.resize(size_t(len));
  Bytes b = n.feed(f.data(), f.size());
  Answer a;
  // The count must be taken before the resize below: it holds the bytes really received, while the
  // resize only pads the buffer with zeros to a full frame.
  int count = int(b.size());
  b.resize(NODREL_MAX_FRAME);
  a.payload.resize(NODREL_MAX_FRAME);
  int plen = 0;
  uint8_t flags = 0;
  // A failed unpack gives -1, which equals no command code. The EXPECT_NE checks on refused writes
  // therefore pass both for a reply with another code and for no usable reply at all.
  if (!GetDXBPacket2(nullptr, nullptr, nullptr, nullptr, nullptr, &a.code, &flags, a.payload.data(), &plen, b.data(),
                     &count, 0))
    a.code = -1;
  a.payload.resize(size_t(plen));
  return a;
}

// gtest builds a new fixture for each test and model, so values written in one test cannot show up
// in another.
class FirstGen : public ::testing::TestWithParam<uint8_t> {
protected:
  std::shared_ptr<Node> node = std::make_shared<Node>();
};

// Read code, write code, wire length with one sensor (0: per sensor, below).
struct Pair {
  // An accepted request is answered under its own code plus 0x100: a read of 0x2034 comes back as
  // 0x2134, a write to 0x2221 as 0x2321.
  uint16_t get, set;
  size_t length;
  size_t perSensor;  // group size per sensor; length unused then
};

// A row needs a non-zero length or group size, because the pair test also tries a write one byte
// shorter than the item.
const Pair kPairs[] = {
    {0x2034, 0x2221, 0, 4}, {0x2035, 0x2223, 0, 4}, {0x2036, 0x2225, 0, 4}, {0x2037, 0x2227, 0, 4},
    {0x2038, 0x2229, 0, 4}, {0x6060, 0x6061, 0, 3}, {0x6062, 0x6063, 0, 3}, {0x6064, 0x6065, 0, 3},
    {0x603C, 0x603D, 2, 0}, {0x6045, 0x6046, 2, 0}, {0x605A, 0x605B, 1, 0}, {0x2050, 0x2240, 2, 0},
    {0x2047, 0x2254, 1, 0}, {0x205C, 0x224E, 3, 0}, {0x2057, 0x2246, 1, 0}, {0x2044, 0x2248, 1, 0},
    {0x2055, 0x2245, 1, 0}, {0x2049, 0x2270, 1, 0}, {0x2075, 0x2275, 1, 0}, {0x2076, 0x2276, 1, 0},
    {0x2042, 0x2253, 1, 0}, {0x2074, 0x2273, 4, 0}, {0x2064, 0x2264, 2, 0}, {0x2063, 0x2263, 2, 0},
    {0x2072, 0x2272, 1, 0}, {0x2071, 0x2271, 1, 0}, {0x6066, 0x6067, 1, 0}, {0x206E, 0x226E, 2, 0},
    {0x2058, 0x224A, 2, 0}, {0x2048, 0x2251, 1, 0}, {0x205D, 0x2252, 2, 0}, {0x606C, 0x606D, 1, 0},
    {0x606E, 0x606F, 1, 0}, {0x607A, 0x607B, 1, 0}, {0x2046, 0x224D, 17, 0}, {0x605C, 0x605D, 2, 0},
    {0x6054, 0x6055, 1, 0}, {0x6056, 0x6057, 2, 0}, {0x2054, 0x2244, 2, 0}, {0x2077, 0x2277, 1, 0},
};

TEST_P(FirstGen, EveryPairReadsItsLengthRefusesOthersAndReadsBackWhatWasWritten) {
  FirstGenInstrument sim(node, GetParam());
  const size_t n = sim.sensors.size();
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(::testing::Message() << std::hex << p.get);
    // With four sensors a group size of 4 makes 16 bytes and a group size of 3 makes 12.
    const size_t len = p.perSensor ? p.perSensor * n : p.length;
    Answer r = Exchange(*node, p.get);
    ASSERT_EQ(r.code, p.get + 0x100);
    EXPECT_EQ(r.payload.size(), len);
    // For an item of one byte these are 0 and 2, so an empty write has to be refused as well.
    for (size_t wrong : {len - 1, len + 1}) {
      Answer w = Exchange(*node, p.set, Bytes(wrong, 0x11));
      EXPECT_NE(w.code, p.set + 0x100);
    }
    EXPECT_EQ(Exchange(*node, p.get).payload, r.payload) << "a refused write changed the value";
    Bytes v(len);
    // Rising bytes (0x30, 0x31, ...) differ from one another, so a value stored in the wrong order
    // or cut short fails the read back.
    for (size_t k = 0; k < len; ++k) v[k] = uint8_t(0x30 + k);
    EXPECT_EQ(Exchange(*node, p.set, v).code, p.set + 0x100);
    EXPECT_EQ(Exchange(*node, p.get).payload, v);
  }
  // Two wrong lengths were tried for each pair, so any further entry would mean that a read or a
  // well-formed write was recorded as refused.
  EXPECT_EQ(sim.refusedWrites.size(), 2 * std::size(kPairs));
}

TEST_P(FirstGen, ReadOnlyItemsAnswerTheirLengthAndHaveNoWrite) {
  FirstGenInstrument sim(node, GetParam());
  const size_t n = sim.sensors.size();
  // The first three items grow with the sensor list: 0x2033 gives 20 bytes for four sensors. The
  // others have a fixed length.
  const std::pair<uint16_t, size_t> reads[] = {{0x2033, 5 * n}, {0x2039, 4 * n}, {0x203E, 4 * n}, {0x205E, 1},
                                               {0x205A, 4},     {0x2079, 1},     {0x2040, 1},     {0x2041, 1},
                                               {0x2056, 2},     {0x203D, 3},     {0x2025, 4},     {0x7210, 7},
                                               {0x2043, 1},     {0x2052, 6}};
  for (auto [code, len] : reads) {
    SCOPED_TRACE(::testing::Message() << std::hex << code);
    Answer r = Exchange(*node, code);
    ASSERT_EQ(r.code, code + 0x100);
    EXPECT_EQ(r.payload.size(), len);
  }
  // This item is held only to a minimum length, so it stands outside the table of exact ones.
  Answer sn = Exchange(*node, 0x206A);
  EXPECT_GE(sn.payload.size(), 4u);
  // No write exists for these: the instrument refuses the codes themselves.
  for (uint16_t set : {0x2233, 0x2239, 0x225E, 0x225A, 0x2279}) EXPECT_NE(Exchange(*node, set, {1}).code, set + 0x100);
}

INSTANTIATE_TEST_SUITE_P(Models, FirstGen, ::testing::Values(uint8_t(0x42), uint8_t(0x48), uint8_t(0x16)),
                         [](const auto& info) {
                           // Names each run after its model byte in hex, such as x42, where gtest
                           // would otherwise number them.
                           char name[8];
                           std::snprintf(name, sizeof name, "x%02X", info.param);
                           return std::string(name);
                         });

// Both read codes must show the one value that 0x2272 stores.
TEST(FirstGenItems, LoggedDataAnswersUnderBothReadCodes) {
  auto node = std::make_shared<Node>();
  FirstGenInstrument sim(node, 0x42);
  ASSERT_EQ(Exchange(*node, 0x2272, {0x0A}).code, 0x2372);
  EXPECT_EQ(Exchange(*node, 0x2043).payload, Bytes{0x0A});
  EXPECT_EQ(Exchange(*node, 0x2072).payload, Bytes{0x0A});
}

TEST(FirstGenItems, SensorFlagsWriteTakesTheEnabledMaskOnly) {
  auto node = std::make_shared<Node>();
  FirstGenInstrument sim(node, 0x42);
  // The read code here is 0x2030. Its payload is the sensor count, one id per sensor, then two
  // mask bytes.
  EXPECT_EQ(Exchange(*node, 0x2130 - 0x100).payload, (Bytes{4, 1, 2, 3, 4, 0x0F, 0x0F}));
  EXPECT_NE(Exchange(*node, 0x222A, {3, 1, 2, 3, 0, 0}).code, 0x232A);  // count of another list
  EXPECT_NE(Exchange(*node, 0x222A, {4, 1, 2, 3, 4, 0, 0, 0}).code, 0x232A);
  // Both mask bytes differ from the stored ones, but the read back shows 0x0F still in the first
  // and 0x05 in the second: the first is accepted and ignored.
  ASSERT_EQ(Exchange(*node, 0x222A, {4, 1, 2, 3, 4, 0x00, 0x05}).code, 0x232A);
  EXPECT_EQ(Exchange(*node, 0x2030).payload, (Bytes{4, 1, 2, 3, 4, 0x0F, 0x05}));
}

TEST(FirstGenItems, SpanTwoWritesOneSensorByPosition) {
  auto node = std::make_shared<Node>();
  FirstGenInstrument sim(node, 0x42);
  const uint32_t before = sim.SensorValue(0x203E, 1);
  // The payload is a position counted from zero, then the value with its high byte first:
  // 0x0000012C is 300, for the third sensor.
  ASSERT_EQ(Exchange(*node, 0x222B, {2, 0x00, 0x00, 0x01, 0x2C}).code, 0x232B);
  EXPECT_EQ(sim.SensorValue(0x203E, 2), 300u);
  EXPECT_EQ(sim.SensorValue(0x203E, 1), before);
  // Four bytes per sensor put position 2 at bytes 8 to 11.
  const Bytes all = Exchange(*node, 0x203E).payload;
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(Bytes(all.begin() + 8, all.begin() + 12), (Bytes{0, 0, 1, 0x2C}));
  EXPECT_NE(Exchange(*node, 0x222B, {4, 0, 0, 0, 1}).code, 0x232B);  // no fifth sensor
  EXPECT_NE(Exchange(*node, 0x222B, {0, 0, 0, 1}).code, 0x232B);
  EXPECT_EQ(sim.refusedWrites, (std::vector<uint16_t>{0x222B, 0x222B}));
}

TEST(FirstGenItems, PerSensorLengthsFollowTheSensorList) {
  auto node = std::make_shared<Node>();
  FirstGenInstrument sim(node, 0x42);
  // The list shrinks after construction, so lengths must be worked out at each exchange: 4 x 2 is
  // 8 bytes, and the 16 that suited four sensors are now refused.
  sim.sensors.resize(2);
  EXPECT_EQ(Exchange(*node, 0x2035).payload.size(), 8u);
  EXPECT_NE(Exchange(*node, 0x2223, Bytes(16, 0)).code, 0x2323);
  EXPECT_EQ(Exchange(*node, 0x2223, Bytes(8, 1)).code, 0x2323);
}

TEST(FirstGenItems, LelNameRunsToTheReplyEndAndKeepsAtLeastSevenBytes) {
  auto node = std::make_shared<Node>();
  FirstGenInstrument sim(node, 0x42);
  // Six fixed bytes come before the name; a write with only five is refused further down.
  const Bytes head{0, 1, 0, 100, 0, 100};
  ASSERT_EQ(Exchange(*node, 0x2262, head).code, 0x2362);  // empty name
  // An empty name reads back as a single zero byte, which makes the seven.
  EXPECT_EQ(Exchange(*node, 0x2062).payload, (Bytes{0, 1, 0, 100, 0, 100, 0}));
  Bytes longest = head;
  // A name may have up to 49 characters, 55 bytes with the head; one more is refused and leaves
  // the stored name alone.
  longest.resize(6 + 49, 'G');
  EXPECT_EQ(Exchange(*node, 0x2262, longest).code, 0x2362);
  EXPECT_EQ(Exchange(*node, 0x2062).payload, longest);
  Bytes tooLong = longest;
  tooLong.push_back('G');
  EXPECT_NE(Exchange(*node, 0x2262, tooLong).code, 0x2362);
  EXPECT_NE(Exchange(*node, 0x2262, Bytes(5, 0)).code, 0x2362);
  EXPECT_EQ(Exchange(*node, 0x2062).payload, longest);
}

TEST(FirstGenItems, ClockRunsFromTheInjectedWallClockAndAWriteSetsIt) {
  auto node = std::make_shared<Node>();
  FirstGenInstrument sim(node, 0x42);
  using namespace std::chrono;
  sys_seconds wall = sys_days{year{2026} / 3 / 1} + hours{8};
  // The lambda captures the variable by reference, so changing it later moves the time the
  // instrument sees without any real waiting.
  sim.wallClock = [&] { return wall; };
  // The year travels as its offset from 2000, so 2026 is 26.
  EXPECT_EQ(Exchange(*node, 0x2052).payload, (Bytes{26, 3, 1, 8, 0, 0}));
  ASSERT_EQ(Exchange(*node, 0x2242, {24, 12, 31, 23, 59, 59}).code, 0x2342);
  EXPECT_EQ(Exchange(*node, 0x2052).payload, (Bytes{24, 12, 31, 23, 59, 59}));
  wall += seconds{2};  // the instrument clock runs on across the year's end
  EXPECT_EQ(Exchange(*node, 0x2052).payload, (Bytes{25, 1, 1, 0, 0, 1}));
  // In turn: month 13, day 0, hour 24, and a payload without its seconds byte.
  for (const Bytes& bad : {Bytes{24, 13, 1, 0, 0, 0}, Bytes{24, 1, 0, 0, 0, 0}, Bytes{24, 1, 1, 24, 0, 0}, Bytes{24, 1, 1, 0, 0}})
    EXPECT_NE(Exchange(*node, 0x2242, bad).code, 0x2342);
  // The wall time has not moved since the last read, so any difference would come from a refused
  // write.
  EXPECT_EQ(Exchange(*node, 0x2052).payload, (Bytes{25, 1, 1, 0, 0, 1}));
}

}  // namespace
