// Item table 1: the summary rows against their line forms, and the summary
// document built from the pages' print entries.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "cfgpro/summary_table.h"
#include "cfgpro_fixtures.h"

namespace cfgpro {
namespace {

using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

// Members are built in the order they are declared, so view must stay above ctx, which is
// constructed from it. Tests create a new Fixture per case, so record values and controls do not
// leak from one case into the next.
struct Fixture {
  FakeControlView view;
  CfgproContext ctx{test::MakeInstrument(), view};
  // Runs on across calls to Controls and Labels, so a test can build several sets of controls in
  // one fixture without two sharing an id.
  int nextId = 1001;

  // Controls with these captions on page 1000, shown; their ids in order.
  std::vector<int> Controls(const std::vector<std::string>& texts, CtrlKind kind = CtrlKind::Text,
                            int show = config_controls::kSwShow) {
    std::vector<int> ids;
    for (const auto& t : texts) {
      CtrlDesc d;
      d.kind = kind;
      d.id = nextId++;
      const auto h = view.Create(d);
      ctx.pages.controls.RegisterControl(h, d.id, nullptr, show);
      // The caption goes into controlTexts, not into the view. Rows that read the window itself
      // see nothing of it until SetWindowText is called.
      ctx.pages.controlTexts[d.id] = t;
      ids.push_back(d.id);
    }
    return ids;
  }
  // Captions are numbered by position, so an expected "T2" tells that the row picked the third
  // control.
  std::vector<int> Labels(int n) {
    std::vector<std::string> t;
    for (int i = 0; i < n; ++i) t.push_back("T" + std::to_string(i));
    return Controls(t);
  }
  void SetWindowText(int id, std::string_view text) { view.SetText(ctx.pages.controls.GetControl(id), text); }

  struct Result {
    int result;
    std::string text;
  };
  // The sub value sits in the upper 16 bits over the key: sub 2 with key 0x2150 gives 0x00022150.
  // The output string is new on each call, so two runs in one test never add up.
  Result Run(uint16_t key, const std::vector<int>& ids, int sub = 0, int index = 0) {
    std::string out;
    const int r = FormatItemSummary(ctx, static_cast<uint32_t>(sub) << 16 | key, &ctx.work, &ids, &out, index);
    return {r, out};
  }
};

// The size check keeps this list in step with the total that SensorKeys expects. Key 0x1234 has no
// row and returns 0 although controls are present, which separates an unknown key from a row that
// is merely short of controls.
TEST(SummaryTable, KeysAreThoseOfTheItemRows) {
  const std::vector<uint16_t> instrument = {
      0x2125, 0x213D, 0x2140, 0x2141, 0x2142, 0x2143, 0x2144, 0x2146, 0x2147, 0x2148, 0x2149,
      0x2150, 0x2152, 0x2154, 0x2155, 0x2156, 0x2157, 0x2158, 0x215A, 0x215C, 0x215D, 0x215E,
      0x2162, 0x2163, 0x2164, 0x216E, 0x2171, 0x2174, 0x2175, 0x2176, 0x2177, 0x2179, 0x217C,
      0x217D, 0x2191, 0x2192, 0x2195, 0x2197, 0x2198, 0x2199, 0x219D, 0x21A2, 0x613A, 0x613C,
      0x6154, 0x6156, 0x615A, 0x615C, 0x6166, 0x616C, 0x616E, 0x6178, 0x617A, 0x7310};
  ASSERT_EQ(instrument.size(), 54u);
  const std::vector<uint16_t> keys = SummaryTableKeys();
  for (uint16_t k : instrument) EXPECT_TRUE(std::find(keys.begin(), keys.end(), k) != keys.end()) << std::hex << k;
  EXPECT_TRUE(ModuleItemTables().summary.Has(0x2150));
  Fixture f;
  EXPECT_EQ(f.Run(0x1234, f.Labels(2)).result, 0);
}

// Rows of one shape: with their count met the record value picks a text;
// one control short, the texts stay empty but the line is written.
TEST(SummaryTable, DescriptorRows) {
  // count is the number of controls that just satisfies the row, and the second run gets one
  // fewer. shortText is null for the rows that need no controls, as there is no shorter list to
  // try. Values past the captions still pick the last one: 9 with three controls reads T2, and 3
  // with two reads T1. The 40000 would come out negative if it were read as a signed 16-bit
  // number.
  struct Case {
    uint16_t key;
    Field field;
    uint32_t value;
    int count;
    const char* met;
    const char* shortText;
  } cases[] = {
      {0x2142, area::Item2142, 1, 2, "\tT1\n", "\t\n"},
      {0x2147, area::SecureBeep, 0, 2, "\tT0\n", "\t\n"},
      {0x2148, area::PowerOnZero, 3, 2, "\tT1\n", "\t\n"},
      {0x2149, area::TempUnit, 1, 2, "\tT1\n", "\t\n"},
      {0x215E, area::VibratorInfo, 1, 2, "\tT1\n", "\t\n"},
      {0x2171, area::StartupMode, 1, 2, "\tT1\n", "\t\n"},
      {0x21A2, area::Item21A2, 1, 2, "\tT1\n", "\t\n"},
      {0x6166, area::RunningMode, 1, 2, "\tT1\n", "\t\n"},
      {0x617A, area::StelSampling, 1, 2, "\tT1\n", "\t\n"},
      {0x2144, area::AverageType, 1, 3, "\tT1\n", "\t\n"},
      {0x215A, area::SecurityLevel, 9, 3, "\tT2\n", "\t\n"},
      {0x616C, area::TubeType, 2, 3, "\tT2\n", "\t\n"},
      {0x2156, area::LastRuntime, 513, 0, "\t513\n", nullptr},
      {0x2157, area::LcdContrast, 7, 0, "\t7\n", nullptr},
      {0x215D, area::Item215D, 40000, 0, "\t40000\n", nullptr},
      {0x2164, area::LogInterval, 60, 0, "\t60\n", nullptr},
      {0x216E, area::Item216E, 3, 0, "\t3\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key);
    Fixture f;
    f.ctx.work.Set(c.field, c.value);
    auto r = f.Run(c.key, f.Labels(c.count));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.text, c.met);
    if (c.shortText) {
      Fixture g;
      g.ctx.work.Set(c.field, c.value);
      auto s = g.Run(c.key, g.Labels(c.count - 1));
      EXPECT_EQ(s.text, c.shortText);
    }
  }
}

TEST(SummaryTable, WindowTextRowsAndSecrets) {
  for (uint16_t key : {0x2195, 0x2197, 0x2198, 0x219D, 0x613A}) {
    Fixture f;
    // The captions "a" and "b" differ from the window texts on purpose: "Label: Value" can only
    // appear if the row reads the window and not controlTexts.
    auto ids = f.Controls({"a", "b"}, CtrlKind::Edit);
    f.SetWindowText(ids[0], "Label");
    f.SetWindowText(ids[1], "Value");
    EXPECT_EQ(f.Run(key, ids).text, "\tLabel: Value\n");
    // One id leaves no value to go with the label, so the row returns 0 and writes nothing, not
    // even an empty line.
    auto one = std::vector<int>{ids[0]};
    EXPECT_EQ(f.Run(key, one).result, 0);
    EXPECT_EQ(f.Run(key, one).text, "");
  }
  // A password edit, by its style or by its input rule, reads masked.
  Fixture f;
  auto ids = f.Controls({"a", "b", "c"}, CtrlKind::Edit);
  f.SetWindowText(ids[0], "Key");
  f.SetWindowText(ids[1], "secret1");
  f.SetWindowText(ids[2], "secret2");
  // The style is set on the view by handle, the rule further down on the registry by control id.
  // The seven characters of "secret1" come out as six stars, so the mask does not follow the
  // length of the text.
  f.view.SetStyle(f.ctx.pages.controls.GetControl(ids[1]), 0x20);
  EXPECT_EQ(f.Run(0x2195, ids).text, "\tKey: ******\n");
  RangeDef rule;
  rule.flags = range::kPassword;
  f.ctx.pages.controls.SetRange(ids[2], rule);
  f.ctx.work.Set(area::Item2199, 1);
  EXPECT_EQ(f.Run(0x2199, ids).text, "\tKey: ******\n");
}

// Some traces: menus 0x615A list the clear bits, so 2 (binary 010) drops T1 and leaves T0 and T2,
// and 7 leaves none. Menu access and the datalog list name the set bits instead: 0x41 gives T0 and
// T6, 0x9 gives T0 and T3. Temperature is stored with an offset of 100, so 0 reads -100. Language
// 4 is past the three captions but has a built-in name, while 20 has neither and reads N/A.
TEST(SummaryTable, InstrumentEdgeCases) {
  // labels is the number of captions T0, T1 and so on, and sub selects a variant of the row. Three
  // outcomes look alike but differ: result 0 with no text means not described, result 1 with a tab
  // and newline is an empty line, and result 1 with no text is a known row that has nothing to
  // say. A field of {0, 0} has no width and is used where the case sets no record value.
  struct Case {
    const char* name;
    uint16_t key;
    Field field;
    uint32_t value;
    int labels;
    int sub;
    int result;
    const char* text;
  } cases[] = {
      {"language past the list", 0x2155, area::LanguageIndex, 20, 3, 0, 1, "\tN/A\n"},
      {"language from the controls", 0x2155, area::LanguageIndex, 2, 3, 0, 1, "\tT2\n"},
      {"language built-in name", 0x2155, area::LanguageIndex, 4, 3, 0, 1, "\tChinese\n"},
      {"temperature offset", 0x2141, area::Temperature, 0, 0, 0, 1, "\t-100\n"},
      {"unlocked menus", 0x615A, area::Item615A, 2, 3, 0, 1, "\tT0, T2; \n"},
      {"no unlocked menu", 0x615A, area::Item615A, 7, 3, 0, 1, "\t\n"},
      {"feature bits 0 and 5", 0x2174, area::UnitFeature, 0x21, 4, 0, 1, "\tT0, T2; \n"},
      {"feature bit 1 with 3 controls", 0x2174, area::UnitFeature, 0x02, 3, 0, 1, "\t\n"},
      {"feature bit 5 one control", 0x2174, area::UnitFeature, 0x20, 1, 0, 1, "\tT0; \n"},
      {"alarm revision 2, 6 controls", 0x2150, area::AlarmSetting, 1, 6, 2, 0, ""},
      {"alarm revision 2", 0x2150, area::AlarmSetting, 3, 8, 2, 1, "\tT0: T2\n\tT1: T7\n"},
      {"alarm general form", 0x2150, area::AlarmSetting, 7, 12, 0, 1, "\tT0: T2\n\tT1: T11\n"},
      {"alarm general form short", 0x2150, area::AlarmSetting, 7, 11, 0, 0, ""},
      {"radio type 18", 0x2179, area::RadioType, 18, 18, 0, 1, "\tN/A\n"},
      {"radio type 18 named", 0x2179, area::RadioType, 18, 19, 0, 1, "\tT18\n"},
      {"radio type few controls", 0x2179, area::RadioType, 3, 4, 0, 1, "\t\n"},
      {"radio no controls", 0x2179, area::RadioType, 3, 0, 0, 0, ""},
      {"user password", 0x615C, area::Password, 1234, 1, 0, 1, "\t****\n"},
      {"advanced password", 0x6178, area::AdvPassword, 1234, 1, 0, 1, "\t****\n"},
      {"user right revision 2", 0x6154, area::UserRight, 129, 3, 2, 1, "\tT2\n"},
      {"user right revision 2 other", 0x6154, area::UserRight, 5, 3, 2, 1, "\tN/A\n"},
      {"user right", 0x6154, area::UserRight, 1, 2, 0, 1, "\tT1\n"},
      {"menu access", 0x6156, area::MenuAccess, 0x41, 7, 0, 1, "\tT0, T6; \n"},
      {"date format labelled", 0x2175, area::DateFormat, 1, 4, 0, 1, "\tT3: T1\n"},
      {"time format labelled", 0x2176, area::TimeFormat, 1, 3, 0, 1, "\tT2: T1\n"},
      {"item 2177 other", 0x2177, area::Item2177, 9, 5, 0, 1, "\tT0: T4\n"},
      {"backlight", 0x215C, area::BackLightOption, 1, 5, 0, 1, "\tT1: T3\n\tT0: 0\n"},
      {"secure option none", 0x2191, area::SecureOption, 0, 3, 0, 0, ""},
      {"datalog list short", 0x2143, area::DatalogDataType, 3, 3, 0, 0, ""},
      {"datalog list", 0x2143, area::DatalogDataType, 0x9, 4, 0, 1, "\tT0, T3; \n"},
      {"pump", 0x2158, area::PumpSpeed, 1, 3, 0, 1, "\tT0: T2\n"},
      {"datalog start", 0x2163, area::DatalogStartType, 2, 9, 0, 1, "\tT5: T2\n\tT8: T6\n"},
      {"gas library version", 0x217D, {0, 0}, 0, 0, 0, 1, "\t0\n"},
      {"nothing", 0x2140, {0, 0}, 0, 0, 0, 1, ""},
  };
  // Control counts at the limit are paired on purpose: radio type 18 needs caption T18, so 18
  // controls read N/A and 19 read T18. The general alarm form works with 12 controls and returns 0
  // with 11.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.ctx.work.Set(c.field, c.value);
    auto r = f.Run(c.key, f.Labels(c.labels), c.sub);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.text, c.text);
  }
}

TEST(SummaryTable, CombosAndTexts) {
  Fixture f;
  auto combo = f.Controls({"c", "T1", "T2", "T3"}, CtrlKind::Combo);
  const auto h = f.ctx.pages.controls.GetControl(combo[0]);
  f.view.SetItems(h, "one||two||three");
  // Value 0 gives the third entry here, not the first. With a single entry in the list, the text
  // falls back to the controls' captions, where value 2 reads T2.
  f.ctx.work.Set(area::Item616E, 0);
  EXPECT_EQ(f.Run(0x616E, combo).text, "\tthree\n");
  f.view.SetItems(h, "one");
  f.ctx.work.Set(area::Item616E, 2);
  EXPECT_EQ(f.Run(0x616E, combo).text, "\tT2\n");
  f.view.SetItems(h, "one||two||three");
  // The selection counts from 0, so 1 is "two". Both rows below take the combo's selection; with
  // plain labels, 0x2179 reads the radio type from the record.
  f.view.SetCurSel(h, 1);
  EXPECT_EQ(f.Run(0x2192, combo).text, "\ttwo\n");
  EXPECT_EQ(f.Run(0x2179, combo).text, "\ttwo\n");
  // A text control instead of a combo: 0x2192 still counts as described and writes nothing, while
  // 0x616E reports 0.
  auto label = f.Labels(1);
  EXPECT_EQ(f.Run(0x2192, label).result, 1);
  EXPECT_EQ(f.Run(0x2192, label).text, "");
  EXPECT_EQ(f.Run(0x616E, label).result, 0);

  f.ctx.work.area.SetWide(area::SiteId, "SITE-9");
  // The name holds a letter outside ASCII, so the row has to carry it through the wide record
  // field and back without loss.
  f.ctx.work.area.SetWide(area::UserId, "Jürgen");
  EXPECT_EQ(f.Run(0x2146, f.Labels(2)).text, "\tT0: SITE-9\n\tT1: Jürgen\n");
  f.ctx.work.area.SetWide(area::ModuleFw, "2.0.1");
  EXPECT_EQ(f.Run(0x7310, {}).text, "\t2.0.1\n");
}

// Decimals come out with a point whatever the process locale says.
TEST(SummaryTable, NumbersInSinglePrecision) {
  Fixture f;
  // This value is kept in hundredths, so 125 reads 1.25. Item613C below is in tenths, so 15 reads
  // 1.5.
  f.ctx.work.Set(area::Item2162Value2, 125);
  f.ctx.work.area.SetWide(area::Item2162Name, "Span");
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale returns a pointer into storage that a later call may overwrite, so the name is
  // copied before the locale is changed.
  const std::string saved = old ? old : "C";
  // German uses a comma as decimal sign, so output that followed the locale would read "1,25".
  // Where this locale is not installed, the call changes nothing and the expectations stay the
  // same.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(f.Run(0x2162, f.Labels(2)).text, "\tT0: Span\n\tT1: 1.25\n");
  f.ctx.work.Set(area::Item613C, 15);
  EXPECT_EQ(f.Run(0x613C, {}).text, "\t1.5\n");
  // The locale belongs to the whole process, so it must be put back for the tests that follow. The
  // checks above are EXPECT and not ASSERT so that a failure still reaches this line.
  std::setlocale(LC_NUMERIC, saved.c_str());

  // The first four bytes are the number, lowest byte first: 0xD2 + 4 * 256 = 1234. The last byte
  // is the format: 0x24 gives "12.3", and 0 below leaves the number unscaled.
  const uint8_t scaled[6] = {0xD2, 0x04, 0, 0, 1, 0x24};  // 1234, format 0x24
  EXPECT_EQ(FormatScaledConcentration(scaled), "12.3");
  const uint8_t plain[6] = {0xD2, 0x04, 0, 0, 1, 0x00};
  EXPECT_EQ(FormatScaledConcentration(plain), "1234");
  const char field[4] = {'A', 'B', 'C', 'D'};  // no terminator inside the width
  EXPECT_EQ(FixedAnsiToWide(field, 4), "ABCD");
  EXPECT_EQ(FixedAnsiToWide(field, 2), "AB");
  // Byte 0xE9 is é in Latin-1 and comes back as UTF-8. The zero byte ends the text before the
  // width does, so "x" is not read.
  const char latin[3] = {'\xE9', 0, 'x'};
  EXPECT_EQ(FixedAnsiToWide(latin, 3), "é");
}

TEST(SummaryTable, SensorKeys) {
  const std::vector<uint16_t> sensors = {0x2130, 0x2133, 0x2134, 0x2135, 0x2136, 0x2137, 0x2138, 0x2139,
                                         0x213C, 0x213E, 0x2168, 0x2723, 0x2724, 0x4143, 0x4146, 0x414A,
                                         0x4154, 0x4155, 0x4157, 0x415A, 0x415B, 0x417F};
  ASSERT_EQ(sensors.size(), 22u);
  const std::vector<uint16_t> keys = SummaryTableKeys();
  for (uint16_t k : sensors) EXPECT_TRUE(std::find(keys.begin(), keys.end(), k) != keys.end()) << std::hex << k;
  // The three key lists together must account for the whole table: every listed key is looked up
  // by some test, and the sum of 112 leaves no room for others. A new row therefore needs its key
  // in a list and the counts raised.
  EXPECT_EQ(keys.size(), 54u + 22u + 36u);
}

struct SensorRecord : Fixture {
  SensorRecord() {
    // Socket 9 lies beyond what an 8-bit socket mask can address, which the list tests rely on.
    for (uint8_t socket : {1, 2, 9}) {
      StruSensor s = test::MakeSensor(0x10, socket, socket);
      s.NameA = "S" + std::to_string(socket);
      ctx.work.Sensors.push_back(s);
    }
  }
  // Builds the expected "name(unit)" from the same unit table the context uses, so the tests do
  // not depend on how a unit is spelled.
  std::string Label(int i) const {
    return ctx.work.Sensors[i].NameA + "(" + ctx.units.GetUnitName(static_cast<uint8_t>(ctx.work.Sensors[i].UnitId())) +
           ")";
  }
};

TEST(SummaryTable, SensorLists) {
  SensorRecord f;
  const std::string s1 = f.Label(0), s2 = f.Label(1), s9 = f.Label(2);
  // An 8-bit mask of 0 lists only the sensors in sockets 8 and above.
  EXPECT_EQ(f.Run(0x2168, f.Labels(3)).text, "\t" + s9 + "; \n");
  // Bit 1 stands for socket 1, so 0x02 adds S1 and leaves S2 out. S9 stays listed because the mask
  // does not reach it.
  f.ctx.work.Set(area::SenMultiCal, 0x02);
  EXPECT_EQ(f.Run(0x2168, f.Labels(3)).text, "\t" + s1 + ", " + s9 + "; \n");
  EXPECT_EQ(f.Run(0x2168, f.Labels(2)).result, 0);
  // With socket 9 gone, a word mask of 0 leaves nobody to list, and the row writes an empty line
  // rather than none.
  f.ctx.work.Sensors.pop_back();
  f.ctx.work.Set(area::SenLogMapWord, 0);
  EXPECT_EQ(f.Run(0x213C, f.Labels(3), 2).text, "\t\n");

  // No enabled sensor: the first line's list ends in ";", a label's own
  // comma stays.
  for (auto& s : f.ctx.work.Sensors) s.Set(sensor::Enabled, 0);
  auto ids = f.Controls({"Installed", "Enabled, active"});
  EXPECT_EQ(f.Run(0x2130, ids).text, "\tInstalled: " + s1 + ", " + s2 + "; \n\tEnabled, active: \n");
  EXPECT_EQ(f.Run(0x414A, ids).text, f.Run(0x2130, ids).text);

  // Per-sensor lines; a calibration date without month reads N/A.
  f.ctx.work.Sensors[0].Set(sensor::Limit(1), 35);
  f.ctx.work.Sensors[1].Set(sensor::Limit(1), 7);
  EXPECT_EQ(f.Run(0x2135, {}).text, "\t" + s1 + ": 35\n\t" + s2 + ": 7\n");
  EXPECT_EQ(f.Run(0x2133, {}).text, "\t" + s1 + ": N/A\n\t" + s2 + ": N/A\n");
  // An instrument without sensors still counts as described: the result is 1 with no lines, unlike
  // the 0 for missing controls.
  f.ctx.work.Sensors.clear();
  EXPECT_EQ(f.Run(0x2134, {}).result, 1);
  EXPECT_EQ(f.Run(0x2134, {}).text, "");
}

TEST(SummaryTable, SensorIndexRows) {
  SensorRecord f;
  // s refers into the Sensors vector, so nothing in this test may add or remove sensors while it
  // is in use.
  StruSensor& s = f.ctx.work.Sensors[1];
  // Bits 1, 2 and 8 are set, and the caption used is the bit number plus one: T2, T3 and T9. Bit 8
  // takes its value from LowLowLimit, and its line comes between the other two, so the order is
  // not that of the bits.
  s.Set(sensor::LimitMask, 0x0106);
  s.Set(sensor::Limit(1), 10);
  s.Set(sensor::Limit(2), 20);
  s.LowLowLimit = 5;
  EXPECT_EQ(f.Run(0x4143, f.Labels(10), 0, 1).text, "\tT2: 10\n\tT9: 5\n\tT3: 20\n");
  // An index past the list, or a sensor not installed, is not described.
  EXPECT_EQ(f.Run(0x4143, f.Labels(10), 0, 3).result, 0);
  EXPECT_EQ(f.Run(0x4143, f.Labels(10), 0, 3).text, "");
  // The index counts positions in the list, whether installed or not: after the first sensor is
  // taken out, index 1 still means the second.
  f.ctx.work.Sensors[0].Set(sensor::Installed, 0);
  EXPECT_EQ(f.Run(0x2724, f.Labels(1), 0, 0).result, 0);
  s.Set(sensor::CalInterval, 30);
  EXPECT_EQ(f.Run(0x2724, f.Labels(1), 0, 1).text, "\tT0: 30\n");

  s.SerialA = "0123456789";
  EXPECT_EQ(f.Run(0x4146, f.Labels(1), 0, 1).text, "\tT0: SC0123456789\n");
  s.Set(sensor::UserCalType, 0x08);
  EXPECT_EQ(f.Run(0x4154, f.Labels(1), 0, 1).text, "\tT0\n");
  EXPECT_EQ(f.Run(0x4154, {}, 0, 1).result, 0);

  // Correction factor: an IEEE single, most significant byte first, from
  // format revision 3; a tenth before.
  s.Set(sensor::LimitMask, 0x80);
  const uint8_t one[4] = {0x3F, 0x80, 0x00, 0x00};
  // The bytes are written through the raw view because Set would store a number in the record's
  // own layout. 3F 80 00 00 is 1.0 with the highest byte first.
  auto cf = s.head.Raw(sensor::Limit(7));
  std::copy(std::begin(one), std::end(one), cf.begin());
  // The format revision sits above the low 16 bits: 0x34042 is revision 3 and reads the float as
  // 1.00. 0x24042 is revision 2, where the stored 15 reads 1.5.
  f.ctx.pages.commands.SensorDataFormatCmd = 0x34042;
  const std::string names = "\tT0: " + f.ctx.work.Gas.GetGasName(0) + "\n\tT1: " + f.ctx.work.Gas.GetGasName(0) + "\n";
  EXPECT_EQ(f.Run(0x415A, f.Labels(3), 0, 1).text, names + "\tT2: 1.00\n");
  s.Set(sensor::Limit(7), 15);
  f.ctx.pages.commands.SensorDataFormatCmd = 0x24042;
  EXPECT_EQ(f.Run(0x415A, f.Labels(3), 0, 1).text, names + "\tT2: 1.5\n");
  // Two controls cannot name the factor.
  EXPECT_EQ(f.Run(0x415A, f.Labels(2), 0, 1).text, "\t: " + f.ctx.work.Gas.GetGasName(0) + "\n\t: " +
                                                         f.ctx.work.Gas.GetGasName(0) + "\n\t: 1.5\n");
  auto hidden = f.Controls({"a", "b", "c"}, CtrlKind::Text, config_controls::kSwHide);
  EXPECT_EQ(f.Run(0x415A, hidden, 0, 1).text, "");
}

TEST(SummaryTable, NetworkKeys) {
  const std::vector<uint16_t> rest = {0x21A3, 0x21A8, 0x2800, 0x2806, 0x2808, 0x280A, 0x280C, 0x280E, 0x2818,
                                      0x4177, 0x4178, 0x4179, 0x417C, 0x417D, 0x4180, 0x4181, 0x4182, 0x4187,
                                      0x4189, 0x4191, 0x4192, 0x4193, 0x4194, 0x4195, 0x4197, 0x4198, 0x5110,
                                      0x511A, 0x511C, 0x61D1, 0x61D2, 0x61D3, 0x7561, 0x7563, 0x7565, 0x7567};
  ASSERT_EQ(rest.size(), 36u);
  const std::vector<uint16_t> keys = SummaryTableKeys();
  for (uint16_t k : rest) EXPECT_TRUE(std::find(keys.begin(), keys.end(), k) != keys.end()) << std::hex << k;
}

TEST(SummaryTable, WindowRowsOfThePolicyAndWirelessPages) {
  Fixture f;
  // The captions are empty, so any W text in the output must have come from the windows.
  auto ids = f.Controls({"", "", "", "", "", ""}, CtrlKind::Edit);
  for (int i = 0; i < 6; ++i) f.SetWindowText(ids[i], "W" + std::to_string(i));
  auto first = [&](int n) { return std::vector<int>(ids.begin(), ids.begin() + n); };
  // Under label W3 the bump policy 3 picks W5, while the calibration policy 2 has no text and
  // reads N/A. The row needs all six controls and returns 0 with five.
  f.ctx.work.Set(area::PolicyCal, 2);
  f.ctx.work.Set(area::PolicyBump, 3);
  EXPECT_EQ(f.Run(0x4182, ids).text, "\tW0: N/A\n\tW3: W5\n");
  EXPECT_EQ(f.Run(0x4182, first(5)).result, 0);
  f.ctx.work.Set(area::ConfidenceFlashInterval, 9);
  f.SetWindowText(ids[2], "");
  EXPECT_EQ(f.Run(0x4187, first(3)).text, "\tW1: 9\n");
  // The W0 line stands for the status flag and shows up once the flag is set; the interval line is
  // written in both cases.
  f.ctx.work.Set(area::ConfidenceFlashStatus, 1);
  EXPECT_EQ(f.Run(0x4187, first(3)).text, "\tW0\n\tW1: 9\n");
  f.ctx.work.Set(area::ToggleDisplay, 1);
  EXPECT_EQ(f.Run(0x4193, first(2)).text, "\tW1\n");
  EXPECT_EQ(f.Run(0x4193, first(1)).result, 0);
  EXPECT_EQ(f.Run(0x2808, first(3)).text, "\tW0: W1\n");
  // A text in the second window wins over the record, as the line above shows with W1. Once it is
  // blank, the row falls back to the PAN id in the record, written in decimal.
  f.SetWindowText(ids[1], "");
  f.ctx.work.Set(area::RadioPanId, 4660);
  EXPECT_EQ(f.Run(0x2808, first(2)).text, "\tW0: 4660\n");
  const uint8_t ip[4] = {192, 168, 0, 7};
  f.ctx.work.area.SetRaw(area::ServerIp, ip);
  f.ctx.work.Set(area::ServerPort, 8080);
  // Both windows were blanked by the steps above and serve as labels here, so they must be filled
  // again. The third value was never set and reads 0.
  f.SetWindowText(ids[1], "W1");
  f.SetWindowText(ids[2], "W2");
  EXPECT_EQ(f.Run(0x21A8, first(4)).text, "\tW0: 192.168.0.7\n\tW1: 8080\n\tW2: 0\n");
  f.ctx.work.Set(area::Item4197, 1);
  EXPECT_EQ(f.Run(0x4197, first(1)).text, "\tW0: Yes\n");
  f.ctx.work.Set(area::LcdContrast, 4);
  EXPECT_EQ(f.Run(0x4177, {}).text, f.Run(0x2157, {}).text);
}

TEST(SummaryTable, WifiNetworkMasksTheKey) {
  Fixture f;
  // The windows form a Static/DHCP choice followed by label and value pairs. The Dhcp flag picks
  // which of the first two is written.
  auto ids = f.Controls({"", "", "", "", "", ""}, CtrlKind::Edit);
  const char* texts[] = {"Static", "DHCP", "SSID", "plant-net", "Key", "hunter2"};
  for (int i = 0; i < 6; ++i) f.SetWindowText(ids[i], texts[i]);
  // Hidden, and without the password style: its rule alone makes it secret.
  RangeDef rule;
  rule.flags = range::kPassword;
  f.ctx.pages.controls.SetRange(ids[5], rule);
  // Hiding a value control does not drop its line, as the masked key is still listed. Hiding a
  // label does: once ids[2] is hidden, the SSID line goes.
  f.ctx.pages.controls.SetShowValue(f.ctx.pages.controls.GetControl(ids[5]), config_controls::kSwHide);
  f.ctx.work.network.Set(net::Dhcp, 1);
  EXPECT_EQ(f.Run(0x7561, ids).text, "\tDHCP\n\tSSID: plant-net\n\tKey: ******\n");
  f.ctx.pages.controls.SetShowValue(f.ctx.pages.controls.GetControl(ids[2]), config_controls::kSwHide);
  f.ctx.work.network.Set(net::Dhcp, 0);
  EXPECT_EQ(f.Run(0x7561, ids).text, "\tStatic\n\tKey: ******\n");
  EXPECT_EQ(f.Run(0x7561, {}).result, 0);
}

TEST(SummaryTable, GlanceListAndBottles) {
  Fixture f;
  f.ctx.work.GlanceEnable = 1;
  f.ctx.work.GlanceItems[0].name = "Peak";
  f.ctx.work.GlanceItems[1].name = std::string(40, 'G');
  // Entries are indexes into GlanceItems counted from 0, in display order: 1 gives the forty G's,
  // 2 is an item without a name and gets no line, and 0 gives Peak. The long name must come out
  // uncut.
  f.ctx.work.GlanceSequence = {1, 2, 0};
  EXPECT_EQ(f.Run(0x4192, {}).text, "\t" + std::string(40, 'G') + "\n\tPeak\n");
  f.ctx.work.GlanceEnable = 0;
  EXPECT_EQ(f.Run(0x4192, {}).text, "");
  auto glance = f.Controls({"g"}, CtrlKind::GlanceList);
  // STEL is unchecked and still listed, so the row names the entries whatever their check state.
  f.view.SetCheckItems(f.ctx.pages.controls.GetControl(glance[0]), {{"Peak", true}, {"STEL", false}});
  EXPECT_EQ(f.Run(0x4195, glance).text, "\tPeak, STEL; \n");

  auto grid = f.Controls({"grid", "Gases", "x", "Lot", "y", "Expires", "z"}, CtrlKind::Grid);
  const auto g = f.ctx.pages.controls.GetControl(grid[0]);
  // The column captions become the labels of the gas lines, so the expected text below follows
  // these strings. "Tol." gets no line in the expected text.
  for (const char* c : {"Gas", "Conc.", "Tol.", "Purge", "Soak"}) f.view.GridInsertColumn(g, c, 50);
  GasBottle b;
  b.Set(bottle::GasCount, 0);
  // Sixteen characters fill the field with no room for a terminator, so the reader has to stop at
  // the field width.
  const char lot[16] = {'L', 'O', 'T', '-', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', 'A', 'B'};
  b.SetRaw(bottle::LotNumber, std::span(reinterpret_cast<const uint8_t*>(lot), 16));
  f.ctx.work.Gas.bottles = {b};
  EXPECT_EQ(f.Run(0x5110, grid, 0, 0).text, "\tGases: 0\n\tLot: LOT-1234567890AB\n");
  EXPECT_EQ(f.Run(0x5110, grid, 0, 1).result, 0);

  // One gas; a count past what the bottle holds reads its eight gases only.
  const uint32_t at = bottle::GasOffset(0);
  // Offsets inside one gas entry: the number at 0, the unit at 4, the format at 5, the name at 10,
  // purge at 63 and soak at 65. 1234 with format 0x24 reads 12.3, as in FormatScaledConcentration.
  b.Set({at, 4}, 1234);
  b.Set({at + 4, 1}, 0);
  b.Set({at + 5, 1}, 0x24);
  b.SetRaw({at + 10, 48}, std::span(reinterpret_cast<const uint8_t*>("Methane"), 7));
  b.Set({at + 63, 2}, 30);
  b.Set({at + 65, 2}, 45);
  b.Set(bottle::GasCount, 1);
  // The bottle is copied into the list, so changes to b have no effect on the output until it is
  // assigned again.
  f.ctx.work.Gas.bottles = {b};
  const std::string unit = f.ctx.units.GetUnitName(0);
  const std::string lines = "\t\tGas: Methane\n\t\t\tConc.: 12.3 " + unit + "\n\t\t\tPurge: 30\n\t\t\tSoak: 45\n";
  EXPECT_EQ(f.Run(0x5110, grid, 0, 0).text, "\tGases: 1\n\tLot: LOT-1234567890AB\n" + lines);
  f.ctx.work.Gas.bottles[0].Set(bottle::GasCount, 200);
  const std::string all = f.Run(0x5110, grid, 0, 0).text;
  size_t gases = 0;
  for (size_t p = 0; (p = all.find("\t\tGas: ", p)) != std::string::npos; ++p) ++gases;
  EXPECT_EQ(gases, 8u);

  // A date before 2000 is passed on as three zero bytes.
  f.ctx.work.Gas.bottles[0].Set(bottle::GasCount, 0);
  SystemTime old{};
  old.wYear = 1999, old.wMonth = 5, old.wDay = 4;
  f.ctx.work.Gas.bottleDates = {old};
  char16_t zero[128] = {};
  const uint8_t packed[3] = {0, 0, 0};
  // The expected date comes from the same formatter given three zero bytes, so the test pins what
  // is passed on and not how such a date is spelled. The narrowing loop below works only while
  // that text is ASCII.
  InputModuleData_FormatDateTimeBin(&f.ctx.record, zero, 128, packed, 3);
  std::string expect = "\tGases: 0\n\tLot: LOT-1234567890AB\n\tExpires: ";
  for (const char16_t* p = zero; *p; ++p) expect += static_cast<char>(*p);
  EXPECT_EQ(f.Run(0x5110, grid, 2, 0).text, expect + "\n");
}

// Pages with print entries, headings from the page tree.
struct SummaryDoc : Fixture {
  void Page(int pageId, const char* title) {
    const int node = ctx.pages.tree.Insert(-1, title, 0, 1, pageId);
    // The summary finds a page's heading through this map from page id to tree node. A test leaves
    // Page out to get a page without a heading.
    ctx.pages.controls.treeItems[pageId] = node;
  }
  // Takes a fixed id, unlike Controls, because the print entries name their controls by number in
  // a text list.
  int Control(int id, const std::string& text, int show = config_controls::kSwShow) {
    CtrlDesc d;
    d.kind = CtrlKind::Text;
    d.id = id;
    ctx.pages.controls.RegisterControl(view.Create(d), id, nullptr, show);
    ctx.pages.controlTexts[id] = text;
    return id;
  }
  void Print(int itemId, int code, const std::string& ids, std::vector<uint8_t> extra = {}) {
    std::string_view text(ids);
    ctx.pages.commands.AddPrintCommand(itemId, code, &text, extra, 0, 0);
  }
};

TEST(SummaryDocument, PagesHeadingsAndHiddenEntries) {
  SummaryDoc f;
  f.Page(2000, "Alarms");
  f.Control(2001, "Off");
  f.Control(2002, "On");
  // Set once for the whole document, so the Alarms and Beep pages both pick their second control,
  // "On".
  f.ctx.work.Set(area::SecureBeep, 1);
  f.Print(2010, 0x2047, "2001,2002");
  // First entry hidden: the heading comes with the entry that is listed.
  f.Page(3000, "Display");
  f.Control(3001, "Hidden", config_controls::kSwHide);
  f.Control(3002, "Normal");
  f.Control(3003, "Inverse");
  f.Print(3010, 0x2047, "3001");
  // The startup mode is not set by this test and picks the first caption, "Normal".
  f.Print(3011, 0x2071, "3002,3003");
  // A page without a tree item ends its part of the summary.
  f.Control(4001, "Lost");
  f.Print(4010, 0x2040, "4001");
  // Entries without controls or code are skipped.
  f.Page(5000, "Empty");
  f.Print(5010, 0x2047, "");
  // A page whose items write nothing has no heading over nothing; one whose
  // first item writes nothing is headed over its first line.
  f.Page(6000, "Service port");
  f.Control(6001, "Port");
  f.Print(6010, 0x1234, "6001");
  f.Page(7000, "Beep");
  f.Control(7001, "Port");
  f.Control(7002, "Off");
  f.Control(7003, "On");
  f.Print(7010, 0x1234, "7001");
  f.Print(7011, 0x2047, "7002,7003");
  std::string text;
  // Page 4000 has no tree node and is left out, yet the pages after it are still visited: Beep
  // appears at the end. The narrow and wide overloads must give the same text.
  BuildSummaryText(f.ctx, text);
  EXPECT_EQ(text, "Test Monitor ()\n  Alarms\n\tOn\n  Display\n\tNormal\n  Beep\n\tOn\n");
  std::u16string wide;
  BuildSummaryText(f.ctx, wide);
  EXPECT_EQ(wide, u"Test Monitor ()\n  Alarms\n\tOn\n  Display\n\tNormal\n  Beep\n\tOn\n");
}

}  // namespace
}  // namespace cfgpro
