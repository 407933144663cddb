// The lists' rows and rules without painting, and the scrolling of the real
// widget offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QWheelEvent>

#include "update_ui/custom_list.h"
#include "update_ui/list_model.h"
#include "update_ui/ui_messages.h"

using namespace velmora::update::ui;

namespace {

// Drives the list twice: as a bare ListModel, given points, a width and a scroll offset, and as
// real widgets whose scroll bars and header are measured. Rows go in through AddRow, which returns
// the sorted position that later calls take as the row. A click is a MouseDown that remembers the
// pressed part, then a MouseUp that returns a request only if it ends on that part. Expected
// positions rest on a 25 pixel header and 56 pixel rows. This helper's rows get Index 1 upwards
// and a folder icon as their second part.
ListModel softwareWith(int rows) {
  ListModel m;
  for (int i = 0; i < rows; ++i) {
    int r = m.AddRow(i + 1, "", "Product " + std::to_string(i + 1), "notes", "Installed Version: 1.0.0", "1.00MB",
                     "2.0.0", "Jan 1, 2026", 1);
    m.SetFolderMode(r, false, true);
  }
  return m;
}

// Parts are centred in their row: a 26 high button starts at 25 + (56 - 26) / 2 = 40, a 32 high
// icon at 25 + 12 = 37. Scrolling is subtracted last, so row 1 at scroll 30 starts at 25 + 56 - 30
// = 51.
TEST(ListModel, GeometryAndHitTests) {
  const int cx = 770;
  struct Case {
    const char* what;
    ListModel::Kind kind;
    int row, part, scroll;
    QRect want;
  } rects[] = {
      {"band", ListModel::Kind::Software, 0, kPartRow, 0, QRect(0, 25, 770, 56)},
      {"band scrolled", ListModel::Kind::Software, 1, kPartRow, 30, QRect(0, 51, 770, 56)},
      {"button at c4", ListModel::Kind::Software, 0, kPartButton, 0, QRect(560, 40, 80, 26)},
      {"folder at c5", ListModel::Kind::Software, 0, kPartSecond, 0, QRect(660, 37, 32, 32)},
      {"icon at c0", ListModel::Kind::Software, 0, kPartIcon, 0, QRect(25, 37, 32, 32)},
      {"progress at c3", ListModel::Kind::Software, 0, kPartProgress, 0, QRect(390, 45, 150, 16)},
      {"firmware button at c6", ListModel::Kind::Firmware, 0, kPartButton, 0, QRect(670, 40, 80, 26)},
  };
  for (const auto& c : rects) {
    SCOPED_TRACE(c.what);
    ListModel m(c.kind);
    // The firmware row needs an address here, because a firmware row without one has its button
    // hidden.
    m.AddRow(1, c.kind == ListModel::Kind::Firmware ? "http://x/fw.bin" : "", "A", "", "", "", "", "", 0);
    m.AddRow(2, "", "B", "", "", "", "", "", 0);
    if (c.kind == ListModel::Kind::Software) m.SetFolderMode(0, false, true);
    auto r = m.GetItemRect(c.row, c.part, cx, c.scroll);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, c.want);
  }
  // The firmware list's columns: name, notes icon, version, size, date, button.
  const Columns fw = ListModel(ListModel::Kind::Firmware).columns(cx);
  const int wantFw[7] = {25, 260, 310, 440, 520, 620, 670};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(fw.c[i], wantFw[i]) << "firmware c" << i;
  ListModel m = softwareWith(2);
  // Two rows are numbered 0 and 1, so row 2 has no rectangle.
  EXPECT_FALSE(m.GetItemRect(2, kPartRow, cx, 0).has_value());
  // The strip's frame size replaces the default 80 x 26, and the button is centred anew: 25 + (56
  // - 30) / 2 = 38. The hit tests below run with this larger button.
  m.setImageSizes(QSize(400, 30), 20);  // the skin's button strip: four frames of 100 x 30
  EXPECT_EQ(*m.GetItemRect(0, kPartButton, cx, 0), QRect(560, 38, 100, 30));

  struct Hit {
    QPoint p;
    int scroll;
    int row, part;
  } hits[] = {
      {{10, 10}, 0, -1, kPartNone},     // the header
      {{600, 50}, 0, 0, kPartButton},
      {{670, 50}, 0, 0, kPartSecond},   // the folder icon
      {{300, 50}, 0, 0, kPartRow},
      {{300, 25 + 56 + 3}, 0, 1, kPartRow},
      {{300, 25 + 2 * 56 + 1}, 0, -1, kPartNone},  // below the last row
      {{600, 40}, 56, 1, kPartButton},  // scrolled by one row
      {{800, 50}, 0, -1, kPartNone},    // right of the band
  };
  for (const auto& h : hits) {
    SCOPED_TRACE(std::to_string(h.p.x()) + "," + std::to_string(h.p.y()) + " scroll " + std::to_string(h.scroll));
    auto [row, part] = m.HitTest(h.p, cx, h.scroll);
    EXPECT_EQ(row, h.row);
    EXPECT_EQ(part, h.part);
  }
}

TEST(ListModel, SortOrderAndIconMap) {
  ListModel m;
  // Index as an unsigned number first, then the name by UTF-16 code units:
  // U+1F600 (a surrogate pair, 0xD83D) sorts before U+FF21, unlike in UTF-8.
  EXPECT_EQ(m.AddRow(3, "", "b", "", "", "", "", "", 0), 0);
  // The return value is the place where the row was inserted, not a running number: "z" goes
  // before "b" by its Index, then "a" goes before "z" by its name.
  EXPECT_EQ(m.AddRow(1, "/icons/first.png", "z", "", "", "", "", "", 0), 0);
  EXPECT_EQ(m.AddRow(1, "/icons/second.png", "a", "", "", "", "", "", 0), 0);
  // Taken as unsigned, -1 is the largest Index, so the row goes to the end.
  EXPECT_EQ(m.AddRow(-1, "", "x", "", "", "", "", "", 0), 3);
  EXPECT_EQ(m.AddRow(1, "", "\xEF\xBC\xA1", "", "", "", "", "", 0), 2);       // U+FF21
  EXPECT_EQ(m.AddRow(1, "", "\xF0\x9F\x98\x80", "", "", "", "", "", 0), 2);   // U+1F600
  std::vector<std::string> names;
  for (const auto& r : m.rows()) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "z", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "b", "x"}));
  EXPECT_EQ(m.icons().at(1), "/icons/first.png");  // the first icon of an Index stays
  EXPECT_EQ(m.FindRow("b"), 4);
  EXPECT_EQ(m.GetRowIndexValue(4), 3);
  // Row 9 is past the six rows; the getters answer with an empty key and -1.
  EXPECT_EQ(m.GetRowKey(9), "");
  EXPECT_EQ(m.GetRowIndexValue(9), -1);
  // One row goes and takes the icon of Index 1 with it, although three other rows with that Index
  // remain.
  m.RemoveRowByIndex(1);
  EXPECT_EQ(m.GetRowCount(), 5);
  EXPECT_EQ(m.icons().count(1), 0u);
  m.Clear();
  EXPECT_EQ(m.GetRowCount(), 0);
}

TEST(ListModel, PressAndRelease) {
  const int cx = 770;
  const QPoint button(600, 50), folder(670, 50), rest(300, 50);
  {
    SCOPED_TRACE("release on another part does nothing");
    ListModel m = softwareWith(1);
    m.MouseDown(button, cx, 0);
    EXPECT_EQ(m.pressedPart(), kPartButton);
    // Message 0 means there is nothing to send. The release also forgets the pressed row, so a
    // later release can't complete this click.
    EXPECT_EQ(m.MouseUp(rest, cx, 0).message, 0u);
    EXPECT_EQ(m.pressedRow(), -1);
    EXPECT_EQ(m.row(0)->started, 0);
  }
  struct Case {
    const char* caption;
    bool starts;
  } captions[] = {{"", true}, {"Pause", true}, {"Install", false}, {"Re-Install", false}};
  for (const auto& c : captions) {
    SCOPED_TRACE(c.caption);
    ListModel m = softwareWith(1);
    m.SetButtonText(0, c.caption);
    // A value other than 0 makes the reset visible: a starting click sets the progress back to 0,
    // while "Install" and "Re-Install" leave the 55 alone.
    m.SetRowProgress(0, 55, "55.00%");
    m.MouseDown(button, cx, 0);
    ListRequest req = m.MouseUp(button, cx, 0);
    // The request goes out for all four captions; only the row's own state differs. A start also
    // swaps the folder icon for an active Cancel.
    EXPECT_EQ(req.message, WM_ROW_ACTION);
    EXPECT_EQ(req.row, 0);
    EXPECT_EQ(m.row(0)->started, c.starts ? 1 : 0);
    EXPECT_EQ(m.row(0)->progressValue, c.starts ? 0 : 55);
    EXPECT_EQ(m.row(0)->folderIcon, c.starts ? 0 : 1);
    EXPECT_EQ(m.row(0)->cancelInactive, c.starts ? 0 : 1);
  }
  {
    SCOPED_TRACE("a disabled button is not pressed");
    ListModel m = softwareWith(1);
    m.SetButtonStates(0, false, false);
    m.MouseDown(button, cx, 0);
    EXPECT_EQ(m.MouseUp(button, cx, 0).message, 0u);
  }
  {
    SCOPED_TRACE("second part: folder, then Cancel");
    ListModel m = softwareWith(1);
    m.MouseDown(folder, cx, 0);
    EXPECT_EQ(m.MouseUp(folder, cx, 0).message, WM_ROW_OPEN_FOLDER);
    m.SetFolderMode(0, true, false);
    m.MouseDown(folder, cx, 0);
    EXPECT_EQ(m.MouseUp(folder, cx, 0).message, WM_ROW_CANCEL);
  }
  {
    SCOPED_TRACE("release notes beside c1");
    ListModel m = softwareWith(1);
    // The press itself opens the notes, without waiting for a release. The icon's area starts near
    // c1 = 260: x = 270 hits it, x = 285 is already past it.
    EXPECT_EQ(m.MouseDown(QPoint(260 + 10, 50), cx, 0).notesName, "Product 1");
    EXPECT_EQ(m.selected(), 0);
    EXPECT_TRUE(m.MouseDown(QPoint(260 + 25, 50), cx, 0).notesName.empty());
  }
  {
    SCOPED_TRACE("firmware rows");
    ListModel m(ListModel::Kind::Firmware);
    // The lower Index keeps the row with the address at position 0, which the checks below rely
    // on.
    m.AddRow(0x05030000, "http://127.0.0.1/fw.bin", "SIM(1)", "", "1.0", "", "1.0", "", 1);
    m.AddRow(0x06000000, "", "NOURL(2)", "", "1.0", "", "1.0", "", 1);
    EXPECT_EQ(m.row(0)->caption, "Download");
    EXPECT_EQ(m.row(1)->buttonHidden, 1);
    const QPoint fwButton(700, 50), secondRow(700, 50 + 56);
    m.MouseDown(fwButton, cx, 0);
    ListRequest req = m.MouseUp(fwButton, cx, 0);
    EXPECT_EQ(req.message, WM_FIRMWARE_OPEN);
    EXPECT_EQ(req.row, 0);
    m.MouseDown(secondRow, cx, 0);
    EXPECT_EQ(m.MouseUp(secondRow, cx, 0).message, 0u);  // no address, nothing sent
  }
}

// The range is header plus rows minus the visible height, never below 0: three rows need 25 + 168
// = 193, so a height of 100 leaves 93. An empty list still counts its header: 25 - 10 = 15.
TEST(ListModel, ScrollRange) {
  EXPECT_EQ(softwareWith(3).scrollMaximum(400), 0);
  EXPECT_EQ(softwareWith(3).scrollMaximum(100), 25 + 3 * 56 - 100);
  EXPECT_EQ(softwareWith(0).scrollMaximum(10), 15);
}

class ListWidget : public ::testing::Test {
protected:
  // Sends the event straight to the viewport and returns once it is handled, so the scroll bar can
  // be read right after. A delta of 120 is one wheel notch; a negative one scrolls down.
  static void wheel(CDlgCustomList& list, int delta) {
    QWheelEvent e(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &e);
  }
};

TEST_F(ListWidget, ShortListHasNoScrollRangeAndIgnoresTheWheel) {
  CDlgCustomList list;
  list.resize(770, 300);
  list.show();
  for (int i = 0; i < 2; ++i) list.AddRow(i + 1, "", "P" + std::to_string(i), "", "", "", "", "", 0);
  EXPECT_EQ(list.verticalScrollBar()->maximum(), 0);
  wheel(list, -120);
  EXPECT_EQ(list.verticalScrollBar()->value(), 0);
  // Twelve rows need 25 + 672 = 697 pixels, far more than the widget's 300, so one notch moves the
  // full 120 without meeting the end.
  for (int i = 2; i < 12; ++i) list.AddRow(i + 1, "", "P" + std::to_string(i), "", "", "", "", "", 0);
  EXPECT_EQ(list.verticalScrollBar()->maximum(), 25 + 12 * 56 - list.viewport()->height());
  wheel(list, -120);
  EXPECT_EQ(list.verticalScrollBar()->value(), 120);
  list.SetRedraw(false);
  list.Clear();
  EXPECT_GT(list.verticalScrollBar()->maximum(), 0);  // redraw off: the range waits
  list.SetRedraw(true);
  EXPECT_EQ(list.verticalScrollBar()->maximum(), 0);
}

// The header's captions sit apart at the widths the real fonts give, and
// the firmware tab's instrument names fit their column and their row.
TEST_F(ListWidget, HeaderCaptionsDoNotOverlapAndNamesFit) {
  CDlgCustomList software;
  CFWDlgCustomList firmware;
  // The cast gives both pointers one type, without which the braced list would not compile.
  for (CDlgCustomList* list : {&software, static_cast<CDlgCustomList*>(&firmware)}) {
    list->resize(780, 400);
    list->show();
    const auto rects = list->HeaderCaptionRects();
    ASSERT_GE(rects.size(), 4u);
    for (size_t i = 1; i < rects.size(); ++i)
      EXPECT_LT(rects[i - 1].right() + 8, rects[i].left()) << "captions " << i - 1 << " and " << i;
    EXPECT_LE(rects.back().right(), list->viewport()->width());
  }
  const QFontMetrics m(CDlgCustomList::HeadingFont());
  for (const char* name : {"Simulated instrument(SIM-1)", "Docking station(DS-1)", "Portable gas detector(PGM-7340)"}) {
    // The box is 1000 high so that wrapped lines add up to their real height. A single word wider
    // than the column can't wrap and shows up as too great a width.
    const QRect r = m.boundingRect(QRect(0, 0, firmware.NameWidth(), 1000), Qt::TextWordWrap, name);
    EXPECT_LE(r.width(), firmware.NameWidth()) << name;
    EXPECT_LE(r.height(), 56) << name << ": taller than its row";
  }
}

}  // namespace
