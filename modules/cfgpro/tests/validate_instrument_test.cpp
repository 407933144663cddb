// Table 5, instrument-wide settings read from their page.
#include <gtest/gtest.h>

#include "read_fixture.h"

using namespace cfgpro;
using config_controls::CtrlKind;

namespace {

using Fixture = test::ReadFixture;
using test::Rule;

// Reads under this id differ from those under 0x00000105: at sub 0 the alarm setting is remapped,
// and the two datalog groups trade fields.
constexpr uint32_t k3Gpid = 0x00140105;

// Whole numbers from 0 to 200: 150 passes, while 250 and 300 are refused.
const RangeDef kInt = Rule(range::kIsInt | range::kMin | range::kMax, 0, 200);
// Wide enough to admit 255, so when the network id read refuses that number the refusal comes from
// the read itself and not from this range.
const RangeDef kNumber = Rule(range::kMin | range::kMax, -1000, 1000);

}  // namespace

TEST(InstrumentReads, KeysAreThoseOfTheInstrumentPages) {
  ItemTable<ValidateItemHandler> t;
  AddInstrumentReads(t);
  const uint16_t keys[] = {0x2232, 0x2240, 0x2242, 0x2244, 0x2245, 0x2246, 0x2248, 0x224E, 0x2252, 0x2253,
                           0x2262, 0x2263, 0x2264, 0x2272, 0x2275, 0x2277, 0x2292, 0x2295, 0x229D, 0x22A7,
                           0x22A8, 0x4277, 0x4281, 0x4287, 0x4289, 0x4291, 0x4292, 0x501B, 0x603B, 0x603D,
                           0x6057, 0x605B, 0x606F, 0x6079, 0x62D2, 0x62D3, 0x7462, 0x7468};
  // The keys listed are distinct, so size and membership together pin the exact set: an extra
  // registration fails here, a missing one fails in the loop below.
  EXPECT_EQ(t.size(), std::size(keys));
  for (uint16_t k : keys) EXPECT_TRUE(t.Has(k)) << std::hex << k;
  // Every registration of the table.
  EXPECT_EQ(MakeValidateTable().size(), 98u);
}

// One control into one field: radio groups keep the stored value when
// empty; spin edits and edits refuse out-of-rule text in both modes.
TEST(InstrumentReads, SingleControlRows) {
  // `exactly` tells how a row treats a surplus control: true means a list of two ids is refused,
  // false means the read goes ahead with the first.
  struct Case {
    uint16_t key;
    CtrlKind kind;
    Field field;
    bool exactly;
  } cases[] = {
      {0x2245, CtrlKind::Radio, area::LanguageIndex, true},  {0x2248, CtrlKind::Radio, area::AverageType, true},
      {0x2253, CtrlKind::Radio, area::Item2142, true},       {0x2275, CtrlKind::Radio, area::DateFormat, true},
      {0x2277, CtrlKind::Radio, area::Item2177, true},       {0x22A7, CtrlKind::Radio, area::Item21A2, true},
      {0x4281, CtrlKind::Radio, area::LcdFlipOption, true},  {0x501B, CtrlKind::Radio, area::ActionBumpFailed, false},
      {0x62D2, CtrlKind::Radio, area::Item61D2, false},      {0x62D3, CtrlKind::Radio, area::Item61D3, false},
      {0x2246, CtrlKind::SpinEdit, area::LcdContrast, true}, {0x4277, CtrlKind::SpinEdit, area::LcdContrast, true},
      {0x2252, CtrlKind::Edit, area::Item215D, true},        {0x6079, CtrlKind::Edit, area::AdvPassword, true},
  };
  for (const Case& c : cases) {
    for (bool messages : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.key << " messages " << messages);
      Fixture f;
      messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
      // The seed 7 matches none of the values entered below, so finding it again proves that
      // nothing was stored.
      f.d.Set(c.field, 7);
      if (c.kind == CtrlKind::Radio) {
        // Three buttons with none checked. The read still succeeds, but it must leave the 7 alone
        // rather than store the -1.
        const CtrlHandle g = f.Group(100, 3, -1);
        EXPECT_EQ(f.Read(c.key, {100}), 1);
        EXPECT_EQ(f.d.Get(c.field), 7u);
        f.view.SetRadioGroupIndex(g, 2);
        EXPECT_EQ(f.Read(c.key, {100}), 1);
        EXPECT_EQ(f.d.Get(c.field), 2u);
      } else {
        const CtrlHandle h = f.Make(c.kind, 100, &kInt);
        f.view.SetText(h, "150");
        EXPECT_EQ(f.Read(c.key, {100}), 1);
        EXPECT_EQ(f.d.Get(c.field), 150u);
        // 250 is over the limit of 200, so the 150 stays. The refusal is reported once, as a
        // posted message or as a beep, never as both.
        f.view.SetText(h, "250");
        EXPECT_EQ(f.Read(c.key, {100}), 0);
        EXPECT_EQ(f.d.Get(c.field), 150u);
        EXPECT_EQ(f.view.posted.size(), messages ? 1u : 0u);
        EXPECT_EQ(f.view.beeps, messages ? 0 : 1);
      }
      // The flag was raised by the successful read; the refused one after it does not take it
      // back.
      EXPECT_TRUE(f.ctx.configChanged);
      EXPECT_EQ(f.Read(c.key, {}), 0);
      EXPECT_EQ(f.Read(c.key, {100, 101}), c.exactly ? 0 : 1);
    }
  }
}

// On the k3Gpid instrument at sub 0 the button index goes through a mapping: 0 is stored as 4, 2
// as 3, 3 as 7 and 5 as 0. Sub 2, and the other two instrument ids at sub 0, store the index
// unchanged. The alarm type from the first group is stored as its index in every case.
TEST(InstrumentReads, AlarmMode) {
  struct Case {
    uint32_t id;
    int sub, checked;
    uint32_t stored;
  } cases[] = {
      {0x00000105, 0, 2, 2}, {k3Gpid, 0, 0, 4}, {k3Gpid, 0, 2, 3}, {k3Gpid, 0, 3, 7},
      {k3Gpid, 0, 5, 0},     {k3Gpid, 2, 2, 2}, {0x2E000105, 0, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << c.sub << " " << c.checked);
    Fixture f(c.id);
    f.Group(100, 2, 1);
    const CtrlHandle setting = f.Group(110, 6, -1);
    // An index past the group leaves none checked; the fake keeps it as is.
    if (c.checked < 6) f.view.SetRadioGroupIndex(setting, c.checked);
    // The sub number travels in the upper 16 bits of the key, so sub 2 reads 0x00022240.
    EXPECT_EQ(f.Read(static_cast<uint32_t>(c.sub) << 16 | 0x2240, {100, 110}), 1);
    EXPECT_EQ(f.d.Get(area::AlarmType), 1u);
    EXPECT_EQ(f.d.Get(area::AlarmSetting), c.stored);
  }
  Fixture f(k3Gpid);
  f.Group(100, 2, 1);
  EXPECT_EQ(f.Read(0x2240, {100, 110}), 1);  // missing second group: the first choice
  EXPECT_EQ(f.d.Get(area::AlarmSetting), 4u);
  EXPECT_EQ(f.Read(0x2240, {100}), 0);
}

// With the box clear the picker's time is stored; with it checked the time comes from `ctx.now`
// and the picker is ignored.
TEST(InstrumentReads, Clock) {
  Fixture f;
  f.ctx.now = 1767225600;  // 2026-01-01 00:00:00 UTC
  // The stored time is local time. Without a fixed zone, a machine west of Greenwich would turn
  // midnight on 1 January 2026 into December 2025 and fail the checks below.
  test::ScopedTimeZone tz("UTC0");
  const CtrlHandle picker = f.Make(CtrlKind::DateTime, 100), box = f.Make(CtrlKind::Check, 101);
  SystemTime t{};
  t.wYear = 2025;
  t.wMonth = 6;
  t.wDay = 30;
  t.wHour = 12;
  f.view.SetDateTime(picker, t);
  EXPECT_EQ(f.Read(0x2242, {100, 101}), 1);
  EXPECT_EQ(f.d.area.GetTime(area::ClockInfo.offset).wYear, 2025);
  EXPECT_TRUE(f.ctx.configChanged);
  // Reset by hand so that the repeated read can show that an equal time does not count as a
  // change.
  f.ctx.configChanged = false;
  EXPECT_EQ(f.Read(0x2242, {100, 101}), 1);
  EXPECT_FALSE(f.ctx.configChanged);
  // The picker still holds June 2025, so a stored January 2026 can only have come from `ctx.now`.
  f.view.SetCheck(box, 1);
  EXPECT_EQ(f.Read(0x2242, {100, 101}), 1);
  const SystemTime pc = f.d.area.GetTime(area::ClockInfo.offset);
  EXPECT_EQ(pc.wYear, 2026);
  EXPECT_EQ(pc.wMonth, 1);
  EXPECT_EQ(f.d.Get(area::SyncWithPc), 1u);
}

TEST(InstrumentReads, IdsAndNumbers) {
  for (bool messages : {true, false}) {
    SCOPED_TRACE(messages);
    Fixture f;
    messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    const CtrlHandle host = f.Make(CtrlKind::Edit, 100, &kInt), slave = f.Make(CtrlKind::Edit, 101, &kInt);
    // 300 breaks the 0 to 200 rule and 12 does not. With messages on, the read ends at the host id
    // and the slave id stays 0; with them off it goes on and stores 12. The result is 0 either
    // way.
    f.view.SetText(host, "300");
    f.view.SetText(slave, "12");
    EXPECT_EQ(f.Read(0x2244, {100, 101}), 0);
    EXPECT_EQ(f.d.Get(area::HostId), 0u);
    EXPECT_EQ(f.d.Get(area::SlaveId), messages ? 0u : 12u);
  }
  // The scaled numbers: x 100 rounded, x 10 towards zero, and refused
  // when they outgrow the field.
  struct Case {
    // Key 0x2262 multiplies by 100 and rounds: 0.125 gives 12.5 and is stored as 13, but 1.005 has
    // no exact binary form, lands just under 100.5 and is stored as 100. Key 0x603D multiplies by
    // 10 and cuts: 123.9 becomes 123 and -0.5 becomes 0.
    uint16_t key;
    const char* text;
    int result;
    int32_t stored;
  } cases[] = {
      {0x2262, "1.25", 1, 125},   {0x2262, "0.125", 1, 13}, {0x2262, "1.005", 1, 100}, {0x2262, "400", 0, 0},
      {0x603D, "12.39", 1, 123},  {0x603D, "-0.05", 1, 0},  {0x603D, "-12.5", 1, -125},
  };
  // No flag is set, so the rule bounds nothing. The refusal of 400 comes only from its scaled
  // value, 40000, not fitting the field.
  const RangeDef wide = Rule(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << c.text);
    Fixture f;
    f.view.SetText(f.Make(CtrlKind::Edit, 100), "Custom gas");
    f.view.SetText(f.Make(CtrlKind::Edit, 101, &wide), c.text);
    const std::vector<int> ctrls = c.key == 0x2262 ? std::vector<int>{100, 101} : std::vector<int>{101};
    EXPECT_EQ(f.Read(c.key, ctrls), c.result);
    const Field field = c.key == 0x2262 ? area::Item2162Value2 : area::Item613C;
    EXPECT_EQ(f.d.area.GetSigned(field), c.stored);
    // This holds for the refused 400 as well: the name is stored even though the number beside it
    // is not.
    if (c.key == 0x2262) {
      EXPECT_EQ(f.d.area.GetWide(area::Item2162Name), "Custom gas");
    }
    if (!c.result) {
      EXPECT_EQ(f.view.posted.at(0).message, MSG_ITEM_RANGE_ERROR);
    }
  }
  {  // The network id refuses 255.
    Fixture f;
    const CtrlHandle h = f.Make(CtrlKind::Edit, 100, &kNumber);
    f.view.SetText(h, "255");
    EXPECT_EQ(f.Read(0x2295, {100}), 0);
    EXPECT_EQ(f.view.posted.at(0).message, MSG_ITEM_VALUE_ERROR);
    // The message carries the refused number, and the edit's text also changes colour.
    EXPECT_EQ(f.view.posted.at(0).value, 255);
    EXPECT_EQ(f.view.GetTextColor(h), kRefusedTextColor);
    f.view.SetText(h, "254");
    EXPECT_EQ(f.Read(0x2295, {100}), 1);
    EXPECT_EQ(f.d.Get(area::Item2195), 254u);
  }
}

// For 0x2272 and 0x6057 box k stands for bit k. Having no box checked is refused under both 0x2272
// and 0x605B, but the first clears its field while the second keeps the old value.
TEST(InstrumentReads, CheckBoxSets) {
  Fixture f;
  std::vector<CtrlHandle> boxes;
  for (int i = 0; i < 7; ++i) boxes.push_back(f.Make(CtrlKind::Check, 100 + i));
  const std::vector<int> four = {100, 101, 102, 103}, seven = {100, 101, 102, 103, 104, 105, 106};
  // All four bits start set, so the 0 found after the refused read shows that the old selection
  // was really cleared.
  f.d.Set(area::DatalogDataType, 0x0F);
  EXPECT_EQ(f.Read(0x2272, four), 0);  // none checked
  EXPECT_EQ(f.d.Get(area::DatalogDataType), 0u);
  ASSERT_EQ(f.view.posted.size(), 1u);
  EXPECT_EQ(f.view.posted[0].message, MSG_ITEM_SELECT_ERROR);
  EXPECT_EQ(f.view.posted[0].id, 100);
  f.d.Set(area::Item615A, 5);
  EXPECT_EQ(f.Read(0x605B, {100, 101, 102}), 0);  // none checked: kept
  EXPECT_EQ(f.d.Get(area::Item615A), 5u);
  f.view.SetCheck(boxes[0], 1);
  f.view.SetCheck(boxes[2], 1);
  // Box 6 is outside the list of four, so it does not show in the 0x2272 result of 0x05 (bits 0
  // and 2). The seven-box read adds its 0x40 and gets 0x45.
  f.view.SetCheck(boxes[6], 1);
  EXPECT_EQ(f.Read(0x2272, four), 1);
  EXPECT_EQ(f.d.Get(area::DatalogDataType), 0x05u);
  // The menu set is the seven boxes alone: bits above them are cleared.
  f.d.Set(area::MenuAccess, 0xFF80);
  EXPECT_EQ(f.Read(0x6057, seven), 1);
  EXPECT_EQ(f.d.Get(area::MenuAccess), 0x45u);
  EXPECT_EQ(f.Read(0x605B, {100, 101, 102}), 1);  // a and c
  // This field holds a code for the combination and not a bit mask: boxes 0 and 2 as bits would
  // give 5, the value already stored.
  EXPECT_EQ(f.d.Get(area::Item615A), 2u);
  EXPECT_EQ(f.Read(0x6057, four), 0);
}

TEST(InstrumentReads, CombosAndLists) {
  Fixture f;
  const CtrlHandle link = f.Combo(100, "A||B", 1);
  // Item data 9 differs from the index 1, which shows that the link read stores the data of the
  // chosen entry and not its position.
  f.view.SetItemData(link, 1, 9);
  EXPECT_EQ(f.Read(0x2292, {100}), 1);
  EXPECT_EQ(f.d.Get(area::WirelessLinkType), 9u);
  // A stored link naming no listed module leaves nothing chosen: refused
  // with the page named, the stored link kept.
  f.view.SetCurSel(link, -1);
  EXPECT_EQ(f.Read(0x2292, {100}), 0);
  ASSERT_EQ(f.view.posted.size(), 1u);
  EXPECT_EQ(f.view.posted[0].message, MSG_ITEM_SELECT_ERROR);
  EXPECT_EQ(f.view.posted[0].id, 100);
  EXPECT_EQ(f.d.Get(area::WirelessLinkType), 9u);
  // A page check refuses it without a word.
  f.view.posted.clear();
  DisableValidationMessages(f.ctx);
  EXPECT_EQ(f.Read(0x2292, {100}), 0);
  EXPECT_TRUE(f.view.posted.empty());
  EnableValidationMessages(f.ctx);
  // One combo serves two keys: index 2 is stored as 2 under 0x229D, but as 3, one higher, under
  // 0x606F.
  f.Combo(110, "x||y||z", 2);
  EXPECT_EQ(f.Read(0x229D, {110}), 1);
  EXPECT_EQ(f.d.Get(area::Item219D), 2u);
  EXPECT_EQ(f.Read(0x606F, {110}), 1);
  EXPECT_EQ(f.d.Get(area::Item616E), 3u);

  const CtrlHandle glance = f.Make(CtrlKind::GlanceList, 120);
  f.d.GlanceItems = {{0, {4, 1, 0, "Time"}}, {1, {7, 1, 0, "Gas"}}};
  // Names are turned into the ids of `GlanceItems`. Gas is checked twice but listed once, Time is
  // unchecked, and None matches no item, so only id 7 remains.
  f.view.SetCheckItems(glance, {{"Gas", true}, {"Time", false}, {"Gas", true}, {"None", true}});
  EXPECT_EQ(f.Read(0x4292, {120}), 1);
  EXPECT_EQ(f.d.GlanceSequence, (std::vector<uint8_t>{7}));
  EXPECT_EQ(f.Read(0x4292, {110}), 0);

  const CtrlHandle grid = f.Make(CtrlKind::Grid, 130);
  f.view.GridInsertColumn(grid, "Text", 50);
  // The two trailing blanks in each cell are there to be trimmed: row 9 must come back as "Message
  // 9".
  for (int i = 0; i < 10; ++i) f.view.GridAddRow(grid, {"Message " + std::to_string(i) + "  "});
  EXPECT_EQ(f.Read(0x7462, {130}), 1);
  EXPECT_EQ(f.d.WifiMessages[9], "Message 9");
  EXPECT_EQ(f.Read(0x7462, {120}), 0);

  const CtrlHandle text = f.Make(CtrlKind::Edit, 140);
  // Eighteen characters, of which the field keeps the first fifteen.
  f.view.SetText(text, "0123456789ABCDEFGH");
  f.ctx.configChanged = false;
  EXPECT_EQ(f.Read(0x603B, {140}), 1);
  EXPECT_EQ(f.d.area.GetNarrow(area::Item613AText), "0123456789ABCDE");
  EXPECT_TRUE(f.ctx.configChanged);
  f.ctx.configChanged = false;
  // The edit still holds all eighteen characters. The comparison has to use the shortened text, or
  // each read would report a change.
  EXPECT_EQ(f.Read(0x603B, {140}), 1);
  EXPECT_FALSE(f.ctx.configChanged);
}

TEST(InstrumentReads, ServerSettings) {
  const RangeDef ip = Rule(range::kIpAddress), port = Rule(range::kIsInt | range::kMin | range::kMax, 1, 65535);
  for (bool messages : {true, false}) {
    SCOPED_TRACE(messages);
    Fixture f;
    messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    const CtrlHandle address = f.Make(CtrlKind::Edit, 100, &ip), portEdit = f.Make(CtrlKind::Edit, 101, &port);
    f.Combo(102, "1 TCP||2 UDP", 1);
    const CtrlHandle value = f.Make(CtrlKind::Edit, 103, &kInt);
    f.view.SetText(address, "192.168.1.20");
    f.view.SetText(portEdit, "9800");
    f.view.SetText(value, "5");
    EXPECT_EQ(f.Read(0x22A8, {100, 101, 102, 103}), 1);
    // The first octet goes into the lowest byte: 192, 168, 1 and 20 are C0, A8, 01 and 14, which
    // gives 0x1401A8C0.
    EXPECT_EQ(f.d.Get(area::ServerIp), 0x1401A8C0u);
    EXPECT_EQ(f.d.Get(area::ServerPort), 9800u);
    // The combo's index is 1, but the second entry is stored as 2.
    EXPECT_EQ(f.d.Get(area::ServerField0), 2u);
    EXPECT_EQ(f.d.Get(area::ServerField8), 5u);
    EXPECT_TRUE(f.ctx.configChanged);
    // A refused port is never stored; with messages off the value is still read.
    f.view.SetText(portEdit, "70000");
    f.view.SetText(value, "6");
    EXPECT_EQ(f.Read(0x22A8, {100, 101, 102, 103}), 0);
    EXPECT_EQ(f.d.Get(area::ServerPort), 9800u);
    // With messages on the read stops at the port, so the 5 from the first read stays; with them
    // off the 6 typed after it gets through.
    EXPECT_EQ(f.d.Get(area::ServerField8), messages ? 5u : 6u);
  }
}

// The order of ids in the list decides which control feeds which field: 0x224E and 0x4287 take the
// choice first and the number second, while 0x2264 takes the number first.
TEST(InstrumentReads, PairsOfControls) {
  Fixture f;
  const CtrlHandle spin = f.Make(CtrlKind::SpinEdit, 100, &kInt);
  f.view.SetText(spin, "30");
  f.Group(110, 2, 1);
  const CtrlHandle box = f.Make(CtrlKind::Check, 120);
  f.view.SetCheck(box, 1);
  EXPECT_EQ(f.Read(0x224E, {110, 100}), 1);
  EXPECT_EQ(f.d.Get(area::BackLightOption), 1u);
  EXPECT_EQ(f.d.Get(area::BackLightTrigger), 30u);
  EXPECT_EQ(f.Read(0x4287, {120, 100}), 1);
  EXPECT_EQ(f.d.Get(area::ConfidenceFlashStatus), 1u);
  EXPECT_EQ(f.d.Get(area::ConfidenceFlashInterval), 30u);
  EXPECT_EQ(f.Read(0x2264, {100}), 1);
  EXPECT_EQ(f.Read(0x2264, {100, 120}), 0);
  // Sub 2 of key 0x2264. Only this form accepts the check box as a second control; sub 0 takes the
  // number alone and refuses a list of two.
  EXPECT_EQ(f.Read(0x22264, {100, 120}), 1);
  EXPECT_EQ(f.d.Get(area::LogInterval), 30u);
  EXPECT_EQ(f.d.Get(area::LogIntervalExtra), 1u);
  EXPECT_EQ(f.Read(0x4291, {120}), 1);
  EXPECT_EQ(f.d.GlanceEnable, 1);
  // Datalog start and memory-full stop swap places on 3VOVI instruments.
  f.Group(130, 2, 0);
  EXPECT_EQ(f.Read(0x2263, {110, 130}), 1);
  EXPECT_EQ(f.d.Get(area::DatalogStartType), 1u);
  EXPECT_EQ(f.d.Get(area::MemoryFullStop), 0u);
  // The groups hold 1 and 0 as before. Because the two values differ, the exchanged fields are
  // visible in the results.
  Fixture g(k3Gpid);
  g.Group(110, 2, 1);
  g.Group(130, 2, 0);
  EXPECT_EQ(g.Read(0x2263, {110, 130}), 1);
  EXPECT_EQ(g.d.Get(area::MemoryFullStop), 1u);
  EXPECT_EQ(g.d.Get(area::DatalogStartType), 0u);
  EXPECT_EQ(g.Read(0x2263, {110, 130, 131}), 0);
  // GPS periods: only edits are read.
  const CtrlHandle rec = g.Make(CtrlKind::Edit, 140, &kInt), search = g.Make(CtrlKind::Edit, 141, &kInt);
  g.view.SetText(rec, "60");
  g.view.SetText(search, "90");
  EXPECT_EQ(g.Read(0x4289, {140, 141}), 1);
  EXPECT_EQ(g.d.Get(area::GpsRecoveryPeriod), 60u);
  EXPECT_EQ(g.d.Get(area::GpsSearchingPeriod), 90u);
  // Nothing to read.
  EXPECT_EQ(g.Read(0x2232, {}), 1);
  // An empty list succeeds for these two keys, whereas the single-control rows above refuse it.
  EXPECT_EQ(g.Read(0x7468, {}), 1);
}
