/*
 * Checks the control rules and the in-memory control view without opening a real window. The first
 * tests call the parsing and range functions directly. The others create controls from
 * descriptions, change them through the returned handles and read the state back. Each test builds
 * its own view, so nothing carries over between them.
 */
#include <gtest/gtest.h>

#include "config_controls/fake_control_view.h"

using namespace config_controls;

namespace {
CtrlDesc Desc(CtrlKind kind, int id) {
  CtrlDesc d;
  d.kind = kind;
  d.id = id;
  return d;
}
}  // namespace

// A single bar is plain text. Empty text still gives one empty item, and trailing double bars add
// an empty last item.
TEST(ControlRules, ComboItemsSplitOnlyAtDoubleBars) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"a||b||c", {"a", "b", "c"}},
      {"a|b", {"a|b"}},
      {"", {""}},
      {"x||", {"x", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitComboItems(c.text), c.items) << c.text;
}

TEST(ControlRules, DateTimeDefaultNeedsNineteenCharacters) {
  SystemTime t{};
  ASSERT_TRUE(ParseDateTimeDefault("2019-07-01 08:30:00", t));
  EXPECT_EQ(t.wYear, 2019);
  EXPECT_EQ(t.wMonth, 7);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wHour, 8);
  EXPECT_EQ(t.wMinute, 30);
  EXPECT_EQ(t.wSecond, 0);
  // The weekday is not worked out from the date: 2019-07-01 was a Monday, which would be 1.
  EXPECT_EQ(t.wDayOfWeek, 0);
  SystemTime u{};
  EXPECT_FALSE(ParseDateTimeDefault("2019-7-1 8:30", u));
  EXPECT_FALSE(ParseDateTimeDefault("2019-07-01 08:3x:00", u));
  // The year digits were readable in both refused texts, yet the output keeps its zero.
  EXPECT_EQ(u.wYear, 0);
}

TEST(ControlRules, SpinRangeIsCutToSixteenBits) {
  int16_t lo, hi;
  SpinRange16(-5, 70000, lo, hi);
  EXPECT_EQ(lo, -5);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(hi, 4464);
}

TEST(FakeControlView, CreatesHiddenControlsFromTheirDescription) {
  FakeControlView view;
  CtrlDesc combo = Desc(CtrlKind::Combo, 1201);
  combo.items = {"one", "two"};
  // For a combo this is the index of the initial selection, so 1 picks "two".
  combo.checked = 1;
  CtrlDesc date = Desc(CtrlKind::DateTime, 1202);
  date.defaultText = "2019-07-01 08:30:00";
  date.enable = 0;
  CtrlHandle hc = view.Create(combo);
  CtrlHandle hd = view.Create(date);
  EXPECT_FALSE(view.IsVisible(hc));
  EXPECT_EQ(view.GetCurSel(hc), 1);
  EXPECT_EQ(view.GetText(hc), "two");
  EXPECT_EQ(view.GetDateTime(hd).wYear, 2019);
  EXPECT_FALSE(view.IsEnabled(hd));
  view.SetItems(hc, "a||b||c");
  EXPECT_EQ(view.GetCount(hc), 3);
  // Replacing the items drops the old selection.
  EXPECT_EQ(view.GetCurSel(hc), -1);
  // Selecting ignores case, while the exact search below does not.
  EXPECT_EQ(view.SelectString(hc, "B"), 1);
  EXPECT_EQ(view.FindStringExact(hc, "B"), -1);
  view.FailNextCreate();
  EXPECT_EQ(view.Create(combo), kNoControl);
}

TEST(FakeControlView, RadioGroupsRunToTheNextGroupStart) {
  FakeControlView view;
  CtrlDesc r = Desc(CtrlKind::Radio, 1301);
  r.groupStart = 1;
  CtrlHandle first = view.Create(r);
  r.groupStart = 0;
  r.id = 1302;
  view.Create(r);
  r.id = 1303;
  CtrlHandle third = view.Create(r);
  r.id = 1304;
  r.groupStart = 1;
  CtrlHandle nextGroup = view.Create(r);
  // Checked first, to show that a change in the group before it leaves this one alone.
  view.SetCheck(nextGroup, 1);
  view.SetRadioGroupIndex(first, 2);
  EXPECT_EQ(view.GetRadioGroupIndex(first), 2);
  EXPECT_EQ(view.GetCheck(third), 1);
  EXPECT_EQ(view.GetCheck(first), 0);
  EXPECT_EQ(view.GetCheck(nextGroup), 1);
  // The group has three buttons, so index 7 matches none and leaves them all unchecked.
  view.SetRadioGroupIndex(first, 7);
  EXPECT_EQ(view.GetRadioGroupIndex(first), -1);
}

TEST(FakeControlView, GridsAndCheckItemsKeepTheirRows) {
  FakeControlView view;
  CtrlHandle g = view.Create(Desc(CtrlKind::Grid, 1400));
  view.GridInsertColumn(g, "Name", 80);
  view.GridInsertColumn(g, "Value", 40);
  EXPECT_EQ(view.GridAddRow(g, {"a"}), 0);
  view.GridSetCell(g, 0, 1, "7");
  // Row 3 does not exist; the write adds no row.
  view.GridSetCell(g, 3, 1, "ignored");
  EXPECT_EQ(view.GridGetCell(g, 0, 1), "7");
  EXPECT_EQ(view.GridRowCount(g), 1);
  CtrlHandle list = view.Create(Desc(CtrlKind::GlanceList, 1401));
  view.SetCheckItems(list, {{"x", true}, {"y", false}});
  EXPECT_EQ(view.GetCheckItems(list).size(), 2u);
  EXPECT_TRUE(view.GetCheckItems(list)[0].checked);
  view.SetText(kNoControl, "nothing");
  EXPECT_EQ(view.GetText(kNoControl), "");
}
