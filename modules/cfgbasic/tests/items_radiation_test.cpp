/*
 * Checks the radiation items in both directions: received bytes become records, the records fill
 * page controls, and the controls are read back into the bytes to send and a summary text. The
 * table cases take that whole path through RunItemCase, while the edge tests call the fixture's
 * Parse, Page, Show, Read and Build themselves to look between the steps. The shared state is the
 * working record in f.ctx.work, so a step sees what the one before it left there.
 */
#include "items_fixture.h"

using namespace cfgbasic;
using namespace cfgbasic::itemtest;

namespace {

void OneGamma(ItemsFixture& f) {
  f.SetModel(0x48);
  f.ctx.work.sensors = {MakeSensor(u"Gamma", kGamma, 1, 0x0A)};
}
void TwoGamma(ItemsFixture& f) {
  f.SetModel(0x48);
  f.ctx.work.sensors = {MakeSensor(u"G1", kGamma, 1, 0x0A), MakeSensor(u"G2", kGamma, 1, 0x0A)};
}

// Threshold bytes are a unit code and a big-endian value: 0A 00 64 is unit 0x0A with 100, and
// typing 150 with unit entry 1 gives 16 00 96. Coefficients are stored as tenths with further
// digits cut, so 1.26 becomes 12 and prints as 1.2. In the signal byte a set bit means the box is
// off: 5 leaves the middle box checked, and switching on the first clears bit 0, giving 4.
const std::vector<ItemCase> kRadiationCases = {
    {"low 0A 00 64; unit and value edited", OneGamma, 0x6160, {0x0A, 0x00, 0x64}, "E K9 T", "100|0|Gamma(uR/h)",
     0x6061, {0, 1}, {{0, "150"}, {1, "1"}}, {0x16, 0x00, 0x96}, 0, "\tGamma(mR/h): 150\n"},
    {"high", OneGamma, 0x6162, {0x16, 0x01, 0x00}, "E K9 T", "256|1|Gamma(mR/h)", 0x6063, {0, 1}, {},
     {0x16, 0x01, 0x00}, 0, "\tGamma(mR/h): 256\n"},
    {"dose of two sensors in 6 bytes", TwoGamma, 0x6164, {0x1C, 0x00, 0x0A, 0x1E, 0x01, 0x00}, "E K6 T E K6 T",
     "10|0|G1(uR)|256|1|G2(mR)", 0x6065, {0, 1, 3, 4}, {}, {0x1C, 0x00, 0x0A, 0x1E, 0x01, 0x00}, 0,
     "\tG1(uR): 10\n\tG2(mR): 256\n"},
    {"gamma coefficient: 1.26 stores 12", OneGamma, 0x613C, {0x00, 0x64}, "E", "10.0", 0x603D, {}, {{0, "1.26"}},
     {0x00, 0x0C}, 0, "\t1.2\n"},
    {"neutron coefficient", OneGamma, 0x6145, {0x00, 0x0F}, "E", "1.5", 0x6046, {}, {}, {0x00, 0x0F}, 0, "\t1.5\n"},
    {"signals 0: three boxes checked", OneGamma, 0x615A, {0x00}, "C C C", "1|1|1", 0x605B, {}, {}, {0x00}, 3,
     "\tL0, L1, L2; \n"},
    {"signals 5, first switched on", OneGamma, 0x615A, {0x05}, "C C C", "0|1|0", 0x605B, {}, {{0, "1"}}, {0x04}, 3,
     "\tL0, L1; \n"},
    {"signals above 7 show nothing", OneGamma, 0x615A, {0x09}, "C C C", "0|0|0", 0, {}, {}, {}, 3, "\t\n"},
};

class RadiationItems : public ::testing::TestWithParam<ItemCase> {};
TEST_P(RadiationItems, WireToControlsToPayloadAndSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, RadiationItems, ::testing::ValuesIn(kRadiationCases));

}  // namespace

TEST(RadiationItemsEdges, SameBytesTwiceLeaveReplyChangedClear) {
  ItemsFixture f;
  OneGamma(f);
  ASSERT_TRUE(f.Parse(0x6160, {0x0A, 0x00, 0x64}));
  EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(sensor::kLow), 100u);
  EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(sensor::kLowUnit), 0x0Au);
  // Cleared by hand so that the check below reflects the second parse alone.
  f.ctx.replyChanged = 0;
  ASSERT_TRUE(f.Parse(0x6160, {0x0A, 0x00, 0x64}));
  EXPECT_EQ(f.ctx.replyChanged, 0);
  ASSERT_TRUE(f.Parse(0x6160, {0x09, 0x00, 0x64}));  // the unit alone differs
  EXPECT_EQ(f.ctx.replyChanged, 1);
  EXPECT_FALSE(f.Parse(0x6160, {0x0A, 0x00, 0x64, 0x00}));
}

TEST(RadiationItemsEdges, UnitOutsideTheListSelectsNothingAndIsKept) {
  ItemsFixture f;
  OneGamma(f);
  ASSERT_TRUE(f.Parse(0x6160, {0x30, 0x00, 0x05}));
  f.Page("E K9 T");
  ASSERT_TRUE(f.Show(0x6160, f.ids));
  EXPECT_EQ(f.State(), "5|-|Gamma(N/A)");
  ASSERT_TRUE(f.Read(0x6061, f.Select({0, 1})));
  EXPECT_EQ(*f.Build(0x6061), (Bytes{0x30, 0x00, 0x05}));
  // A selection past the list keeps it as well.
  f.view.SetCurSel(f.H(1), 12);
  ASSERT_TRUE(f.Read(0x6061, f.Select({0, 1})));
  EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(sensor::kLowUnit), 0x30u);
}

TEST(RadiationItemsEdges, BeepModeLowAcceptsThePageHighDoesNot) {
  for (uint16_t write : {uint16_t(0x6061), uint16_t(0x6063)}) {
    ItemsFixture f;
    OneGamma(f);
    f.ctx.rangeReport = RangeReport::Beep;
    f.Page("E K9");
    f.view.SetCurSel(f.H(1), 3);
    // Cut to 16 bits, 70000 would be stored as 4464; the zero expected below shows that no such
    // remainder reaches the record.
    f.Edit(0, "70000");  // beyond 16 bits
    EXPECT_EQ(f.Read(write, f.ids), write == 0x6061) << std::hex << write;
    EXPECT_EQ(f.beeps, 1);
    // The unit is read all the same.
    const Field unit = write == 0x6061 ? sensor::kLowUnit : sensor::kHighUnit;
    EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(unit), 0x09u);
    EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(write == 0x6061 ? sensor::kLow : sensor::kHigh), 0u);
  }
}

TEST(RadiationItemsEdges, CoefficientBeyondSixteenBitsIsRefused) {
  ItemsFixture f;
  OneGamma(f);
  f.ctx.work.items.Set(item::kGammaAlarmCoefficient, 15);
  f.Page("E");
  f.Edit(0, "7000.0");
  EXPECT_FALSE(f.Read(0x603D, f.ids));
  EXPECT_EQ(f.ctx.work.items.Get(item::kGammaAlarmCoefficient), 15u);
  ASSERT_EQ(f.rangeErrors.size(), 1u);
  // The limit is the largest 16-bit value in tenths, 65535 / 10; 7000.0 would need 70000.
  EXPECT_DOUBLE_EQ(f.rangeErrors[0].second.max, 6553.5);
}

TEST(RadiationItemsEdges, AllSignalsOffIsRefusedAndKeepsTheRecord) {
  ItemsFixture f;
  OneGamma(f);
  f.ctx.work.items.Set(item::kAlarmSettingRadiation, 2);
  f.Page("C C C");
  // No box is checked, which would set all three off bits; the stored 2 has to survive the
  // refusal.
  EXPECT_FALSE(f.Read(0x605B, f.ids));
  EXPECT_EQ(f.selectErrors, std::vector<int>{1000});
  EXPECT_EQ(f.ctx.work.items.Get(item::kAlarmSettingRadiation), 2u);
}

TEST(RadiationItemsEdges, SievertDisplayConvertsShownAndTypedValues) {
  ItemsFixture f;
  OneGamma(f);
  f.ctx.record.useSvUnit = 1;
  ASSERT_TRUE(f.Parse(0x6160, {0x0A, 0x03, 0xE8}));  // 1000 uR/h
  f.Page("E K9 T");
  ASSERT_TRUE(f.Show(0x6160, f.ids));
  // 100 uR equal 1 uSv, so 1000 shows as 10.00. The record stays in uR whatever is displayed,
  // which is why a typed 20 comes back as 2000.
  EXPECT_EQ(f.State(), "10.00|0|Gamma(uSv/h)");
  f.Edit(0, "20");
  ASSERT_TRUE(f.Read(0x6061, f.Select({0, 1})));
  EXPECT_EQ(f.ctx.work.sensors[0].rec.Get(sensor::kLow), 2000u);
}
