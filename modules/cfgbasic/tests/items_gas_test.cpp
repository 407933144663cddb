/*
 * Checks the per-sensor items: alarm flags, limits, spans, over-range values and calibration
 * dates. Table rows drive one item through a whole round trip, from reply bytes to the sensor
 * records, on to the page's controls, back through edits into a write payload, and into the
 * summary text. The sensor list in ctx.work has to be filled first, because it sets the reply
 * length, the number of controls and the divisor between stored integers and shown decimals. The
 * separate tests after the table cover refused lengths, range limits and the two ways of reporting
 * a bad entry.
 */
#include "items_fixture.h"

using namespace cfgbasic;
using namespace cfgbasic::itemtest;

namespace {

// The divisors differ on purpose, 1 for CO and 10 for the other two, so a value scaled with its
// neighbour's divisor shows up at once.
void ThreeSensors(ItemsFixture& f) {
  f.ctx.work.sensors = {MakeSensor(u"CO", kCo, 1, 0), MakeSensor(u"LEL", kLel, 10, 0x27), MakeSensor(u"H2S", kCo, 10, 0)};
}
void OneLel(ItemsFixture& f) { f.ctx.work.sensors = {MakeSensor(u"LEL", kLel, 10, 0x27)}; }

const std::vector<ItemCase> kGasCases = {
    {"flags: first mask 05, second 01; enabling the second sensor", ThreeSensors, 0x2130,
     {3, 3, 1, 3, 0x05, 0x01}, "C C C C C C", "1|0|1|1|0|0", 0x222A, {3, 4, 5}, {{4, "1"}},
     {3, 3, 1, 3, 0x05, 0x03}, 2, "\tL0: CO(ppm), H2S(ppm); \n\tL1: CO(ppm), LEL(%LEL); \n"},
    // An empty list on the second line leaves the first line's list alone.
    {"flags: no sensor enabled", ThreeSensors, 0x2130, {3, 3, 1, 3, 0x03, 0x00}, "C C C C C C", "1|1|0|0|0|0",
     0x222A, {3, 4, 5}, {}, {3, 3, 1, 3, 0x03, 0x00}, 2, "\tL0: CO(ppm), LEL(%LEL); \n\tL1: \n"},
    {"flags: captions only with two print positions", ThreeSensors, 0x2130, {3, 3, 1, 3, 0x00, 0x04}, "C C C C C C",
     "0|0|0|0|0|1", 0, {}, {}, {}, 3, "\t: \n\t: H2S(ppm); \n"},
    {"low: divisor 10, 125 shows 12.5, 12.44 stores 124", OneLel, 0x2135, {0, 0, 0, 125}, "E", "12.5", 0x2223, {},
     {{0, "12.44"}}, {0, 0, 0, 124}, 0, "\tLEL(%LEL): 12.4\n"},
    {"low: 12.46 stores 125", OneLel, 0x2135, {0, 0, 0, 125}, "E", "12.5", 0x2223, {}, {{0, "12.46"}},
     {0, 0, 0, 125}, 0, "\tLEL(%LEL): 12.5\n"},
    {"span of three sensors, big-endian", ThreeSensors, 0x2134, {0, 0, 0, 50, 0, 0, 3, 0xE8, 0, 1, 0, 0}, "E E E",
     "50|100.0|6553.6", 0x2221, {}, {{0, "51"}}, {0, 0, 0, 51, 0, 0, 3, 0xE8, 0, 1, 0, 0}, 0,
     "\tCO(ppm): 51\n\tLEL(%LEL): 100.0\n\tH2S(ppm): 6553.6\n"},
    {"high", OneLel, 0x2136, {0, 0, 1, 0}, "E", "25.6", 0x2225, {}, {{0, "30"}}, {0, 0, 1, 44}, 0,
     "\tLEL(%LEL): 30.0\n"},
    {"STEL", OneLel, 0x2137, {0, 0, 0, 10}, "E", "1.0", 0x2227, {}, {}, {0, 0, 0, 10}, 0, "\tLEL(%LEL): 1.0\n"},
    {"TWA", OneLel, 0x2138, {0, 0, 0, 0}, "E", "0.0", 0x2229, {}, {{0, "0.05"}}, {0, 0, 0, 1}, 0,
     "\tLEL(%LEL): 0.1\n"},
    {"span 2 writes the sensor the entry names", ThreeSensors, 0x213E, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
     "E E E", "1|0.2|0.3", 0x222B, {}, {{1, "0.9"}}, {1, 0, 0, 0, 9}, 0, "\tCO(ppm): 1\n\tLEL(%LEL): 0.9\n\tH2S(ppm): 0.3\n",
     0, {1}},
    {"over-range is read only", OneLel, 0x2139, {0, 0, 0x03, 0xE8}, "T", "100.0", 0, {}, {}, {}, 0,
     "\tLEL(%LEL): 100.0\n"},
    {"last calibration: month 0 is N/A", [](ItemsFixture& f) { ThreeSensors(f); f.ctx.work.sensors.pop_back(); },
     0x2133, {24, 0, 5, 10, 30, 24, 12, 31, 23, 59}, "T T", "N/A|2024-12-31 23:59:00", 0, {}, {}, {}, 0,
     "\tCO(ppm): N/A\n\tLEL(%LEL): 2024-12-31 23:59:00\n"},
};

class GasItems : public ::testing::TestWithParam<ItemCase> {};
// Each row runs as a test of its own, so one failing item does not hide the others.
TEST_P(GasItems, WireToControlsToPayloadAndSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, GasItems, ::testing::ValuesIn(kGasCases));

}  // namespace

// A refused reply must leave no partial result: the parser returns false, the module data stays
// equal to the copy and no change is signalled.
TEST(GasItemsEdges, RepliesOfAnotherLengthChangeNothing) {
  struct Bad {
    uint16_t reply;
    Bytes wire;
  };
  // With three sensors a limit reply must be exactly 12 bytes and a calibration reply exactly 15,
  // five for each date. Both shorter and longer replies are tried.
  const std::vector<Bad> cases = {
      {0x2130, {}},                          // empty
      {0x2130, {2, 3, 1, 5, 1}},             // count differs from the list
      {0x2130, {3, 3, 1, 3, 5, 1, 0}},       // one byte more
      {0x2134, Bytes(16, 1)},                // longer than 4n is refused too
      {0x2135, Bytes(11, 1)},
      {0x2133, Bytes(16, 1)},
  };
  for (const Bad& b : cases) {
    ItemsFixture f;
    ThreeSensors(f);
    // Copied after the sensors are set, so the comparison covers the sensor records as well.
    const CModuleData before = f.ctx.work;
    EXPECT_FALSE(f.Parse(b.reply, b.wire)) << std::hex << b.reply;
    EXPECT_EQ(f.ctx.work, before);
    EXPECT_EQ(f.ctx.replyChanged, 0);
  }
}

// The first 7 replaces the initial value and raises replyChanged. The same 7 again still parses
// successfully but must leave the flag alone.
TEST(GasItemsEdges, ReplyChangedOnlyWhenAValueDiffers) {
  ItemsFixture f;
  OneLel(f);
  ASSERT_TRUE(f.Parse(0x2135, {0, 0, 0, 7}));
  EXPECT_EQ(f.ctx.replyChanged, 1);
  // Cleared by hand, so that the second check sees only what the second reply does.
  f.ctx.replyChanged = 0;
  ASSERT_TRUE(f.Parse(0x2135, {0, 0, 0, 7}));
  EXPECT_EQ(f.ctx.replyChanged, 0);
}

// Two edits stand against three sensors. The state "|" is two empty fields, which shows that Show
// refused before filling either of them.
TEST(GasItemsEdges, ShowAndReadRefuseAListOfAnotherSize) {
  ItemsFixture f;
  ThreeSensors(f);
  f.Page("E E");
  EXPECT_FALSE(f.Show(0x2135, f.ids));
  EXPECT_FALSE(f.Read(0x2223, f.ids));
  EXPECT_EQ(f.State(), "|");
}

// The argument is a zero-based sensor index. With three sensors 2 is the last valid one, and 3 and
// 0xFF yield no payload at all.
TEST(GasItemsEdges, SpanTwoOutsideTheListBuildsNothing) {
  ItemsFixture f;
  ThreeSensors(f);
  EXPECT_FALSE(f.Build(0x222B, {3}).has_value());
  EXPECT_FALSE(f.Build(0x222B, {0xFF}).has_value());
  EXPECT_TRUE(f.Build(0x222B, {2}).has_value());
}

// Read works out the bound itself, as no range is set on the control beforehand. Lamp 1 allows
// 2011 in unit class 0 and 2011000 in class 2, while lamps 0 and 3 allow 500 in class 0. The bound
// itself is accepted: 2011000 passes and 2011001 does not.
TEST(GasItemsEdges, PidSpanBoundFollowsLampAndUnitClass) {
  struct Case {
    uint8_t lamp;
    int unitClass;
    const char* text;
    bool accepted;
    double max;
  };
  const Case cases[] = {
      {1, 2, "2011001", false, 2011000}, {1, 2, "2011000", true, 2011000}, {0, 0, "501", false, 500},
      {3, 0, "500", true, 500},          {1, 0, "2011.5", false, 2011},
  };
  for (const Case& c : cases) {
    ItemsFixture f;
    f.SetModel(22);
    f.ctx.work.items.Set(item::kPidLampType, c.lamp);
    f.ctx.work.sensors = {MakeSensor(u"VOC", kCo, 1, c.unitClass)};
    f.Page("E");
    f.Edit(0, c.text);
    EXPECT_EQ(f.Read(0x2221, f.ids), c.accepted) << c.text;
    // The range must still be on the control after Read, whether the value was accepted or not.
    // The assertion guards the dereference that follows.
    ASSERT_NE(f.ctx.controls.GetRange(f.ids[0]), nullptr);
    EXPECT_EQ(f.ctx.controls.GetRange(f.ids[0])->max, c.max);
    EXPECT_EQ(f.rangeErrors.size(), c.accepted ? 0u : 1u);
  }
}

// Message mode stops at the first refused field, so the second sensor keeps 0. Beep mode sounds
// once, skips that field and stores the rest: 5 and 7 become 50 and 70 with divisor 10. Read
// returns false in both modes, and the refused sensor keeps its old value.
TEST(GasItemsEdges, RejectedLimitsInEachReportMode) {
  for (RangeReport mode : {RangeReport::Message, RangeReport::Beep}) {
    ItemsFixture f;
    ThreeSensors(f);
    f.ctx.rangeReport = mode;
    RangeDef rule;
    rule.flags = range::kMax;
    rule.max = 100;
    f.Page("E E E");
    for (int id : f.ids) f.ctx.controls.SetRange(id, rule);
    f.Edit(0, "101");
    f.Edit(1, "5");
    f.Edit(2, "7");
    EXPECT_FALSE(f.Read(0x2223, f.ids));
    const uint32_t second = f.ctx.work.sensors[1].rec.Get(sensor::kLow);
    if (mode == RangeReport::Message) {
      EXPECT_EQ(f.rangeErrors.size(), 1u);
      EXPECT_EQ(second, 0u);  // stopped at the first refusal
    } else {
      EXPECT_EQ(f.beeps, 1);
      EXPECT_EQ(second, 50u);  // went on with the others
      EXPECT_EQ(f.ctx.work.sensors[2].rec.Get(sensor::kLow), 70u);
    }
    EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(sensor::kLow), 0u);
    EXPECT_EQ(f.view.GetTextColor(f.H(0)), 255);
  }
}

// The field holds 32 bits and the divisor is 10. 429496729.6 would be stored as 4294967296, one
// more than fits, and would wrap to 0. The earlier 42 must survive, and the range reported to the
// user is in shown units, up to 429496729.5.
TEST(GasItemsEdges, ValuesBeyondTheFieldAreRefusedNotWrapped) {
  for (const char* text : {"-1", "429496729.6", "1e12"}) {
    ItemsFixture f;
    OneLel(f);
    f.ctx.work.sensors[0].rec.Set(sensor::kLow, 42);
    f.Page("E");
    f.Edit(0, text);
    EXPECT_FALSE(f.Read(0x2223, f.ids)) << text;
    EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(sensor::kLow), 42u);
    ASSERT_EQ(f.rangeErrors.size(), 1u);
    EXPECT_EQ(f.rangeErrors[0].second.min, 0);
    EXPECT_DOUBLE_EQ(f.rangeErrors[0].second.max, 4294967295.0 / 10);
  }
}

// With useSvUnit set, the gamma sensor's raw 1000 is shown as 10.00 uSv/h, a hundredth, with two
// decimals. The CO sensor beside it keeps its plain divisor of 10 and shows 100.0.
TEST(GasItemsEdges, OverRangeOfAGammaSensorInSieverts) {
  ItemsFixture f;
  f.ctx.record.useSvUnit = 1;
  f.ctx.work.sensors = {MakeSensor(u"Gamma", kGamma, 1, 0x0A), MakeSensor(u"CO", kCo, 10, 0)};
  ASSERT_TRUE(f.Parse(0x2139, {0, 0, 0x03, 0xE8, 0, 0, 0x03, 0xE8}));
  f.Page("T T");
  ASSERT_TRUE(f.Show(0x2139, f.ids));
  EXPECT_EQ(f.State(), "10.00|100.0");
  EXPECT_EQ(f.Summary(0x2139, {}), "\tGamma(uSv/h): 10.00\n\tCO(ppm): 100.0\n");
}
