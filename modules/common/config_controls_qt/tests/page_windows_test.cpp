// The page client passes the user's edits on to the main window, once each
// and in order, and lays grids out against its edges.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "config_controls_qt/grid_ctrl.h"
#include "config_controls_qt/page_windows.h"
#include "config_controls_qt/qt_control_view.h"

using namespace config_controls;
using namespace config_controls_qt;

namespace {

// Gives a description with kind, id and rectangle set and every other field at its default. The
// rectangle reads left, top, right, bottom: {20, 100, 220, 200} later comes out as a widget at 20,
// 100 that is 200 wide and 100 high. The default one is 100 by 22.
CtrlDesc Desc(CtrlKind kind, int id, CtrlRect r = {10, 100, 110, 122}) {
  CtrlDesc d;
  d.kind = kind;
  d.id = id;
  d.rect = r;
  return d;
}

TEST(VelControlClient, EditsReachTheMainWindowOnceEach) {
  QWidget main;
  VelControlClient client(&main);
  QtControlView* view = client.View();
  CtrlDesc combo = Desc(CtrlKind::Combo, 30101);
  combo.items = {"a", "b"};
  // Create answers a handle, and Widget turns it into the widget. The cast gives null if the view
  // made another class, and the calls below would then crash instead of failing an expectation.
  auto* c = qobject_cast<QComboBox*>(view->Widget(view->Create(combo)));
  auto* edit = qobject_cast<QLineEdit*>(view->Widget(view->Create(Desc(CtrlKind::Edit, 30102))));
  auto* button = qobject_cast<QPushButton*>(view->Widget(view->Create(Desc(CtrlKind::Button, kApplyUnitButton))));
  std::vector<std::string> order;
  // Both signals write into one vector, so their order relative to each other can be checked,
  // which two separate spies would not show.
  QObject::connect(&client, &VelControlClient::pageControlChanged,
                   [&](int id, int) { order.push_back("changed " + std::to_string(id)); });
  QObject::connect(&client, &VelControlClient::commandToMain, [&](int command, int button) {
    order.push_back("command " + std::to_string(command) + " " + std::to_string(button));
  });
  // Emitted by hand because Qt sends activated only for a user's choice, not for an index set by
  // the program.
  Q_EMIT c->activated(1);
  edit->setFocus();
  edit->clearFocus();  // a focus change is no edit
  button->click();
  EXPECT_TRUE(order.empty());  // posted, not sent
  // Runs the event loop so that the posted notifications arrive. The button gives two entries, its
  // change first and then its command, and the edit field 30102 gives none.
  QTest::qWait(10);
  const std::vector<std::string> expected = {"changed 30101", "changed 30150", "command 11401 30150"};
  EXPECT_EQ(order, expected);
}

// The end of a grid edit reaches the main window with its cell when the
// value was taken, a moved glance row with no cell; a cancelled edit not.
TEST(VelControlClient, GridEditsAndGlanceMovesReachTheMainWindow) {
  QWidget main;
  VelControlClient client(&main);
  QtControlView* view = client.View();
  view->Create(Desc(CtrlKind::Grid, 30201));
  view->Create(Desc(CtrlKind::GlanceList, 30202));
  std::vector<std::vector<int>> done;
  QObject::connect(&client, &VelControlClient::gridEditDone,
                   [&](int id, int row, int col, int result) { done.push_back({id, row, col, result}); });
  // The first two cases differ only in the result, so it alone decides whether a grid's edit is
  // passed on. The third has -1 for row and column and must still get through.
  struct Case {
    int id, row, col, result;
    bool forwarded;
  } cases[] = {{30201, 2, 1, kEditCommitted, true},
               {30201, 2, 1, 0, false},
               {30202, -1, -1, kRowsMoved, true},
               {30202, 0, 0, kEditCommitted, true}};
  for (const Case& c : cases) {
    done.clear();
    // The view's signal is raised directly, so no cell editor is needed and each case can name any
    // cell and result.
    Q_EMIT view->gridEndEdit(c.id, c.row, c.col, c.result);
    // The wait matters for the cancelled case too: without it, an empty list could just mean that
    // a notification was still on its way.
    QTest::qWait(10);
    // Has to be an ASSERT, since done[0] is read next and does not exist when nothing arrived.
    ASSERT_EQ(done.size(), c.forwarded ? 1u : 0u) << c.id << " " << c.result;
    if (c.forwarded) EXPECT_EQ(done[0], (std::vector<int>{c.id, c.row, c.col, c.result}));
  }
}

TEST(VelControlClient, GridsFollowTheEdgesExceptCrossCalibration) {
  QWidget main;
  VelControlClient client(&main);
  QtControlView* view = client.View();
  QWidget* plain = view->Widget(view->Create(Desc(CtrlKind::Grid, 40101, {20, 100, 220, 200})));
  CtrlDesc cross = Desc(CtrlKind::Grid, 40102, {20, 100, 220, 200});
  // Size, position and kind equal those of the first grid. Only the id and this caption differ,
  // and the caption is what the test's name refers to.
  cross.caption = "Cross Calibration";
  QWidget* fixed = view->Widget(view->Create(cross));
  main.resize(700, 500);
  main.show();
  client.resize(600, 400);
  QTest::qWait(1);
  // The left top corner stays and the far edges stop 20 short of the client: 600 - 20 - 20 = 560
  // wide and 400 - 100 - 20 = 280 high. The described size of 200 by 100 is not kept.
  EXPECT_EQ(plain->geometry(), QRect(20, 100, 560, 280));
  EXPECT_EQ(fixed->geometry(), QRect(20, 100, 200, 100));
}

// A table that fills its page from the top starts below the page's own
// shown controls it would cover (the Clear button above the remote
// messages), and keeps that top as the client grows; a hidden control
// leaves it where it is.
TEST(VelControlClient, AGridFillingItsPageStartsBelowThePageControls) {
  QWidget main;
  VelControlClient client(&main);
  QtControlView* view = client.View();
  auto onPage = [](CtrlKind kind, int id, CtrlRect r, int visible = 5) {
    CtrlDesc d = Desc(kind, id, r);
    // Rounds the id down to its hundred, so 65401 and 65402 share group 65400 while 65501 and
    // 65502 share 65500. Each grid thus has one control on its own page, at the same place.
    d.buildGroup = id / 100 * 100;
    d.visible = visible;
    return d;
  };
  const CtrlHandle clear = view->Create(onPage(CtrlKind::Button, 65401, {20, 100, 120, 122}));
  const CtrlHandle grid = view->Create(onPage(CtrlKind::Grid, 65402, {0, 0, 580, 380}));
  // Same rectangle as the Clear button but with visible 0, so the second grid has nothing to make
  // room for.
  view->Create(onPage(CtrlKind::Edit, 65501, {20, 100, 120, 122}, 0));
  const CtrlHandle lone = view->Create(onPage(CtrlKind::Grid, 65502, {0, 0, 580, 380}));
  main.resize(700, 500);
  main.show();
  client.resize(600, 400);
  view->Show(grid, kSwShow);
  view->Show(lone, kSwShow);
  QTest::qWait(1);
  EXPECT_EQ(view->Widget(clear)->geometry(), QRect(20, 100, 100, 22));
  // The button ends at 122 and the grid starts 8 below it, at 130. Its bottom stays at 380, so the
  // height shrinks from 380 to 250.
  EXPECT_EQ(view->Widget(grid)->geometry(), QRect(0, 130, 580, 250));
  EXPECT_EQ(view->Widget(lone)->geometry(), QRect(0, 0, 580, 380));
  client.resize(700, 500);
  QTest::qWait(1);
  // The larger client moves only the far edges, again 20 short: 680 wide, and 480 - 130 = 350
  // high. The top is not worked out anew from the described 0.
  EXPECT_EQ(view->Widget(grid)->geometry(), QRect(0, 130, 680, 350));
}

TEST(VelControlClient, APageWithoutTitleDrawsNoBand) {
  QWidget main;
  VelControlClient client(&main);
  client.resize(300, 120);
  client.SetDefaultComment("Please expand the node to display the details.");
  client.SetPageTextSource([] { return VelControlClient::PageText{}; });
  // grab renders the widget into a pixmap without showing it, so no window has to appear.
  const QImage blank = client.grab().toImage();
  client.SetPageTextSource([] { return VelControlClient::PageText{"Sensor 1 (ppm)", "", 0}; });
  const QImage titled = client.grab().toImage();
  const QColor base = client.palette().color(QPalette::Base);
  bool allBase = true;
  for (int y = 0; y < 100 && allBase; ++y)
    for (int x = 0; x < 300 && allBase; ++x) allBase = QColor(blank.pixel(x, y)) == base;
  EXPECT_TRUE(allBase);
  // Shows that a title does change the picture. Otherwise the check above would also pass for a
  // client that never draws a band at all.
  EXPECT_NE(titled, blank);
}

TEST(VelConfigTree, ItemsCarryTheirPageIds) {
  VelConfigTree tree(nullptr);
  QTreeWidgetItem* root = tree.AddPage(nullptr, "Pellum 3", 0, 0);
  tree.AddPage(root, "Sensor", 30100, 2);
  QTreeWidgetItem* gas = tree.AddPage(root, "Gas", 40000, 8);
  EXPECT_EQ(VelConfigTree::PageId(tree.FindPage(40000)), 40000);
  EXPECT_EQ(tree.FindPage(40000), gas);
  // An id that no page has gives null, and PageId accepts that null and answers 0, so the two
  // calls can be chained without a check between them.
  EXPECT_EQ(tree.FindPage(12345), nullptr);
  EXPECT_EQ(VelConfigTree::PageId(nullptr), 0);
}

}  // namespace
