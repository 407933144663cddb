/*
 * Checks the datalog, pump and gas factor items on their way from wire bytes to controls, payload
 * and summary. RunItemCase plays the table rows, while the edge tests drive the fixture directly
 * for unchecked boxes, over-long names and numbers out of range. What a control does not cover has
 * to survive in the shared work record, so many payloads mix edited bytes with bytes that were
 * only parsed. The model byte and the datalog revision decide how some of the same codes are read,
 * and a row's setup sets them before parsing.
 */
#include "items_fixture.h"

using namespace cfgbasic;
using namespace cfgbasic::itemtest;

namespace {

auto Model(uint8_t m) {
  return [m](ItemsFixture& f) { f.SetModel(m); };
}
// Sets only the revision; the model stays at the fixture's 0x42. With this revision the logged
// data byte is a set of four bits with a check box each, while the row for other revisions treats
// it as one choice out of three.
void RevisionE(ItemsFixture& f) { f.ctx.record.extra.datalogRev = 'E'; }

// Log start lists its controls in the opposite order to its bytes: 03 01 shows "1|3", the second
// byte in the first group. With a single group the first byte is kept. Logged data of revision E
// uses bits 0 to 3, so 0x02 with the fourth box ticked becomes 0x0A. Running mode changes one bit
// and keeps the rest: bit 1 on 0x42, where 0x06 cleared gives 0x04, and bit 0 on 0x41, where 0x06
// set gives 0x07.
const std::vector<ItemCase> kDatalogCases = {
    {"log interval 01 2C shows 300", Model(0x42), 0x2164, {0x01, 0x2C}, "S", "300", 0x2264, {}, {{0, "60"}},
     {0x00, 0x3C}, 0, "\t60\n"},
    {"log start, seven print positions", Model(0x42), 0x2163, {0x01, 0x00}, "R2 R3", "0|1", 0x2263, {},
     {{0, "1"}}, {0x01, 0x01}, 7, "\tL1: L5\n\tL0: L3\n"},
    {"log start, nine print positions", Model(0x42), 0x2163, {0x03, 0x01}, "R2 R5", "1|3", 0x2263, {}, {},
     {0x03, 0x01}, 9, "\tL1: L7\n\tL0: L3\n"},
    {"log start, memory full only", Model(0x42), 0x2163, {0x02, 0x01}, "R2", "1", 0x2263, {}, {{0, "0"}},
     {0x02, 0x00}, 3, "\tL0: L1\n"},
    {"log start, eight print positions", Model(0x42), 0x2163, {0x00, 0x00}, "R2", "0", 0, {}, {}, {}, 8,
     "\tL0: L2\n"},
    {"log start, another print size", Model(0x42), 0x2163, {0x00, 0x00}, "R2", "0", 0, {}, {}, {}, 5, "\t: \n"},
    {"logged data 0x05, revision E", RevisionE, 0x2172, {0x05}, "C C C C", "1|0|1|0", 0x2272, {}, {}, {0x05}, 4,
     "\tL0, L2; \n"},
    {"logged data through the other read code", RevisionE, 0x2143, {0x02}, "C C C C", "0|1|0|0", 0x2272, {},
     {{3, "1"}}, {0x0A}, 4, "\tL1, L3; \n"},
    {"logged data, other revisions", Model(0x42), 0x2172, {0x01}, "R3", "1", 0x2272, {}, {{0, "2"}}, {0x02}, 3,
     "\tL2; \n"},
    {"start-up mode", Model(0x42), 0x2171, {0x01}, "R2", "1", 0x2271, {}, {}, {0x01}, 2, "\tL1\n"},
    {"running mode 0x06 on 0x42: clearing writes 0x04", Model(0x42), 0x6166, {0x06}, "R2", "1", 0x6067, {},
     {{0, "0"}}, {0x04}, 2, "\tL0\n"},
    {"running mode on other models edits bit 0", Model(0x41), 0x6166, {0x06}, "R2", "0", 0x6067, {}, {{0, "1"}},
     {0x07}, 2, "\tL1\n"},
};

// In the LEL replies bytes 4 and 5 hold the factor times 100, high byte first: 00 7B is 123 and
// shows 1.23, while a typed 1.236 is rounded to 124, or 00 7C. The gas name starts at byte 6 and
// runs to a NUL or the end. An accented letter typed as the two bytes C3 A9 leaves as the single
// byte E9. Pump time and pump option keep their second byte, 0x14 and 0x32, when only the first is
// edited.
const std::vector<ItemCase> kPumpCases = {
    {"pump time: wait time written back as read", Model(0x42), 0x216E, {0x0A, 0x14}, "S", "10", 0x226E, {},
     {{0, "12"}}, {0x0C, 0x14}, 0, "\t12\n"},
    {"pump option", Model(0x42), 0x2158, {0x01, 0x32}, "E R2", "50|1", 0x224A, {}, {{1, "0"}}, {0x00, 0x32}, 4,
     "\tL0: 50\n\tL1: L2\n"},
    {"LEL parameters of 7 bytes: a one-character gas", Model(0x42), 0x2162, {0x01, 0x02, 0x00, 0x64, 0x00, 0x7B, 'H'},
     "E E", "H|1.23", 0x2262, {}, {{1, "1.236"}}, {0x01, 0x02, 0x00, 0x64, 0x00, 0x7C, 'H'}, 2,
     "\tL0: H\n\tL1: 1.24\n"},
    {"LEL gas name ends at its NUL", Model(0x42), 0x2162, {0, 0, 0, 0, 0, 0, 'C', 'H', '4', 0, 'x'}, "E E",
     "CH4|0.00", 0x2262, {}, {{0, "Propan\xC3\xA9"}}, {0, 0, 0, 0, 0, 0, 'P', 'r', 'o', 'p', 'a', 'n', 0xE9}, 0,
     "\t: Propan\xC3\xA9\n\t: 0.00\n"},
    {"zero at start", Model(0x42), 0x2148, {0x01}, "R2", "1", 0x2251, {}, {}, {0x01}, 2, "\tL1\n"},
    {"calibration time", Model(0x42), 0x215D, {0x01, 0x00}, "E", "256", 0x2252, {}, {{0, "65535"}}, {0xFF, 0xFF},
     0, "\t65535\n"},
    {"tube type", Model(22), 0x616C, {0x01}, "R2", "1", 0x606D, {}, {{0, "0"}}, {0x00}, 2, "\tL0\n"},
    {"manual lamp: other values take label 3", Model(22), 0x616E, {0x07}, "R4", "-", 0x606F, {}, {{0, "2"}},
     {0x02}, 4, "\tL2\n"},
    {"STEL sampling, labels with more than one position", Model(22), 0x617A, {0x01}, "R2", "1", 0x607B, {}, {},
     {0x01}, 3, "\tL1\n"},
};

class DatalogItems : public ::testing::TestWithParam<ItemCase> {};
TEST_P(DatalogItems, WireToControlsToPayloadAndSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, DatalogItems, ::testing::ValuesIn(kDatalogCases));

class PumpItems : public ::testing::TestWithParam<ItemCase> {};
TEST_P(PumpItems, WireToControlsToPayloadAndSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, PumpItems, ::testing::ValuesIn(kPumpCases));

}  // namespace

TEST(DatalogItemsEdges, RevisionEWithNoBoxCheckedStopsAndKeepsTheRecord) {
  ItemsFixture f;
  RevisionE(f);
  ASSERT_TRUE(f.Parse(0x2172, {0x05}));
  f.Page("C C C C");
  ASSERT_TRUE(f.Show(0x2172, f.ids));
  // The reply 0x05 ticked the first and third boxes; clearing them leaves nothing selected.
  f.Edit(0, "0");
  f.Edit(2, "0");
  EXPECT_FALSE(f.Read(0x2272, f.ids));
  // The error carries the page number 1000, not one of the box ids 1001 to 1004.
  EXPECT_EQ(f.selectErrors, std::vector<int>{1000});
  EXPECT_EQ(f.ctx.work.items.Get(item::kDatalogDataType), 5u);
  // Revision E needs all four boxes, so a list of three is refused.
  EXPECT_FALSE(f.Show(0x2172, f.Select({0, 1, 2})));
}

TEST(DatalogItemsEdges, RunningModeWithNothingCheckedKeepsTheByte) {
  ItemsFixture f;
  ASSERT_TRUE(f.Parse(0x6166, {0x04}));
  f.Page("R2");
  // The page is never shown, so no button is checked and the read has no choice to store.
  ASSERT_TRUE(f.Read(0x6067, f.ids));
  EXPECT_EQ(*f.Build(0x6067), Bytes{0x04});
}

TEST(PumpItemsEdges, LelRepliesAndNames) {
  ItemsFixture f;
  EXPECT_FALSE(f.Parse(0x2162, {1, 2, 3, 4, 5, 6}));  // six bytes: no gas name at all
  Bytes longName{1, 2, 0, 100, 0, 50};
  for (int k = 0; k < 60; ++k) longName.push_back(uint8_t('A' + k % 26));
  ASSERT_TRUE(f.Parse(0x2162, longName));
  // Of the 60 name characters the parser keeps 49, the same limit that applies to typed text
  // below.
  EXPECT_EQ(f.ctx.work.items.GetText(item::kCustomGas).size(), 49u);

  // Sixty characters typed: stored and written with the first 49.
  f.Page("E E");
  f.Edit(0, std::string(60, 'x'));
  f.Edit(1, "0.5");
  ASSERT_TRUE(f.Read(0x2262, f.ids));
  const Bytes payload = *f.Build(0x2262);
  EXPECT_EQ(payload.size(), 6u + 49u);
  // Only the name is cut; the typed 0.5 is stored as 50 in bytes 4 and 5, and the four bytes
  // before it are as parsed.
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 6), (Bytes{1, 2, 0, 100, 0, 50}));
  EXPECT_EQ(f.ctx.work.items.GetText(item::kCustomGas), std::u16string(49, u'x'));
}

TEST(PumpItemsEdges, CustomFactorBeyondSixteenBitsIsRefused) {
  ItemsFixture f;
  f.Page("E E");
  f.Edit(0, "CH4");
  // Times 100 this is 65536, one more than 16 bits can hold, so the largest factor is 655.35.
  f.Edit(1, "655.36");
  EXPECT_FALSE(f.Read(0x2262, f.ids));
  ASSERT_EQ(f.rangeErrors.size(), 1u);
  EXPECT_DOUBLE_EQ(f.rangeErrors[0].second.max, 655.35);
}

// The two settings live in different records, tube type in the items and STEL sampling in the
// extension. Both are parsed first, so the last check would catch a tube type edit that spills
// into the other.
TEST(PumpItemsEdges, EditingTheTubeTypeLeavesStelSampling) {
  ItemsFixture f;
  f.SetModel(22);
  ASSERT_TRUE(f.Parse(0x617A, {0x01}));
  ASSERT_TRUE(f.Parse(0x616C, {0x00}));
  f.Page("R2");
  f.Edit(0, "1");
  ASSERT_TRUE(f.Read(0x606D, f.ids));
  EXPECT_EQ(f.ctx.work.items.Get(item::kTubeType), 1u);
  EXPECT_EQ(f.ctx.work.extension.Get(ext::kStelSampling), 1u);
}
