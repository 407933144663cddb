// The page code's rules, checked once against the in-memory view and once
// against the widgets: whatever the page code sees must not depend on which
// view it drives.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTableWidgetItem>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <thread>

#include "config_controls/fake_control_view.h"
#include "config_controls_qt/controls.h"
#include "config_controls_qt/glance_list.h"
#include "config_controls_qt/qt_control_view.h"

using namespace config_controls;
using config_controls_qt::QtControlView;

namespace {

// The rect is left, top, right and bottom, not a size: {10, 10, 110, 32} makes a control 100 wide
// and 22 high, which the geometry test further down relies on.
CtrlDesc Desc(CtrlKind kind, int id) {
  CtrlDesc d;
  d.kind = kind;
  d.id = id;
  d.rect = {10, 10, 110, 32};
  return d;
}

// Pairs a name with a factory, so one test body can run against several views. The widget handed
// to the factory is the parent for a widgets view; the in-memory view ignores it.
struct ViewMaker {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const ViewMaker& c, std::ostream* os) { *os << c.name; }
  const char* name;
  std::function<std::unique_ptr<IControlView>(QWidget*)> make;
};

class BothViews : public ::testing::TestWithParam<ViewMaker> {
protected:
  // The view is made here, not in a constructor, and anew for each test, so controls and ids from
  // one test cannot reach the next.
  void SetUp() override { view = GetParam().make(&client); }
  // Declared before the view because members are destroyed in reverse order: the view, which may
  // hold a pointer to this widget, goes first.
  QWidget client;
  std::unique_ptr<IControlView> view;
};

TEST_P(BothViews, ComboItemsSplitAtDoubleBars) {
  struct Case {
    const char* text;
    // A single bar is ordinary text, so "a|b" stays one item, and an empty text gives one empty
    // item rather than none.
    std::vector<std::string> items;
  } cases[] = {{"a||b||c", {"a", "b", "c"}}, {"a|b", {"a|b"}}, {"", {""}}};
  CtrlHandle h = view->Create(Desc(CtrlKind::Combo, 1201));
  for (const auto& c : cases) {
    // The same combo is filled again for each case, so the count also shows that the new items
    // replace the old: three items, then one, then one.
    view->SetItems(h, c.text);
    ASSERT_EQ(view->GetCount(h), static_cast<int>(c.items.size())) << c.text;
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(view->GetItemText(h, static_cast<int>(i)), c.items[i]);
    // Filling leaves nothing selected, even when there are items to select.
    EXPECT_EQ(view->GetCurSel(h), -1);
  }
  view->SetItems(h, "Alpha||beta||Beta");
  // The exact search minds upper and lower case: it passes over "beta" at 1 and finds "Beta" at 2.
  EXPECT_EQ(view->FindStringExact(h, "Beta"), 2);
  // Selecting by text is looser than the exact search: "BE" needs neither the same case nor the
  // whole entry, and the first match in list order wins, so 1 and not 2.
  EXPECT_EQ(view->SelectString(h, "BE"), 1);
  EXPECT_EQ(view->GetText(h), "beta");
  // An index past the end clears the selection; the entry selected just before does not stay.
  view->SetCurSel(h, 7);
  EXPECT_EQ(view->GetCurSel(h), -1);
}

TEST_P(BothViews, DateDefaultsNeedTheNineteenCharacterForm) {
  CtrlDesc good = Desc(CtrlKind::DateTime, 1202);
  good.defaultText = "2019-07-01 08:30:00";
  CtrlDesc shortForm = Desc(CtrlKind::DateTime, 1203);
  // Thirteen characters without leading zeros, so this default is not taken even though its date
  // is readable.
  shortForm.defaultText = "2019-7-1 8:30";
  const SystemTime t = view->GetDateTime(view->Create(good));
  EXPECT_EQ(t.wYear, 2019);
  EXPECT_EQ(t.wMonth, 7);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wHour, 8);
  EXPECT_EQ(t.wMinute, 30);
  CtrlHandle h = view->Create(shortForm);
  // What the control holds instead is left open; the test asks just that the year of the refused
  // default did not get in.
  EXPECT_NE(view->GetDateTime(h).wYear, 2019);
  SystemTime set{};
  set.wYear = 2024, set.wMonth = 3, set.wDay = 5, set.wHour = 23, set.wMinute = 59, set.wSecond = 58;
  view->SetDateTime(h, set);
  const SystemTime back = view->GetDateTime(h);
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wDay, 5);
  EXPECT_EQ(back.wSecond, 58);
}

TEST_P(BothViews, RadioIndexTwoOfThreeChecksOnlyTheThird) {
  CtrlDesc r = Desc(CtrlKind::Radio, 1301);
  // A radio with groupStart 1 opens a group, and those made after it with 0 belong to it until the
  // next 1. Here that gives 1301 to 1303 as one group and 1304 as another, so creation order
  // matters.
  r.groupStart = 1;
  CtrlHandle first = view->Create(r);
  r.groupStart = 0;
  r.id = 1302;
  view->Create(r);
  r.id = 1303;
  CtrlHandle third = view->Create(r);
  r.id = 1304;
  r.groupStart = 1;  // the next group
  CtrlHandle next = view->Create(r);
  // Checked before the first group is touched, so a change that spilled over the group's end would
  // show in the checks below.
  view->SetCheck(next, 1);
  // The index counts from zero at the group's first radio, whose handle stands for the group: 2
  // means 1303.
  view->SetRadioGroupIndex(first, 2);
  EXPECT_EQ(view->GetRadioGroupIndex(first), 2);
  EXPECT_EQ(view->GetCheck(third), 1);
  EXPECT_EQ(view->GetCheck(first), 0);
  EXPECT_EQ(view->GetCheck(next), 1);
  // Past the three radios of the group, so none of them stays checked and the index reads back as
  // -1. It does not run on into the next group.
  view->SetRadioGroupIndex(first, 5);
  EXPECT_EQ(view->GetRadioGroupIndex(first), -1);
}

TEST_P(BothViews, CheckComboShowsTheTickedEntries) {
  CtrlHandle h = view->Create(Desc(CtrlKind::CheckCombo, 1401));
  EXPECT_EQ(view->GetText(h), "");
  // The text is built from the ticked names in list order, joined by "; ". Entry "2" is left out,
  // and "11" counts apart from "1", whose text it contains.
  view->SetCheckItems(h, {{"1", true}, {"2", false}, {"3", true}, {"11", true}});
  EXPECT_EQ(view->GetText(h), "1; 3; 11");
  auto items = view->GetCheckItems(h);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_FALSE(items[1].checked);
  EXPECT_TRUE(items[3].checked);
}

TEST_P(BothViews, GridCellsOutsideTheGridAreEmpty) {
  CtrlHandle g = view->Create(Desc(CtrlKind::Grid, 1501));
  view->GridReset(g);
  view->GridInsertColumn(g, "Name", 80);
  view->GridInsertColumn(g, "Value", 60);
  EXPECT_EQ(view->GridAddRow(g, {"a", "1"}), 0);
  // A row may have fewer texts than there are columns; the missing cell at (1, 1) reads as empty
  // and can still be set later.
  EXPECT_EQ(view->GridAddRow(g, {"b"}), 1);
  struct Case {
    int row, col;
    const char* text;
  } cases[] = {{0, 1, "1"}, {1, 1, ""}, {2, 0, ""}, {-1, 0, ""}, {0, 2, ""}, {0, -1, ""}};
  for (const auto& c : cases) EXPECT_EQ(view->GridGetCell(g, c.row, c.col), c.text) << c.row << "," << c.col;
  // Writing past the last row is dropped and does not add rows, so the count stays at 2.
  view->GridSetCell(g, 5, 0, "x");
  EXPECT_EQ(view->GridRowCount(g), 2);
  view->GridSetCell(g, 1, 1, "2");
  EXPECT_EQ(view->GridGetCell(g, 1, 1), "2");
  // A reset takes away the columns as well as the rows, so columns must be inserted again before
  // the grid is refilled.
  view->GridReset(g);
  EXPECT_EQ(view->GridRowCount(g), 0);
  EXPECT_EQ(view->GridColumnCount(g), 0);
}

TEST_P(BothViews, EnableShowAndWrongKindsAreHarmless) {
  CtrlDesc e = Desc(CtrlKind::Edit, 1601);
  e.defaultText = "abc";
  // Enabling comes from the description, but visibility does not: a control starts hidden until
  // Show is called.
  e.enable = 0;
  CtrlHandle h = view->Create(e);
  EXPECT_FALSE(view->IsVisible(h));
  EXPECT_FALSE(view->IsEnabled(h));
  EXPECT_EQ(view->GetText(h), "abc");
  view->Show(h, kSwShow);
  view->Enable(h, true);
  // The client widget is itself not shown in these tests, so this must report the control's own
  // state. Qt's isVisible() would be false here, because it also asks about the parents.
  EXPECT_TRUE(view->IsVisible(h));
  EXPECT_TRUE(view->IsEnabled(h));
  // Combo and grid calls on an edit, and anything on no control, do nothing.
  EXPECT_EQ(view->AddString(h, "x"), -1);
  EXPECT_EQ(view->GetCount(h), 0);
  EXPECT_EQ(view->GridAddRow(h, {"x"}), -1);
  EXPECT_EQ(view->GetText(kNoControl), "");
  view->Destroy(h);
  EXPECT_EQ(view->GetText(h), "");
}

TEST_P(BothViews, GridColumnsWidenToTheirTitle) {
  CtrlHandle g = view->Create(Desc(CtrlKind::Grid, 1500));
  view->GridInsertColumn(g, "A", 40);
  view->GridInsertColumn(g, "A much longer column title", 40);
  view->GridInsertColumn(g, "B", 300);
  const int narrow = view->GridTextWidth(g, "A");
  const int wide = view->GridTextWidth(g, "A much longer column title");
  EXPECT_GT(wide, narrow);
  // The column gets the text's width times 1.2 plus 6, cut to a whole number: a text 100 wide
  // would give 126. The width is measured through the view because it depends on the view and its
  // font.
  EXPECT_EQ(FitGridColumnToText(*view, g, 1, "A much longer column title"), static_cast<int>(wide * 1.2 + 6));
  // Never narrower than it is.
  EXPECT_EQ(FitGridColumnToText(*view, g, 2, "B"), 300);
  EXPECT_EQ(view->GridColumnWidth(g, 0), 40);
  EXPECT_EQ(view->GridColumnWidth(g, 9), 0);
  view->GridSetColumnWidth(g, 9, 50);  // past the columns: nothing
  EXPECT_EQ(view->GridColumnCount(g), 3);
}

TEST_P(BothViews, GridCellColoursAndLimits) {
  CtrlHandle g = view->Create(Desc(CtrlKind::Grid, 1501));
  view->GridInsertColumn(g, "Serial", 80);
  view->GridAddRow(g, {"S0123"});
  EXPECT_EQ(view->GridGetCellTextColor(g, 0, 0), -1);
  view->GridSetCellTextColor(g, 0, 0, 255);
  EXPECT_EQ(view->GridGetCellTextColor(g, 0, 0), 255);
  // As a text colour, -1 means that the cell has none of its own, so setting it takes the earlier
  // colour away.
  view->GridSetCellTextColor(g, 0, 0, -1);
  EXPECT_EQ(view->GridGetCellTextColor(g, 0, 0), -1);
  view->GridSetCellBackColor(g, 0, 0, 0x00FF8000u);
  EXPECT_EQ(view->GridGetCellBackColor(g, 0, 0), 0x00FF8000u);
  // Background colours are unsigned and keep their top byte, so this value must come back whole,
  // not as 0 or as a negative number.
  view->GridSetCellBackColor(g, 0, 0, 0xFF000000u);
  EXPECT_EQ(view->GridGetCellBackColor(g, 0, 0), 0xFF000000u);
  view->GridSetCellTextColor(g, 4, 0, 255);  // past the rows: nothing
  EXPECT_EQ(view->GridGetCellTextColor(g, 4, 0), -1);

  CtrlHandle e = view->Create(Desc(CtrlKind::Edit, 1502));
  // A limit of 0 is what an edit reports before one has been set.
  EXPECT_EQ(view->GetTextLimit(e), 0);
  view->LimitText(e, 10);
  EXPECT_EQ(view->GetTextLimit(e), 10);
}

TEST_P(BothViews, PreviousSiblingIsTheControlMadeBefore) {
  CtrlHandle first = view->Create(Desc(CtrlKind::Text, 1600));
  CtrlHandle gone = view->Create(Desc(CtrlKind::Text, 1601));
  CtrlHandle value = view->Create(Desc(CtrlKind::Edit, 1602));
  EXPECT_EQ(view->PreviousSibling(value), gone);
  // Destroying a control closes the gap: the sibling before it takes its place, so the value
  // control now follows the Text control that serves as its label below.
  view->Destroy(gone);
  EXPECT_EQ(view->PreviousSibling(value), first);
  EXPECT_EQ(view->PreviousSibling(first), kNoControl);

  struct Case {
    const char* label;
    bool clone;
    const char* unit;
    const char* shown;
  } cases[] = {
      {"Low", false, "ppm", "Low(ppm)"},
      {"Low (%LEL)", false, "ppm", "Low (ppm)"},
      {"Low (ppm)", false, "ppm", "Low (ppm)"},
      {"Low", true, "ppm", "Low"},
  };
  for (const Case& c : cases) {
    // The label is set again for each case because the call before may have put a unit into it.
    view->SetText(first, c.label);
    ShowUnitInLabel(*view, value, c.clone, c.unit);
    EXPECT_EQ(view->GetText(first), c.shown) << c.label;
  }
  // A value control before another is not a label.
  CtrlHandle next = view->Create(Desc(CtrlKind::Edit, 1603));
  view->SetText(value, "12");
  ShowUnitInLabel(*view, next, false, "ppm");
  EXPECT_EQ(view->GetText(value), "12");
}

// A spin edit's arrows take its limits cut to 16 bits; its text is what
// the page reads back, whatever the arrows allow.
TEST_P(BothViews, SpinEditArrowsTakeSixteenBitLimits) {
  struct Case {
    int min, max, low, high;
  } cases[] = {{-5, 70000, -5, 4464}, {0, 10, 0, 10}, {0, 65535, 0, -1}, {-70000, 5, -4464, 5}};
  int id = 1700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    CtrlDesc s = Desc(CtrlKind::SpinEdit, ++id);
    s.min = c.min;
    s.maxOrImage = c.max;
    s.defaultText = "3";
    CtrlHandle h = view->Create(s);
    // Both start at 1, a value no case expects, so a call that returned true without filling them
    // would fail.
    int low = 1, high = 1;
    ASSERT_TRUE(view->GetSpinRange(h, low, high));
    EXPECT_EQ(low, c.low);
    EXPECT_EQ(high, c.high);
    EXPECT_EQ(view->GetText(h), "3");
    // The text is outside the limits in three of the four cases and still comes back unchanged.
    view->SetText(h, "70000");
    EXPECT_EQ(view->GetText(h), "70000");
  }
  int low = 0, high = 0;
  EXPECT_FALSE(view->GetSpinRange(view->Create(Desc(CtrlKind::Edit, 1799)), low, high));
}

// Column titles are read back (the bottle summary names its gas lines by
// them); a refused cell is marked, a cell outside the grid is not.
TEST_P(BothViews, GridColumnTitlesAndMarkedCells) {
  CtrlHandle g = view->Create(Desc(CtrlKind::Grid, 1801));
  view->GridInsertColumn(g, "Gas Name", 80);
  view->GridInsertColumn(g, "Concentration", 60);
  view->GridAddRow(g, {"CO", "50"});
  view->GridAddRow(g, {"H2S", "10"});
  struct Case {
    int col;
    const char* title;
  } titles[] = {{0, "Gas Name"}, {1, "Concentration"}, {2, ""}, {-1, ""}};
  for (const Case& c : titles) EXPECT_EQ(view->GridColumnTitle(g, c.col), c.title) << c.col;
  EXPECT_FALSE(view->GridIsCellMarked(g, 1, 1));
  view->GridMarkCell(g, 1, 1);
  // The grid has two rows, so this mark is dropped and asking for it later gives false.
  view->GridMarkCell(g, 5, 0);
  EXPECT_TRUE(view->GridIsCellMarked(g, 1, 1));
  EXPECT_FALSE(view->GridIsCellMarked(g, 0, 1));
  EXPECT_FALSE(view->GridIsCellMarked(g, 5, 0));
  EXPECT_EQ(view->GridGetCell(g, 1, 1), "10") << "marking keeps the text";
  view->GridReset(g);
  EXPECT_EQ(view->GridColumnTitle(g, 0), "");
}

// The widgets view with every control in a build group (its hundred), so
// that each call meets controls whose widgets are not made yet.
class GroupedQtView : public QtControlView {
public:
  using QtControlView::QtControlView;
  CtrlHandle Create(const CtrlDesc& desc) override {
    CtrlDesc d = desc;
    // Ids of the same hundred share a group: 1201 and 1203 both give 13. Adding 1 keeps the number
    // above 0 for ids under 100. The description is copied first because the caller's is const.
    d.buildGroup = 1 + desc.id / 100;
    return QtControlView::Create(d);
  }
};

// A view added here runs through every BothViews test. The name becomes part of the test's name,
// so it must be unique and hold letters, digits or underscores.
const ViewMaker kViews[] = {
    {"Fake", [](QWidget*) { return std::unique_ptr<IControlView>(new FakeControlView); }},
    {"Qt", [](QWidget* client) { return std::unique_ptr<IControlView>(new QtControlView(client)); }},
    {"QtBuiltWhenNeeded", [](QWidget* client) { return std::unique_ptr<IControlView>(new GroupedQtView(client)); }},
};
INSTANTIATE_TEST_SUITE_P(Views, BothViews, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.name); });

// The arrows keep to the 16-bit range; typing keeps the full limits, as
// the edit beside the arrows does.
TEST(QtControlView, SpinArrowsKeepToTheirRangeAndTypingToTheLimits) {
  QWidget client;
  QtControlView view(&client);
  CtrlDesc s = Desc(CtrlKind::SpinEdit, 1701);
  s.min = -5;
  s.maxOrImage = 70000;
  s.defaultText = "4463";
  CtrlHandle h = view.Create(s);
  auto* spin = qobject_cast<QSpinBox*>(view.Widget(h));
  ASSERT_NE(spin, nullptr);
  // Five steps from 4463 would reach 4468; the arrows stop at 4464, which is 70000 cut to 16 bits.
  spin->stepBy(5);
  EXPECT_EQ(view.GetText(h), "4464");
  // 4464 - 5000 = -536 lies below the lower limit, so the value stops at -5.
  spin->stepBy(-5000);
  EXPECT_EQ(view.GetText(h), "-5");
  view.SetText(h, "70000");
  EXPECT_EQ(spin->value(), 70000) << "a typed value within the limits stays";
  EXPECT_EQ(view.GetText(h), "70000");
}

TEST(QtControlView, WidgetsCarryTheirIdAndGeometryAndStartHidden) {
  QWidget client;
  QtControlView view(&client);
  const CtrlKind kinds[] = {CtrlKind::Button, CtrlKind::Check,    CtrlKind::Radio,    CtrlKind::GroupBox,
                            CtrlKind::Text,   CtrlKind::Static,   CtrlKind::Combo,    CtrlKind::CheckCombo,
                            CtrlKind::DateTime, CtrlKind::Edit,   CtrlKind::SpinEdit, CtrlKind::Grid,
                            CtrlKind::GlanceList};
  int id = 2000;
  for (CtrlKind k : kinds) {
    CtrlHandle h = view.Create(Desc(k, ++id));
    QWidget* w = view.Widget(h);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(w->parentWidget(), &client);
    EXPECT_EQ(w->property("velControlId").toInt(), id);
    EXPECT_EQ(w->geometry(), QRect(10, 10, 100, 22));
    // isHidden() reads the widget's own state. isVisible() would be false in any case under a
    // client that is not shown, and so would prove nothing.
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(view.Kind(h), k);
  }
  EXPECT_EQ(view.size(), std::size(kinds));
}

TEST(QtControlView, OneComboSelectionSendsOneCommand) {
  QWidget client;
  QtControlView view(&client);
  CtrlDesc c = Desc(CtrlKind::Combo, 1801);
  c.items = {"a", "b", "c"};
  CtrlHandle h = view.Create(c);
  QSignalSpy spy(&view, &QtControlView::command);
  auto* combo = qobject_cast<QComboBox*>(view.Widget(h));
  // Filling from the page code is silent; only the user's choice notifies.
  view.SetCurSel(h, 1);
  EXPECT_EQ(spy.count(), 0);
  // QComboBox sends activated when the user picks an entry, not when code changes the index, so
  // emitting it stands in for a user's choice.
  Q_EMIT combo->activated(2);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 1801);
  EXPECT_EQ(spy.at(0).at(1).toInt(), config_controls_qt::kCbnSelChange);
}

TEST(QtControlView, RefusedEntriesTurnRedAndMessagesArriveQueued) {
  QWidget client;
  QtControlView view(&client);
  CtrlHandle h = view.Create(Desc(CtrlKind::Edit, 1901));
  EXPECT_EQ(view.GetTextColor(h), -1);
  view.SetTextColor(h, 255);
  EXPECT_EQ(view.GetTextColor(h), 255);
  // The colour number holds red in its lowest byte, so 255 is pure red.
  EXPECT_EQ(view.Widget(h)->palette().color(QPalette::Text), QColor(255, 0, 0));
  QSignalSpy spy(&view, &QtControlView::itemMessage);
  // Posted from another thread and joined, so the call has surely returned before the count is
  // read. The message still waits, because it is delivered when this thread runs its event loop,
  // as spy.wait() does.
  std::thread([&] { view.PostItemMessage(2629, 1901, 1); }).join();
  EXPECT_EQ(spy.count(), 0);
  ASSERT_TRUE(spy.wait(1000));
  EXPECT_EQ(spy.at(0).at(0).toInt(), 2629);
  EXPECT_EQ(spy.at(0).at(1).toInt(), 1901);
  EXPECT_EQ(spy.at(0).at(2).value<qintptr>(), 1);
}

}  // namespace

// The glance list's buttons, titles, names and selection reach the widget.
TEST(QtControlView, GlanceListCallsReachTheList) {
  QWidget client;
  QtControlView view(&client);
  const CtrlHandle h = view.Create(Desc(CtrlKind::GlanceList, 1700));
  auto* list = qobject_cast<config_controls_qt::GlanceListBox*>(view.Widget(h));
  ASSERT_NE(list, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    // Set twice: the columns are replaced, never added to.
    view.GlanceSetColumns(h, {{"Items", 220}, {"Selected", 60}});
    EXPECT_EQ(list->Grid()->columnCount(), 2);
  }
  EXPECT_EQ(list->Grid()->horizontalHeaderItem(0)->text().toStdString(), "Items");
  EXPECT_EQ(list->Grid()->columnWidth(0), 220);
  view.GlanceSetNames(h, {"Peak", "STEL"});
  view.SetCheckItems(h, {{"STEL", true}, {"Peak", false}});
  EXPECT_EQ(list->GetCount(), 2);
  view.GlanceSelectItem(h, 1);
  EXPECT_EQ(list->GetSelItem(), 1);
  view.GlanceEnableButtons(h, false);
  EXPECT_FALSE(list->ButtonsEnabled());
  view.GlanceEnableButtons(h, true);
  EXPECT_TRUE(list->ButtonsEnabled());
}

namespace {

// Qt keeps child widgets in stacking order, lowest first, so the ids come out bottom to top.
// Children without the id property are passed over, since the view did not make them as controls.
std::vector<int> ChildIds(const QWidget& client) {
  std::vector<int> ids;
  for (QObject* o : client.children())
    if (auto* w = qobject_cast<QWidget*>(o); w && w->property("velControlId").isValid())
      ids.push_back(w->property("velControlId").toInt());
  return ids;
}

}  // namespace

// A page's controls are kept as descriptions until one of them is needed;
// then the page is built whole, in creation order, with what it was given
// meanwhile, and stacks and tabs as a page built at once does.
TEST(QtControlView, APageIsBuiltWhenFirstNeededAsIfBuiltAtOnce) {
  QWidget client;
  client.resize(640, 480);
  QtControlView view(&client);
  auto grouped = [](CtrlKind kind, int id) {
    CtrlDesc d = Desc(kind, id);
    // Ids 301 to 305 fall in group 300 and 401 in group 400, which gives two pages to build apart.
    d.buildGroup = id / 100 * 100;
    return d;
  };
  const CtrlHandle label = view.Create(grouped(CtrlKind::Text, 301));
  const CtrlHandle edit = view.Create(grouped(CtrlKind::Edit, 302));
  const CtrlHandle frame = view.Create(grouped(CtrlKind::GroupBox, 303));
  const CtrlHandle combo = view.Create(grouped(CtrlKind::Combo, 304));
  CtrlDesc table = grouped(CtrlKind::Grid, 305);
  // This rect overlaps the one the other controls share, so the table has to be moved when the
  // page is built.
  table.rect = {0, 0, 100, 100};
  const CtrlHandle grid = view.Create(table);
  const CtrlHandle other = view.Create(grouped(CtrlKind::Edit, 401));
  // What a page walk and its texts give the controls.
  view.SetText(label, "Low alarm");
  // The items must come before the text: "b" then picks the entry at index 1, and the kept calls
  // must be replayed in that order.
  view.SetItems(combo, "a||b||c");
  view.SetText(combo, "b");
  view.LimitText(edit, 4);
  view.SetText(edit, "123456");
  view.Enable(edit, false);
  view.Show(edit, kSwHide);
  // These questions can be answered from the descriptions alone, so asking them must not build the
  // page.
  EXPECT_EQ(view.Kind(combo), CtrlKind::Combo);
  EXPECT_EQ(view.Id(edit), 302);
  EXPECT_FALSE(view.IsVisible(edit));
  EXPECT_EQ(view.PreviousSibling(edit), label);
  EXPECT_EQ(view.ById(401), other);
  EXPECT_EQ(view.built(), 0u) << "nothing was read or shown";
  EXPECT_TRUE(ChildIds(client).empty());

  // The client grows between creation and building, which shows whether the table's size is worked
  // out early or late.
  client.resize(800, 600);
  // Reading a text needs the widget, so this call builds the whole page of five.
  EXPECT_EQ(view.GetText(edit), "1234") << "the limit came before the text";
  EXPECT_EQ(view.built(), 5u) << "the page of 302, not 401";
  EXPECT_FALSE(view.IsEnabled(edit));
  EXPECT_EQ(view.GetText(label), "Low alarm");
  EXPECT_EQ(view.GetCount(combo), 3);
  EXPECT_EQ(view.GetCurSel(combo), 1);
  for (CtrlHandle h : {label, edit, frame, combo, grid}) EXPECT_TRUE(view.Widget(h)->isHidden());
  // The table fills the client as it is now, below the page's controls
  // it would cover.
  EXPECT_EQ(view.Widget(grid)->geometry(), QRect(0, 40, 780, 540));
  // Bottom to top: the frame beneath its page, the rest as made.
  EXPECT_EQ(ChildIds(client), (std::vector<int>{303, 301, 302, 304, 305}));
  // The Tab order follows creation, although the frame was moved to the bottom of the stack.
  EXPECT_EQ(view.Widget(label)->nextInFocusChain(), view.Widget(edit));

  // Showing a control also needs its widget, so the second page is built now: 5 + 1 = 6.
  view.Show(other, kSwShow);
  EXPECT_EQ(view.built(), 6u);
  EXPECT_FALSE(view.Widget(other)->isHidden());
  view.Destroy(edit);
  EXPECT_EQ(view.GetText(edit), "") << "a destroyed control answers nothing";
  EXPECT_EQ(view.size(), 5u);
}
