// The graph, the grid model and the dialogs without the plug-in around them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "chart_vel2.h"
#include "dialogs.h"
#include "fixture_events.h"
#include "logbook/event_time.h"
#include "module_state.h"
#include "platform/ini_file.h"
#include "record_grid.h"

namespace fs = std::filesystem;

namespace {

using logbook_ui::CChartVEL2;
using logbook::views::SheetTable;

SheetTable TableOf(const logbook::EventAll& e) {
  SheetTable t;
  t.columns = &e.sheet.recordSheet;
  t.titles = {u"Index", u"Date/Time"};
  for (size_t s = 0; s < e.sensors.size(); ++s)
    t.titles.push_back(u"Gas" + std::u16string(1, char16_t(u'A' + s)) + u"(ppm)\n(Real)");
  t.spans = {2};
  for (size_t s = 0; s < e.sensors.size(); ++s) t.spans.push_back(1);
  t.leading = 2;
  t.timeColumn = 1;
  return t;
}

fs::path ArtifactFolder() {
  const char* bin = std::getenv("VELMORA_BIN_DIR");
  fs::path p = bin ? fs::path(bin).parent_path() / "artifacts" : fs::temp_directory_path();
  fs::create_directories(p);
  return p;
}

TEST(LogbookGraph, SeriesGapsCategoriesAndSteps) {
  struct Case {
    size_t records;
    bool large;
    double stepSeconds;  // expected tick step
  } cases[] = {{5, false, 1.0}, {100, false, 99.0 / 8}, {1000, false, 999.0 / 8}, {1001, true, 125.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    logbook::EventAll e = logbook_test::SheetEvent(c.records);
    CChartVEL2 chart;
    chart.resize(800, 500);
    ASSERT_EQ(chart.ShowEvent(e, TableOf(e), {}), 3);
    EXPECT_EQ(chart.LargeData(), c.large);
    ASSERT_TRUE(chart.TickStep());
    EXPECT_NEAR(*chart.TickStep() * 86400.0, c.stepSeconds, 1e-6);
    // One point per record (the summary rows have no time); a missing value
    // is a gap, not a zero.
    for (int g = 0; g < 3; ++g) EXPECT_EQ(chart.graph(g)->dataCount(), static_cast<int>(c.records));
    auto data = chart.graph(1)->data();
    if (c.records > 3) EXPECT_TRUE(std::isnan((data->begin() + 3)->value));
    EXPECT_EQ(chart.graph(0)->name(), "GasA(ppm)(Real)");
    // Long events: no markers of the graphs' own; the marks are drawn apart.
    EXPECT_EQ(chart.graph(0)->scatterStyle().isNone(), c.large);
    chart.replot();
    QImage grab = chart.grab().toImage();
    EXPECT_FALSE(grab.isNull());
    if (c.large) {
      EXPECT_GT(chart.MarksDrawn(), 0);
      EXPECT_LT(chart.MarksDrawn(), 3 * 1001);
      grab.save(QString::fromStdString((ArtifactFolder() / "logbook_graph_1001.png").string()));
    }
  }
}

TEST(LogbookGraph, FilterBoundsAreInclusiveAndAReversedFilterDrawsNothing) {
  logbook::EventAll e = logbook_test::SheetEvent(10, 1);
  auto& range = e.sheet.gridFilter.ranges[0];
  const double second = 1.0 / 86400.0;
  range.from = logbook_test::Start() + 2 * second;
  range.to = logbook_test::Start() + 5 * second;
  CChartVEL2 chart;
  chart.ShowEvent(e, TableOf(e), {});
  EXPECT_EQ(chart.graph(0)->dataCount(), 4);  // records 2, 3, 4 and 5
  // From after to: no points, and still a valid axis range.
  range.from = logbook_test::Start() + 6 * second;
  range.to = logbook_test::Start() + 1 * second;
  chart.ShowEvent(e, TableOf(e), {});
  EXPECT_EQ(chart.graph(0)->dataCount(), 0);
  EXPECT_FALSE(chart.TickStep());
  EXPECT_GT(chart.xAxis->range().size(), 0);
  // From = to: a single instant, no tick step.
  range.from = range.to = logbook_test::Start() + 3 * second;
  chart.ShowEvent(e, TableOf(e), {});
  EXPECT_EQ(chart.graph(0)->dataCount(), 1);
  EXPECT_FALSE(chart.TickStep());
}

TEST(LogbookGraph, SplitPanesWheelGuardAndIsolation) {
  logbook::EventAll e = logbook_test::SheetEvent(200, 3);
  CChartVEL2 chart;
  chart.resize(800, 600);
  chart.SetSplit(true);
  chart.ShowEvent(e, TableOf(e), {});
  ASSERT_EQ(chart.Panes().size(), 3u);
  EXPECT_TRUE(chart.SplitAllowed());
  // Zooming out never goes past the event's time range.
  const QCPRange full = chart.xAxis->range();
  chart.WheelZoom(-5, QPointF(400, 300));
  EXPECT_NEAR(chart.xAxis->range().size(), full.size(), 1e-6);
  chart.WheelZoom(3, QPointF(400, 300));
  EXPECT_LT(chart.xAxis->range().size(), full.size());
  chart.WheelZoom(-20, QPointF(400, 300));
  EXPECT_LE(chart.xAxis->range().size(), full.size() + 1e-6);
  // Every pane follows the time axis.
  EXPECT_NEAR(chart.Panes()[2]->axis(QCPAxis::atBottom)->range().lower, chart.xAxis->range().lower, 1e-6);
  // A double click isolates a pane; the next one asks for a rebuild.
  chart.replot();
  int rebuilds = 0;
  QObject::connect(&chart, &CChartVEL2::rebuildRequested, [&] { ++rebuilds; });
  ASSERT_TRUE(chart.IsolatePaneAt(chart.Panes()[1]->rect().center()));
  EXPECT_FALSE(chart.graph(0)->visible());
  EXPECT_TRUE(chart.graph(1)->visible());
  EXPECT_FALSE(chart.IsolatePaneAt(chart.Panes()[1]->rect().center()));
  EXPECT_EQ(rebuilds, 1);
  // One sensor: no split.
  logbook::EventAll one = logbook_test::SheetEvent(20, 1);
  chart.ShowEvent(one, TableOf(one), {});
  EXPECT_FALSE(chart.SplitAllowed());
  EXPECT_FALSE(chart.Split());
  EXPECT_EQ(chart.Panes().size(), 1u);
}

TEST(LogbookGraph, ColoursWrapAtThirtyTwoAndOnlyKeysOneToThirtyTwoAreWritten) {
  const fs::path dir = fs::temp_directory_path() / ("logbook_graph_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path ini = dir / "config.ini";
  velmora::ini::writeString(ini, "Graph", "Color_2", "255");
  velmora::ini::writeString(ini, "Graph", "Note", "0");
  CChartVEL2 chart;
  chart.LoadSettings(ini);
  EXPECT_FALSE(chart.NoteFlag());
  EXPECT_EQ(chart.SeriesColor(1), 255u);
  EXPECT_EQ(chart.SeriesColor(32), chart.SeriesColor(0));  // series 33
  EXPECT_EQ(chart.SeriesColor(33), 255u);
  EXPECT_EQ(chart.SeriesColor(10), chart.SeriesColor(0));  // 11 repeats 1
  EXPECT_TRUE(chart.SetSlotColor(32, 0x123456));           // slot 33 is slot 1
  EXPECT_EQ(velmora::ini::getInt(ini, "Graph", "Color_1", 0), 0x123456);
  EXPECT_EQ(velmora::ini::getInt(ini, "Graph", "Color_33", -1), -1);
  // A PNG export lands whole under its name.
  logbook::EventAll e = logbook_test::SheetEvent(50, 2);
  chart.resize(640, 400);
  chart.ShowEvent(e, TableOf(e), {});
  const fs::path png = dir / "Graph_20240131081502.png";
  ASSERT_TRUE(chart.SavePngTo(QString::fromStdString(png.string())));
  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // A folder that cannot be written: false, nothing left behind.
  EXPECT_FALSE(chart.SavePngTo(QString::fromStdString((dir / "missing" / "g.png").string())));
  QImage picture = chart.RenderToBitmap(300, 200);
  EXPECT_EQ(picture.size(), QSize(300, 200));
  EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::white));
  fs::remove_all(dir);
}

TEST(LogbookGrid, ModelReadsTheSheetInPlaceAndFiltersEveryColumn) {
  logbook::EventAll big = logbook_test::SheetEvent(500, 3);
  logbook::EventAll small = logbook_test::SheetEvent(4, 3);
  logbook_ui::SheetTableModel model;
  model.SetSheet(TableOf(big));
  EXPECT_EQ(model.rowCount(), 503);
  EXPECT_EQ(model.columnCount(), 5);
  EXPECT_EQ(model.ColumnCaption(2), "(Real)");
  EXPECT_EQ(model.ColumnGroup(2), "GasA(ppm)");
  EXPECT_EQ(model.ColumnGroup(1), "");
  // A large event then a small one: no stale rows.
  model.SetSheet(TableOf(small));
  EXPECT_EQ(model.rowCount(), 7);
  EXPECT_EQ(model.data(model.index(6, 0)).toString(), "Average");
  // A number filter on one column and a text filter right of it: both apply.
  model.SetSheet(TableOf(big));
  logbook::views::FilterMap filters;
  logbook::EventFilter numbers;
  numbers.column = 2;
  numbers.kind = logbook::views::kFilterNumbers;
  numbers.fourth = 0;
  numbers.ranges.push_back({10.0, 19.0, {}, 0});  // values 10..19 of each 50
  logbook::EventFilter texts;
  texts.column = 3;
  texts.kind = logbook::views::kFilterNumbers;
  texts.fourth = 0;
  texts.selected = {u"v"};  // hides the gaps ("---")
  texts.ranges.push_back({});
  filters[2] = numbers;
  filters[3] = texts;
  model.SetFilters(filters);
  // 10 rows per 50 pass the numbers, the gaps (every 7th) among them fail
  // the text; the three summary rows always stay.
  int expected = 0;
  for (int r = 0; r < 500; ++r)
    if (r % 50 >= 10 && r % 50 <= 19 && r % 7 != 3) ++expected;
  EXPECT_EQ(model.rowCount(), expected + 3);
  // A text filter left of a number filter decides alone: every row whose
  // text matches stays, whatever the number column right of it holds.
  filters.erase(2);
  logbook::EventFilter right = numbers;
  right.column = 4;  // the third sensor: 200..249, nothing within 10..19
  filters[4] = right;
  model.SetFilters(filters);
  int textRows = 0;
  for (int r = 0; r < 500; ++r)
    if (r % 7 != 3) ++textRows;
  EXPECT_EQ(model.rowCount(), textRows + 3);
  // The row limit of column 0 cuts the rows shown.
  filters.clear();
  filters[0].column = 0;
  filters[0].second = 100;
  model.SetFilters(filters);
  EXPECT_EQ(model.rowCount(), 100);
  model.SetMessage("0 record.");
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 1);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "0 record.");
}

// A sensor's name and unit head its columns once, on the header's first
// line: the columns under it are widened until it fits, however short
// their own captions; a group that fits already changes nothing.
TEST(LogbookGrid, GroupCaptionsFitOverTheirColumns) {
  logbook::EventAll e = logbook_test::SheetEvent(4, 3);
  SheetTable t = TableOf(e);
  t.titles[2] = u"Carbon monoxide, long name(ppm)\n(Real)";
  t.titles[3] = u"GasB(ppm)\nMin";
  t.titles[4] = u"GasB(ppm)\nMax";
  t.spans = {2, 1, 2};
  logbook_ui::CMultiLineHeaderGridCtrl grid;
  grid.resize(900, 300);
  grid.Sheet()->SetSheet(t);
  grid.FitColumns();
  const QFontMetrics fm(grid.Header()->font());
  EXPECT_GE(grid.columnWidth(2), fm.horizontalAdvance("Carbon monoxide, long name(ppm)") + 12);
  EXPECT_GE(grid.columnWidth(3) + grid.columnWidth(4), fm.horizontalAdvance("GasB(ppm)") + 12);
  // The short group's columns keep their own widths, alike.
  EXPECT_EQ(grid.columnWidth(3), grid.columnWidth(4));
  EXPECT_LT(grid.columnWidth(3), grid.columnWidth(2));
  // What the header tells a reader about its first line.
  EXPECT_EQ(grid.Header()->property("velGroupRole").toInt(), logbook_ui::SheetTableModel::kGroupRole);
  EXPECT_EQ(grid.Sheet()->headerData(4, Qt::Horizontal, logbook_ui::SheetTableModel::kGroupRole).toString(),
            "GasB(ppm)");
  EXPECT_EQ(grid.Sheet()->headerData(1, Qt::Horizontal, logbook_ui::SheetTableModel::kGroupRole).toString(), "");
}

TEST(LogbookGrid, ClipboardKeysCopyAndNeverChangeTheData) {
  logbook::EventAll e = logbook_test::SheetEvent(5, 1);
  logbook_ui::CMultiLineHeaderGridCtrl grid;
  grid.Sheet()->SetSheet(TableOf(e));
  grid.selectionModel()->select(QItemSelection(grid.model()->index(0, 0), grid.model()->index(1, 2)),
                                QItemSelectionModel::Select);
  for (int key : {Qt::Key_C, Qt::Key_Minus, Qt::Key_X}) {
    QApplication::clipboard()->clear();
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
    QApplication::sendEvent(&grid, &press);
    EXPECT_EQ(QApplication::clipboard()->text(), "0\tt\tv\r\n1\tt\tv\r\n") << key;
  }
  QApplication::clipboard()->setText("x\ty\r\n");
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(&grid, &paste);
  EXPECT_EQ(e.sheet.recordSheet[0][0].text, u"0");
  QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  QApplication::sendEvent(&grid, &all);
  EXPECT_EQ(grid.selectionModel()->selectedIndexes().size(), 8 * 3);
  // "Clear Filter" on column 0 does nothing; on another column it clears.
  logbook::views::FilterMap filters;
  filters[2].column = 2;
  filters[2].fourth = 0;
  filters[2].ranges.push_back({1000.0, {}, {}, 0});
  grid.Sheet()->SetFilters(filters);
  EXPECT_EQ(grid.model()->rowCount(), 3);
  grid.SetCurrentHeaderColumn(0);
  grid.OnClearFilter();
  EXPECT_EQ(grid.model()->rowCount(), 3);
  grid.SetCurrentHeaderColumn(2);
  grid.OnClearFilter();
  EXPECT_EQ(grid.model()->rowCount(), 8);
}

TEST(LogbookDialogs, EventListSelectionTakesTheCheckedEventsOwnIndexes) {
  logbook::CModuleData current, fresh;
  for (int i = 0; i < 1005; ++i) {
    logbook::EventAll e;
    e.header.bytes[2] = 'H';
    e.header.setU32(54, 0x2C4A3A5Au + static_cast<uint32_t>(i) * 64);  // a minute apart
    e.header.setU32(58, 0x2C4A3A5Au + static_cast<uint32_t>(i) * 64 + 1);
    fresh.events.push_back(e);
  }
  QWidget host, main;
  logbook_ui::CEventListDlg dlg(current, fresh, &main, &host, "/nonexistent.ini", 0);
  QTreeWidget* list = dlg.List();
  ASSERT_EQ(list->topLevelItemCount(), 1005);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "001");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "11/01/05 03:41");
  EXPECT_EQ(list->topLevelItem(1004)->text(0), "1005");
  dlg.SetChecked(2, true);
  dlg.SetChecked(1000, true);
  dlg.SetChecked(1004, true);
  // Rows may be shown in any order: each still names its own event.
  list->sortItems(0, Qt::DescendingOrder);
  for (QPushButton* b : dlg.findChildren<QPushButton*>())
    if (b->property("velControlId").toInt() == logbook_ui::CEventListDlg::kSelectionOnly) b->click();
  EXPECT_EQ(logbook_ui::Module().selection, (std::vector<uint16_t>{2, 1000, 1004}));
  EXPECT_EQ(current.events.size(), 1005u);
}

TEST(LogbookDialogs, ExportOptionsShowAndReturnTheSixValues) {
  struct Case {
    const char* name;
    bool fumigation;
    bool accept;
    bool clickTab;
  } cases[] = {{"defaults, OK", false, true, false},
               {"changed then cancelled", false, false, true},
               {"fumigation keeps its hidden value", true, true, false},
               {"tab switched on", false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logbook_ui::CExportOption dlg(nullptr, c.fumigation, "/nonexistent.ini", 0);
    dlg.m_bExportTwaStel = true;
    dlg.m_bUseTab = false;
    QTimer::singleShot(0, [&] {
      for (QCheckBox* b : dlg.findChildren<QCheckBox*>()) {
        if (b->property("velControlId").toInt() == 1033) EXPECT_EQ(b->isVisibleTo(&dlg), !c.fumigation);
        if (c.clickTab && b->property("velControlId").toInt() == 1034) b->setChecked(true);
      }
      c.accept ? dlg.accept() : dlg.reject();
    });
    int rc = dlg.exec();
    EXPECT_EQ(rc == QDialog::Accepted, c.accept);
    EXPECT_TRUE(dlg.m_bExportTwaStel);
    EXPECT_EQ(dlg.m_bUseTab, c.accept && c.clickTab);
    EXPECT_TRUE(dlg.m_bPrintSummary && dlg.m_bPrintSheet && dlg.m_bPrintGraph && dlg.m_bPrintTwaStel);
  }
}

TEST(LogbookDialogs, TimeFilterStoresWhatItShowsEvenReversed) {
  logbook::EventFilter f;
  f.kind = 7;
  f.ranges.push_back({logbook_test::Start(), logbook_test::Start() + 1.0, {}, 0});
  logbook_ui::CTimeFilter dlg(&f, nullptr);
  EXPECT_EQ(dlg.From()->dateTime().toString("yyyy/MM/dd HH:mm:ss"), "2024/01/31 08:15:02");
  dlg.To()->setDateTime(dlg.From()->dateTime().addSecs(-60));
  dlg.accept();
  EXPECT_EQ(f.fourth, 0);
  EXPECT_GT(*f.ranges[0].from, *f.ranges[0].to);
}

}  // namespace
