/*
 * Tests the two registries behind the pages and the texts for range errors. Commands and controls
 * are grouped by hundreds of their ids: elements of one hundred share a command entry, and
 * ShowPage shows the controls of one hundred at a time. The command manager is tested on its own,
 * whereas the control manager works on a fake view whose visible, enabled and checked states the
 * tests read back. RangeErrorText is fed a rule and a text lookup and needs neither manager.
 */
#include <gtest/gtest.h>

#include "cfgbasic/registries.h"
#include "config_controls/fake_control_view.h"

using namespace cfgbasic;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

TEST(CfgbasicCommands, IdListsAndGroups) {
  EXPECT_EQ(ParseIdList("1101,1102, 1103"), (std::vector<int>{1101, 1102, 1103}));
  // A part that is no number still takes its place as 0, so later ids keep their position; an
  // empty string gives no entry at all.
  EXPECT_EQ(ParseIdList("x,12"), (std::vector<int>{0, 12}));
  EXPECT_EQ(ParseIdList(""), std::vector<int>{});
  EXPECT_EQ(ParseIdList("00000000000000000001234"), std::vector<int>{0});  // only 19 characters count
  // Ids are rounded down to the hundred: 1199 belongs to 1100, while 1200 starts the next group.
  EXPECT_EQ(GroupOf(1199), 1100);
  EXPECT_EQ(GroupOf(1200), 1200);
}

TEST(CfgbasicCommands, ElementsOfOneHundredMergeAndTheLaterWins) {
  CVELCommandManager m;
  m.AddPrintCommand(1310, "1311");  // before any get element of its group
  m.AddGetCommand(1101, 0x2050, "1102,1103", {1, 2});
  m.AddGetCommand(1150, 0x2051, "1151", {9});
  m.AddSetCommand(1120, 0x2240, "1102", {});

  ASSERT_EQ(m.entries().size(), 2u);
  // Groups are listed in the order they were first met, not by number: the print element came
  // first.
  EXPECT_EQ(m.groups(), (std::vector<int>{1300, 1100}));
  const CommandStruct* e = m.Find(1100);
  ASSERT_NE(e, nullptr);
  // Within a group the later get element replaces the command and its extra bytes, but its
  // controls are appended, so 1151 joins 1102 and 1103.
  EXPECT_EQ(e->getCmd, 0x2051);
  EXPECT_EQ(e->getCtrls, (std::vector<int>{1102, 1103, 1151}));
  EXPECT_EQ(e->getExtra, std::vector<uint8_t>{9});

  int cmd = 0;
  std::vector<uint8_t> extra;
  // Any id of the hundred finds the entry, even 1199, which no element used.
  EXPECT_TRUE(m.GetGetCommand(1199, cmd, &extra));
  EXPECT_EQ(cmd, 0x2051);
  EXPECT_TRUE(m.GetSetCommand(1100, cmd, nullptr));
  EXPECT_EQ(cmd, 0x2240);
  // The print-only entry has no get command: the download skips it.
  EXPECT_FALSE(m.GetGetCommand(1300, cmd, &extra));
  EXPECT_EQ(m.Find(1300)->printCtrls, std::vector<int>{1311});
  EXPECT_FALSE(m.GetSetCommand(1400, cmd, nullptr));
}

namespace {

struct Page {
  FakeControlView view;
  CControlManager mgr{view};

  // The visible argument is either a plain setting or the id of a check box that decides. The
  // default 5 shows the control with its page, 0 keeps it hidden, and 1201 makes it follow check
  // box 1201.
  CtrlHandle Add(int id, CtrlKind kind, int visible = 5, bool enabled = true) {
    CtrlDesc d;
    d.kind = kind;
    d.id = id;
    d.enable = enabled;
    CtrlHandle h = view.Create(d);
    view.Enable(h, enabled);
    mgr.AddControl(h, id, nullptr, visible);
    return h;
  }
};

}  // namespace

// The page is switched several times on one manager, and each step depends on the state left by
// the one before, so the order of the calls is part of the test.
TEST(CfgbasicControls, ShowPageRestoresEnabledStatesAndFollowsCheckBoxes) {
  Page p;
  CtrlHandle edit = p.Add(1101, CtrlKind::Edit);
  CtrlHandle label = p.Add(1102, CtrlKind::Static);
  CtrlHandle offEdit = p.Add(1103, CtrlKind::Edit, 5, false);
  CtrlHandle check = p.Add(1201, CtrlKind::Check);
  CtrlHandle byCheck = p.Add(1202, CtrlKind::Edit, 1201);
  CtrlHandle hidden = p.Add(1203, CtrlKind::Edit, 0);
  // No control has id 4711, so this one must stay hidden: a missing check box counts as unchecked.
  CtrlHandle byMissing = p.Add(1204, CtrlKind::Edit, 4711);

  // The id is rounded down to page 1100. The second argument disables the controls of the page
  // other than static ones.
  p.mgr.ShowPage(1105, true);
  EXPECT_EQ(p.mgr.GetCurrentPageId(), 1100);
  EXPECT_TRUE(p.view.IsVisible(edit));
  EXPECT_FALSE(p.view.IsEnabled(edit));
  EXPECT_TRUE(p.view.IsEnabled(label));  // static controls keep their state

  p.mgr.ShowPage(1200, false);
  EXPECT_FALSE(p.view.IsVisible(edit));
  EXPECT_TRUE(p.view.IsEnabled(edit));
  // Leaving the page restores the state each control had and does not enable them all: this one
  // was disabled from the start.
  EXPECT_FALSE(p.view.IsEnabled(offEdit));
  EXPECT_TRUE(p.view.IsVisible(check));
  EXPECT_FALSE(p.view.IsVisible(byCheck));  // its check box is unchecked
  EXPECT_FALSE(p.view.IsVisible(hidden));
  EXPECT_FALSE(p.view.IsVisible(byMissing));

  p.view.SetCheck(check, 1);
  // Checking the box changes nothing by itself here; the dependent control is updated when the
  // page is shown again.
  p.mgr.ShowPage(1200, false);
  EXPECT_TRUE(p.view.IsVisible(byCheck));

  p.mgr.ShowPage(9900, false);  // a group without controls
  EXPECT_EQ(p.mgr.GetCurrentPageId(), 9900);
  EXPECT_FALSE(p.view.IsVisible(check));
}

TEST(CfgbasicControls, LabelsCommentsAndReset) {
  Page p;
  CtrlHandle a = p.Add(1110, CtrlKind::Text);
  // Control 1111 is listed but never added. Setting the text still succeeds and records a name for
  // it.
  p.mgr.AddLabel(1, "1110,1111");
  NameRegistry names;
  EXPECT_TRUE(p.mgr.SetLabelText(1, "CO(ppm)", &names));
  EXPECT_FALSE(p.mgr.SetLabelText(2, "x", &names));
  EXPECT_EQ(p.view.GetText(a), "CO(ppm)");
  EXPECT_EQ(names[1110], "CO(ppm)");
  EXPECT_EQ(names[1111], "CO(ppm)");
  std::string text;
  EXPECT_TRUE(p.mgr.GetLabelText(1, 0, text));
  EXPECT_EQ(text, "CO(ppm)");
  EXPECT_FALSE(p.mgr.GetLabelText(1, 1, text));  // no such control
  // Index 2 is past the two ids of the label, whereas index 1 above is a valid position without a
  // control behind it.
  EXPECT_FALSE(p.mgr.GetLabelText(1, 2, text));

  p.mgr.SetComment(1100, "Alarm settings");
  ASSERT_NE(p.mgr.GetComment(1100), nullptr);
  EXPECT_EQ(*p.mgr.GetComment(1100), "Alarm settings");

  p.mgr.Reset();
  // Reset removes the controls from the view too, not just from the manager's own lists, so
  // handles taken earlier no longer find anything.
  EXPECT_EQ(p.view.Find(a), nullptr);
  EXPECT_EQ(p.mgr.GetControl(1110), config_controls::kNoControl);
  EXPECT_EQ(p.mgr.GetComment(1100), nullptr);
  EXPECT_FALSE(p.mgr.SetLabelText(1, "x", nullptr));
}

namespace {

// Gives both bounds the same format. The min and max defaults matter only where the matching flag
// is set.
RangeDef Rule(int flags, double min = 0, double max = 0, const char* format = "") {
  RangeDef r;
  r.flags = flags;
  r.min = min;
  r.max = max;
  r.format1 = r.format2 = format;
  return r;
}

}  // namespace

// The flags choose the sentence: both bounds, a lower one or an upper one, each with a variant for
// integers. A bound taken from a control reads the same as a fixed one, and a rule with just a
// length gives an empty text.
TEST(CfgbasicControls, RangeTexts) {
  struct Case {
    RangeDef rule;
    std::map<std::string, std::string> lang;
    std::string text;
  };
  // The rule's format fills the placeholders as long as it is a plain number format. With "%g",
  // 2.25 stays 2.25 although the text says "%.3f"; with "%.2f%n" the rule's format is rejected and
  // the text's own "%.3f" turns 7.5 into 7.500. Placeholders beyond the expected bounds, such as
  // "%s %n", stay in the output as ordinary characters.
  const Case cases[] = {
      {Rule(range::kMin | range::kMax, 1, 50, "%.1f"), {}, "The value should be between 1.0 and 50.0."},
      {Rule(range::kMin | range::kMax | range::kInteger, 1, 50), {}, "The value should be an integer between 1 and 50."},
      {Rule(range::kMaxFromControl, 0, 7.5, "%.2f"), {}, "The value should be less than 7.50."},
      {Rule(range::kMax | range::kInteger, 0, 99), {}, "The value should be an integer less than 99."},
      {Rule(range::kMin, 2.25, 0, "%g"), {}, "The value should be more than 2.25."},
      {Rule(range::kMinFromControl | range::kInteger, 3, 0), {}, "The value should be an integer more than 3."},
      {Rule(range::kUserId), {}, "The ID must be eight characters in length with first three characters to be "
                             "alphanumeric and the last five to be numeric."},
      {Rule(range::kLen | range::kInteger), {}, ""},
      // A translated text: its own words, still only the default's values.
      {Rule(range::kMin | range::kMax, 0, 5, "%.0f"),
       {{"range_err_1", "Zwischen %.0f und %.0f %s %n"}},
       "Zwischen 0 und 5 %s %n"},
      // A translated text writes each bound as "%.3f", whatever the rule's
      // format: the rule's format fills it, "%g" as much as "%.Nf".
      {Rule(range::kMin | range::kMax, 0.5, 12, "%g"),
       {{"range_err_1", "数值应在 %.3f 到 %.3f 之间。"}},
       "数值应在 0.5 到 12 之间。"},
      {Rule(range::kMin, 2.25, 0, "%g"), {{"range_err_3", "数值应大于 %.3f。"}}, "数值应大于 2.25。"},
      {Rule(range::kMaxFromControl, 0, 7.5, "%.1f"), {{"range_err_5", "数值应小于 %.3f。"}}, "数值应小于 7.5。"},
      {Rule(range::kMax, 0, 7.5, "%.2f%n"), {{"range_err_5", "数值应小于 %.3f。"}}, "数值应小于 7.500。"},
      {Rule(range::kMin | range::kMax | range::kInteger, 1, 50),
       {{"range_err_2", "数值应为 %d 到 %d 之间的整数。"}},
       "数值应为 1 到 50 之间的整数。"},
      {Rule(range::kMinFromControl | range::kInteger, 3, 0, "%g"),
       {{"range_err_4", "数值应为大于 %d 的整数。"}},
       "数值应为大于 3 的整数。"},
      // The English file's text is the default itself: the same as without it.
      {Rule(range::kMin, 2.25, 0, "%g"),
       {{"range_err_3", "The value should be more than %.3f."}},
       "The value should be more than 2.25."},
      {Rule(range::kMin | range::kMax, 0, 65535, "%.0f"),
       {{"range_err_1", "The value should be between %.3f and %.3f."}},
       "The value should be between 0 and 65535."},
      // A rule format that is no plain number format is not used as one.
      {Rule(range::kMax, 0, 5, "%s%n"), {}, "The value should be less than 5.000."},
  };
  for (const Case& c : cases) {
    // Stands in for the language file: a known key gives its translation, otherwise the default
    // passed in is returned, so both kinds of text go through the same formatting.
    TextSource texts = [&](std::string_view key, std::string_view def) {
      auto it = c.lang.find(std::string(key));
      return it == c.lang.end() ? std::string(def) : it->second;
    };
    EXPECT_EQ(RangeErrorText(c.rule, texts), c.text) << c.rule.flags;
  }
}
