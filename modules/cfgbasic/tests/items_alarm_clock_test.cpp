/*
 * Checks how alarm, display and clock items travel from wire bytes to controls and back to payload
 * bytes and summary text. The tables hold one row per scenario and RunItemCase plays each of them;
 * the edge tests call the same fixture steps by hand for refused, missing or unchecked input. All
 * steps share the work record in the fixture's context, so a reply is parsed before it is shown,
 * and controls are read before the payload is built. An item that is not read back therefore goes
 * out with the bytes that were parsed.
 */
#include "items_fixture.h"

using namespace cfgbasic;
using namespace cfgbasic::itemtest;

namespace {

// Returns a setup step for a table row. The fixture puts the number in the top byte of the record
// id. Some rows give it in decimal: 22 is 0x16.
auto Model(uint8_t m) {
  return [m](ItemsFixture& f) { f.SetModel(m); };
}

// Columns follow the ItemCase constructor: name, setup, reply code, wire bytes, page, shown state,
// write code, positions to read, edits, payload, number of labels, summary. Payload and summary
// are those after the edits. In the backlight rows the first byte picks the radio button and the
// next two form a number, high byte first: 00 1E shows 30, and an edited 300 leaves as 01 2C. The
// first row shows that an unedited item can still change on the way out, as setting 6 is written
// as 1.
const std::vector<ItemCase> kAlarmCases = {
    {"alarm setting 6 on 0x41 shows 1 and is written as 1", Model(0x41), 0x2150, {0x01, 0x06}, "R2 R4", "1|1", 0x2240,
     {}, {}, {0x01, 0x01}, 8, "\tL0: L3\n\tL1: L5\n"},
    {"alarm setting 2 on 0x42 is the index itself", Model(0x42), 0x2150, {0x00, 0x02}, "R2 R4", "0|2", 0x2240, {}, {},
     {0x00, 0x02}, 8, "\tL0: L2\n\tL1: L5\n"},
    {"alarm: other code on 0x41 maps to 7, labels 6 and 7 need 8 positions", Model(0x41), 0x2150, {0x00, 0x09},
     "R2 R4", "0|3", 0x2240, {}, {{1, "0"}}, {0x00, 0x04}, 6, "\tL0: L2\n\tL1: L4\n"},
    {"confidence beep", Model(0x42), 0x2147, {0x01}, "R2", "1", 0x2254, {}, {{0, "0"}}, {0x00}, 2, "\tL0\n"},
    {"vibration is read only", Model(0x42), 0x215E, {0x01}, "R2", "1", 0, {}, {}, {}, 2, "\tL1\n"},
    {"averaging", Model(0x42), 0x2144, {0x00}, "R2", "0", 0x2248, {}, {{0, "1"}}, {0x01}, 2, "\tL1\n"},
    {"backlight 01 00 1E", Model(0x42), 0x215C, {0x01, 0x00, 0x1E}, "R3 S", "1|30", 0x224E, {}, {},
     {0x01, 0x00, 0x1E}, 5, "\tL1: L3\n\tL0: 30\n"},
    {"backlight option 2, trigger edited", Model(0x42), 0x215C, {0x02, 0x01, 0x00}, "R3 S", "2|256", 0x224E, {},
     {{1, "300"}}, {0x02, 0x01, 0x2C}, 4, "\tL1: \n\tL0: 300\n"},
    {"display contrast", Model(0x42), 0x2157, {0x0A}, "S", "10", 0x2246, {}, {{0, "255"}}, {0xFF}, 0, "\t255\n"},
};

// Clock bytes are year less 2000, month, day, hour, minute and second, so 18 0C 1F is 2024-12-31.
// Showing the clock ticks the check box, which makes a read take the PC time; the clock rows
// untick it so that the picker counts. The three unit feature boxes stand for bits 0, 3 and 5 of
// the first byte: 0x21 ticks the first and third, and swapping the first for the second gives
// 0x28. A single box stands for bit 5. The other three bytes are written back as they came.
const std::vector<ItemCase> kClockCases = {
    {"clock 18 0C 1F 17 3B 3B, written back as read", Model(0x42), 0x2152, {0x18, 0x0C, 0x1F, 0x17, 0x3B, 0x3B},
     "D C", "2024-12-31 23:59:59|1", 0x2242, {}, {{1, "0"}}, {0x18, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}, 0,
     "\t2024-12-31 23:59:59\n"},
    {"clock edited in the picker", Model(0x42), 0x2152, {0x18, 0x01, 0x02, 0x03, 0x04, 0x05}, "D C",
     "2024-01-02 03:04:05|1", 0x2242, {}, {{1, "0"}, {0, "2025-06-07 08:09:10"}},
     {0x19, 0x06, 0x07, 0x08, 0x09, 0x0A}, 0, "\t2025-06-07 08:09:10\n"},
    {"language on a first-generation instrument", Model(0x42), 0x2155, {0x03}, "R2", "1", 0x2245, {}, {}, {0x01}, 0,
     "\tOther\n"},
    {"language 3 on a third-generation PID: Germany", Model(22), 0x2155, {0x03}, "K12", "3", 0x2245, {}, {}, {0x03},
     0, "\tGermany\n"},
    {"language 12 gives an empty line", Model(22), 0x2155, {0x0C}, "K13", "12", 0x2245, {}, {}, {0x0C}, 0, "\t\n"},
    {"language on family 26: other than English is 4", Model(26), 0x2155, {0x00}, "K2", "0", 0x2245, {}, {{0, "1"}},
     {0x04}, 0, "\tChinese\n"},
    {"temperature unit", Model(0x42), 0x2149, {0x01}, "R2", "1", 0x2270, {}, {}, {0x01}, 2, "\tL1\n"},
    {"date format: three choices", Model(0x42), 0x2175, {0x02}, "R3", "2", 0x2275, {}, {{0, "1"}}, {0x01}, 3,
     "\tL1\n"},
    {"date format beyond the choices", Model(0x42), 0x2175, {0x05}, "R3", "-", 0, {}, {}, {}, 3, "\tL2\n"},
    {"time format", Model(0x42), 0x2176, {0x00}, "R2", "0", 0x2276, {}, {}, {0x00}, 2, "\tL0\n"},
    {"LEL display unit", Model(0x42), 0x2142, {0x01}, "R2", "1", 0x2253, {}, {{0, "0"}}, {0x00}, 2, "\tL0\n"},
    {"unit feature 21 00 00 80 written back unedited", Model(0x42), 0x2174, {0x21, 0x00, 0x00, 0x80}, "C C C",
     "1|0|1", 0x2273, {}, {}, {0x21, 0x00, 0x00, 0x80}, 3, "\tL0, L2; \n"},
    {"unit feature: bit 3 set from its box", Model(0x42), 0x2174, {0x21, 0x00, 0x00, 0x80}, "C C C", "1|0|1",
     0x2273, {}, {{1, "1"}, {0, "0"}}, {0x28, 0x00, 0x00, 0x80}, 3, "\tL1, L2; \n"},
    {"unit feature with one box: bit 5", Model(0x42), 0x2174, {0x21, 0x01, 0x02, 0x03}, "C", "1", 0x2273, {},
     {{0, "0"}}, {0x01, 0x01, 0x02, 0x03}, 1, "\t\n"},
};

class AlarmItems : public ::testing::TestWithParam<ItemCase> {};
TEST_P(AlarmItems, WireToControlsToPayloadAndSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, AlarmItems, ::testing::ValuesIn(kAlarmCases));

class ClockItems : public ::testing::TestWithParam<ItemCase> {};
TEST_P(ClockItems, WireToControlsToPayloadAndSummary) { RunItemCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Cases, ClockItems, ::testing::ValuesIn(kClockCases));

}  // namespace

// A group without a checked button, or a page without the control, must
// not write 255 or 0 over what the instrument holds.
TEST(AlarmItemsEdges, NoCheckedButtonKeepsTheStoredValue) {
  struct Case {
    uint16_t reply, write;
    Bytes wire;
    std::string page;
  };
  // On model 0x41 a checked button would turn setting 6 into 1, so getting 6 back proves that the
  // stored byte was kept and not mapped again.
  const Case cases[] = {
      {0x2150, 0x2240, {0x01, 0x06}, "R2 R4"}, {0x2144, 0x2248, {0x01}, "R2"}, {0x2147, 0x2254, {0x01}, "R2"},
      {0x215C, 0x224E, {0x01, 0x00, 0x05}, "R2 S"}, {0x2155, 0x2245, {0x01}, "R2"}, {0x2149, 0x2270, {0x01}, "R2"},
  };
  for (const Case& c : cases) {
    // The first pass uses known groups with no button checked; the second also replaces the first
    // id with an unknown one.
    for (bool missing : {false, true}) {
      ItemsFixture f;
      f.SetModel(0x41);
      ASSERT_TRUE(f.Parse(c.reply, c.wire));
      f.Page(c.page);
      ASSERT_TRUE(f.Show(c.reply, f.ids));
      // The "-" selects an index beyond the group, which leaves no button checked.
      for (size_t p = 0; p < f.ids.size(); ++p)
        if (f.kinds[p][0] == 'R') f.Edit(p, "-");
      ControlList set = f.ids;
      if (missing) set[0] = 4711;  // an id the control manager does not know
      ASSERT_TRUE(f.Read(c.write, set)) << std::hex << c.write;
      EXPECT_EQ(*f.Build(c.write), c.wire) << std::hex << c.write << (missing ? " missing" : " unchecked");
      // Keeping the old value must not count as a change by the user.
      EXPECT_EQ(f.ctx.controlsChanged, 0);
    }
  }
}

TEST(AlarmItemsEdges, NumbersBeyondTheirFieldAreRefused) {
  struct Case {
    uint16_t write;
    std::string page;
    size_t pos;
    const char* text;
    double max;
  };
  // The texts lie just outside an unsigned byte (0 to 255) or an unsigned 16-bit number (0 to
  // 65535).
  const Case cases[] = {
      {0x2246, "S", 0, "256", 255}, {0x2246, "S", 0, "-1", 255}, {0x224E, "R2 S", 1, "65536", 65535},
  };
  for (const Case& c : cases) {
    ItemsFixture f;
    f.Page(c.page);
    f.Edit(c.pos, c.text);
    // A copy taken before the read, to show below that a refused number leaves the items as they
    // were.
    const CModuleData before = f.ctx.work;
    EXPECT_FALSE(f.Read(c.write, f.ids)) << c.text;
    EXPECT_EQ(f.ctx.work.items, before.items);
    ASSERT_EQ(f.rangeErrors.size(), 1u);
    // The error names the control that holds the number. In "R2 S" the buttons take ids 1001 and
    // 1002, so the spin edit is 1003.
    EXPECT_EQ(f.rangeErrors[0].first, f.ids[c.pos]);
    EXPECT_EQ(f.rangeErrors[0].second.max, c.max);
    EXPECT_EQ(f.rangeErrors[0].second.min, 0);
  }
}

TEST(ClockItemsEdges, FollowingThePcWritesThePcTimeWhateverThePickerShows) {
  ItemsFixture f;
  SystemTime pc;
  pc.wYear = 2026, pc.wMonth = 12, pc.wDay = 17, pc.wHour = 19, pc.wMinute = 44, pc.wSecond = 1;
  // Set to a non-zero value so that the check below can tell that milliseconds are dropped.
  pc.wMilliseconds = 500;
  f.ctx.pcClock = [&] { return pc; };
  ASSERT_TRUE(f.Parse(0x2152, {0x18, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}));
  f.Page("D C");
  // This show ticks the check box, so the picker edit that follows has no effect on the read.
  ASSERT_TRUE(f.Show(0x2152, f.ids));
  f.Edit(0, "2030-01-01 00:00:00");
  ASSERT_TRUE(f.Read(0x2242, f.ids));
  EXPECT_EQ(*f.Build(0x2242), (Bytes{26, 12, 17, 19, 44, 1}));
  EXPECT_EQ(f.ctx.work.items.GetTime(item::kClock).wMilliseconds, 0);
  EXPECT_EQ(f.ctx.controlsChanged, 0);
  // Without the check box the picker is not read while the flag is set.
  ASSERT_TRUE(f.Read(0x2242, f.Select({0})));
  // The first read stored the follow flag in the work record, so the PC time still wins with only
  // the picker passed in.
  EXPECT_EQ(*f.Build(0x2242), (Bytes{26, 12, 17, 19, 44, 1}));
  // Five bytes lack the seconds, and the reply is refused.
  EXPECT_FALSE(f.Parse(0x2152, {0x18, 0x0C, 0x1F, 0x17, 0x3B}));
}

// Two boxes fit neither layout, so both showing and reading refuse them. The reply itself needs
// four bytes.
TEST(ClockItemsEdges, UnitFeatureNeedsThreeOrOneBoxes) {
  ItemsFixture f;
  ASSERT_TRUE(f.Parse(0x2174, {1, 2, 3, 4}));
  f.Page("C C");
  EXPECT_FALSE(f.Show(0x2174, f.ids));
  EXPECT_FALSE(f.Read(0x2273, f.ids));
  EXPECT_FALSE(f.Parse(0x2174, {1, 2, 3}));
}
