// The rule checks of typed entries, the refusal messages and the two loops
// that read a page's set commands.
#include <gtest/gtest.h>

#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro_fixtures.h"

using namespace cfgpro;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;
using Posted = FakeControlView::PostedMessage;

namespace {

// Each test gets its own view, working data and item tables, so handlers and controls added in one
// test cannot reach another. The context is built from the three members above it and must stay
// declared after them.
struct Fixture {
  FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  ItemTables tables;
  CfgproContext ctx{record, view, tables};

  // Creates the control in the view and registers it with the manager under the same id, which is
  // how the checks find its rule. A null rule leaves the control without one, and a show value of
  // 0 would make the page loops pass over it.
  CtrlHandle Make(CtrlKind kind, int id, const RangeDef* rule = nullptr, int show = config_controls::kSwShow) {
    CtrlDesc d;
    d.kind = kind;
    d.id = id;
    const CtrlHandle h = view.Create(d);
    ctx.pages.controls.RegisterControl(h, id, rule, show);
    return h;
  }
  int Check(int id, std::string_view text, const StruSensor* sensor = nullptr, int mode = 0) {
    return ValidateControlText(ctx, id, text, sensor, mode);
  }
};

// The bounds count only when the flags ask for them: with flags 0 and both bounds at 0, "1.5" is
// still accepted. Fields such as len, id4min or cloneid are left for the caller to fill in.
RangeDef Rule(int flags, double min = 0, double max = 0) {
  RangeDef r;
  r.flags = flags;
  r.min = min;
  r.max = max;
  return r;
}

}  // namespace

TEST(EntryChecks, SyntaxRules) {
  Fixture f;
  EnableValidationMessages(f.ctx);
  RangeDef len = Rule(range::kLen);
  len.len = 3;
  // The rules go to ids 1001 to 1006 in this order, so the cases below depend on it. A rule with
  // no flags still demands a finite number, which is why "nan" and the overflowing "1e999" fail at
  // 1006, while 1010 without a rule takes any text.
  const RangeDef rules[] = {Rule(range::kIsInt), Rule(range::kUserId), Rule(range::kSiteId), len,
                            Rule(range::kIpAddress), Rule(0)};
  for (int i = 0; i < 6; ++i) f.Make(CtrlKind::Edit, 1001 + i, &rules[i]);
  f.Make(CtrlKind::Edit, 1010);  // no rule
  // The site id cases differ by position: "AB1D1234" passes with a digit among the first four
  // characters, but "ABCDE123" fails with a letter in the fifth. The integer rule tolerates blanks
  // around the number but not an empty entry.
  struct Case {
    int id;
    const char* text;
    int ok;
  } cases[] = {
      {1001, " -12 ", 1},        {1001, "1.5", 0},          {1001, "", 0},         {1001, "12a", 0},
      {1002, "ab12CD34", 1},     {1002, "ab12", 0},         {1002, "ab12CD3!", 0}, {1003, "ABCD1234", 1},
      {1003, "ABCDE123", 0},     {1003, "AB1D1234", 1},     {1004, "abc", 1},      {1004, "ab", 0},
      {1005, "192.168.1.20", 1}, {1005, "1.2.3.300", 0},    {1005, "1.2.-3.4", 0}, {1005, "1.2.3", 0},
      {1006, "1.5", 1},          {1006, "1.2.3", 0},        {1006, "nan", 0},      {1006, "1e999", 0},
      {1010, "anything", 1},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that a refusal must post exactly one message and an acceptance
    // none.
    f.view.posted.clear();
    EXPECT_EQ(f.Check(c.id, c.text), c.ok) << c.id << " '" << c.text << "'";
    if (c.ok)
      EXPECT_TRUE(f.view.posted.empty());
    else
      EXPECT_EQ(f.view.posted, (std::vector<Posted>{{MSG_ITEM_RANGE_ERROR, c.id, 0}}));
  }
}

TEST(EntryChecks, SecurityKeyRuleTakesTheModeAsArgument) {
  Fixture f;
  const RangeDef rule = Rule(range::kPassword);
  f.Make(CtrlKind::Edit, 1001, &rule);
  // Mode 1 takes hexadecimal keys, here of 10 and 26 digits, and refuses one of 9. Mode 2 accepts
  // 8 characters but not 7, and mode 0 lets even a single character pass.
  struct Case {
    int mode;
    const char* key;
    int ok;
  } cases[] = {{1, "0102030405", 1}, {1, "0102030405060708090a0b0c0d", 1}, {1, "010203040", 0},
               {1, "01020304zz", 0}, {2, "12345678", 1}, {2, "1234567", 0}, {3, "longer key", 1},
               {0, "x", 1}};
  for (const Case& c : cases) EXPECT_EQ(f.Check(1001, c.key, nullptr, c.mode), c.ok) << c.mode << c.key;
}

TEST(EntryChecks, RangesWithTolerance) {
  Fixture f;
  EnableValidationMessages(f.ctx);
  // The tolerance is tiny: 0.5 x 2^-23 is about 0.00000006, so an entry 0.00000002 below the
  // minimum passes and one 0.01 below does not.
  const RangeDef minRule = Rule(range::kMin | range::kMax, 0.5, 100);
  f.Make(CtrlKind::Edit, 1001, &minRule);
  EXPECT_EQ(f.Check(1001, "0.49999998"), 1);  // inside 0.5 x 2^-23
  EXPECT_EQ(f.Check(1001, "0.49"), 0);
  EXPECT_EQ(f.Check(1001, "100.000001"), 1);
  EXPECT_EQ(f.Check(1001, "100.1"), 0);
  // The rule kept in the manager carries the formats used.
  EXPECT_EQ(f.ctx.pages.controls.GetRange(1001)->minFormat, "%g");

  // The lower bound another control shows; whole numbers round first.
  const RangeDef id4min = [] {
    RangeDef r = Rule(range::kIsInt | range::kId4Min);
    r.id4min = 1003;
    return r;
  }();
  f.Make(CtrlKind::Edit, 1002, &id4min);
  const CtrlHandle low = f.Make(CtrlKind::SpinEdit, 1003);
  f.view.SetText(low, "4.6");
  EXPECT_EQ(f.Check(1002, "5"), 1);
  EXPECT_EQ(f.Check(1002, "4"), 0);
  // The rule keeps the other control's value as shown, 4.6, not a rounded 5.
  EXPECT_DOUBLE_EQ(f.ctx.pages.controls.GetRange(1002)->min, 4.6);

  const RangeDef id4max = [] {
    RangeDef r = Rule(range::kId4Max);
    r.id4max = 1005;
    return r;
  }();
  f.Make(CtrlKind::Edit, 1004, &id4max);
  EXPECT_EQ(f.Check(1004, "60"), 1);  // bounding control absent: no bound
  // The bounding control appears only after 1004 was registered and checked once, so the bound
  // must be looked up at each check: the same "60" passes before and fails after.
  f.view.SetText(f.Make(CtrlKind::Edit, 1005), "50");
  EXPECT_EQ(f.Check(1004, "50"), 1);
  EXPECT_EQ(f.Check(1004, "60"), 0);
}

TEST(EntryChecks, SensorResolution) {
  Fixture f;
  EnableValidationMessages(f.ctx);
  // This sensor resolves one decimal. Trailing zeros and blanks do not count against it, so "1.20"
  // passes, but "1.25" is refused with the input message instead of the range message. The bound's
  // format follows the sensor as well, "%.1f" where a check without a sensor gives "%g".
  const StruSensor s = test::MakeSensor(1, 2, 0, 2, 1, 1);
  const RangeDef rule = Rule(range::kMin, 0);
  f.Make(CtrlKind::Edit, 1001, &rule);
  for (const char* ok : {"1.2", "1.20", "1.2 ", "1", "0.0"}) {
    f.view.posted.clear();
    EXPECT_EQ(f.Check(1001, ok, &s), 1) << ok;
    EXPECT_TRUE(f.view.posted.empty()) << ok;
  }
  f.view.posted.clear();
  EXPECT_EQ(f.Check(1001, "1.25", &s), 0);
  EXPECT_EQ(f.view.posted, (std::vector<Posted>{{MSG_ITEM_INPUT_ERROR, 1001, 1}}));
  EXPECT_EQ(f.ctx.pages.controls.GetRange(1001)->minFormat, "%.1f");
}

TEST(EntryChecks, RefusalsBeepWhenMessagesAreOff) {
  Fixture f;
  const RangeDef rule = Rule(range::kMax, 0, 10);
  const CtrlHandle edit = f.Make(CtrlKind::Edit, 1001, &rule);
  DisableValidationMessages(f.ctx);
  // A variable and not a literal, because ValidateEditText can replace the text it is given, as it
  // does for a clone.
  std::string text = "11";
  EXPECT_EQ(ValidateEditText(f.ctx, edit, text, nullptr), 0);
  EXPECT_EQ(f.view.beeps, 1);
  EXPECT_TRUE(f.view.posted.empty());
  EXPECT_EQ(f.view.GetTextColor(edit), kRefusedTextColor);
  // An accepted entry must also take back the refused colour left by the one before.
  text = "9";
  EXPECT_EQ(ValidateEditText(f.ctx, edit, text, nullptr), 1);
  EXPECT_EQ(f.view.GetTextColor(edit), kDefaultTextColor);
  // The must-select message is told even with messages off.
  ReportRefusal(f.ctx, MSG_ITEM_SELECT_ERROR, 1000);
  EXPECT_EQ(f.view.posted, (std::vector<Posted>{{MSG_ITEM_SELECT_ERROR, 1000, 0}}));
  EXPECT_EQ(f.view.beeps, 1);

  const CtrlHandle spin = f.Make(CtrlKind::SpinEdit, 1002, &rule);
  EXPECT_EQ(ValidateSpinText(f.ctx, spin, "12", nullptr), 0);
  EXPECT_EQ(f.view.GetTextColor(spin), kRefusedTextColor);
}

TEST(EntryChecks, CloneMirrorsItsSource) {
  Fixture f;
  RangeDef rule = Rule(range::kCloneId | range::kMax, 0, 10);
  rule.cloneid = 1001;
  f.view.SetText(f.Make(CtrlKind::Edit, 1001), "7");
  const CtrlHandle clone = f.Make(CtrlKind::Edit, 1101, &rule);
  // The typed "3" is itself within the maximum of 10, so only the mirroring can turn it into the
  // source's "7", in the caller's string and in the control alike.
  std::string text = "3";
  EXPECT_EQ(ValidateEditText(f.ctx, clone, text, nullptr), 1);
  EXPECT_EQ(text, "7");
  EXPECT_EQ(f.view.GetText(clone), "7");
}

TEST(EntryChecks, PrintableText) {
  Fixture f;
  EnableValidationMessages(f.ctx);
  EXPECT_EQ(ValidatePrintableText(f.ctx, 1001, "Site 7"), 1);
  // Empty text, blanks alone, a character outside ASCII and a tab are each refused with a message
  // of their own. The list is not cleared in between, hence the four posts.
  for (const char* bad : {"", "   ", "caf\xC3\xA9", "a\tb"}) EXPECT_EQ(ValidatePrintableText(f.ctx, 1001, bad), 0) << bad;
  EXPECT_EQ(f.view.posted.size(), 4u);
  EXPECT_EQ(f.view.posted[0], (Posted{MSG_ITEM_TEXT_ERROR, 1001, 0}));
}

namespace {
// Stub items that note what the page loops did.
struct Seen {
  // The message setting is recorded at the moment of the call, since the loops choose it for the
  // read and a look at it afterwards would not show what the handler saw.
  uint32_t code;
  bool messages;
};
// Global because the handlers are plain functions with no state of their own; it has to be cleared
// before each loop.
std::vector<Seen> g_seen;
// Leaves configChanged alone, so any change a loop reports comes from Change.
int Refuse(CfgproContext& ctx, const std::vector<int>*, CModuleData*, int, int, int) {
  g_seen.push_back({0x2240, ctx.validationMessages});
  return 0;
}
int Change(CfgproContext& ctx, const std::vector<int>*, CModuleData*, int, int, int) {
  g_seen.push_back({0x2245, ctx.validationMessages});
  ctx.configChanged = true;
  return 1;
}
}  // namespace

TEST(EntryChecks, PageLoops) {
  Fixture f;
  f.tables.validate.Add(0x2240, Refuse);
  f.tables.validate.Add(0x2245, Change);
  f.Make(CtrlKind::Edit, 1501);
  f.Make(CtrlKind::Edit, 1502);
  auto& commands = f.ctx.pages.commands;
  // The commands are read in the order they are added, so the refusing item comes first and shows
  // whether a loop goes on after it.
  ASSERT_EQ(commands.AddSetCommand(1500, 0x2240, "1501", {}, 0, 0), 1);
  ASSERT_EQ(commands.AddSetCommand(1500, 0x2245, "1502", {}, 0, 0), 1);

  // The page check reads every item even after a refusal, messages off.
  g_seen.clear();
  f.ctx.configChanged = true;
  PageReadResult r = CheckPageControls(f.ctx, 1500, 0);
  EXPECT_FALSE(r.accepted);
  EXPECT_TRUE(r.changed);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_FALSE(g_seen[0].messages);
  EXPECT_FALSE(g_seen[1].messages);

  // The write road stops at the first refusal, messages on.
  g_seen.clear();
  r = ReadPageForWrite(f.ctx, 1500);
  EXPECT_FALSE(r.accepted);
  // No change is reported because the loop ended before Change could run.
  EXPECT_FALSE(r.changed);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(g_seen[0].messages);

  // An item whose first control is hidden is not read and counts as valid.
  f.ctx.pages.controls.SetShowValue(f.ctx.pages.controls.GetControl(1501), 0);
  g_seen.clear();
  r = ReadPageForWrite(f.ctx, 1500);
  EXPECT_TRUE(r.accepted);
  EXPECT_TRUE(r.changed);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].code, 0x2245u);
  // An item without a handler is refused.
  EXPECT_EQ(ReadItemFromControls(f.ctx, 0x2F00, &f.ctx.work, nullptr, 0, 0), 0);
}
