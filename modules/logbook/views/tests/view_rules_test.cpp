/*
 * Checks the view rules on small sheets and events built in memory, comparing each result with
 * expected values written beside the input. The helpers at the top turn literal cells into rows,
 * rows into a column-wise sheet, and bounds into an active number filter; the filter, sorting and
 * table tests feed these to the rules. Most tests loop over a table of cases, while the list image
 * test changes one event step by step, so there the order of the lines matters. The report tests
 * write into documents and count texts or page breaks instead of looking at the layout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "logbook/views/view_rules.h"

namespace {

using namespace logbook::views;
using logbook::DatalogItem;
using logbook::EventFilter;
using DatalogRow = std::vector<DatalogItem>;

// Each cell is a text and an optional value. An empty value stands for a cell whose text has no
// number behind it, which the filter and sort tests treat apart from zero.
DatalogRow Row(std::initializer_list<std::pair<const char16_t*, std::optional<double>>> cells) {
  DatalogRow r;
  for (auto& [t, v] : cells) r.push_back({t, v, logbook::kNoBackColor, 0});
  return r;
}

// A sheet of the rows given, stored column by column as the event holds it.
struct Sheet {
  // The table points at this member, so a Sheet has to stay where it was built: a copy would still
  // point at the columns of the first one.
  logbook::SheetColumns columns;
  SheetTable table;
  // The first row sets the column count, so there must be at least one row and no row may be
  // shorter than the first. Cell r[c] ends up at columns[c][row].
  explicit Sheet(const std::vector<DatalogRow>& rows) {
    for (size_t c = 0; c < rows.front().size(); ++c) {
      columns.emplace_back();
      for (const auto& r : rows) columns.back().push_back(r[c]);
    }
    table.columns = &columns;
  }
};

// Builds a filter that is in force, as fourth is 0; the tests switch one off by setting it to 1.
// An empty bound leaves that side open, and both bounds count as inside.
EventFilter Numbers(int column, std::optional<double> from, std::optional<double> to) {
  EventFilter f;
  f.column = column;
  f.kind = kFilterNumbers;
  f.fourth = 0;
  f.ranges.push_back({from, to, {}, 0});
  return f;
}

// Revision K has the list from firmware 20000 on, so 19999 fails by one. E, F and H have it even
// at firmware 0, and A lacks it however high the number.
TEST(ViewRules, HasEventListByRevisionAndFirmware) {
  struct Case {
    uint8_t rev;
    uint32_t fw;
    bool expected;
  } cases[] = {{'E', 0, true}, {'F', 0, true}, {'H', 0, true}, {'K', 19999, false}, {'K', 20000, true},
               {'A', 99999, false}, {0, 0, false}};
  for (const Case& c : cases) EXPECT_EQ(HasEventList(c.rev, c.fw), c.expected) << c.rev << " " << c.fw;
}

// Each step keeps what the earlier ones set, so an expected image shows which condition outranks
// the others. The last step leaves listEntry[3] at 8 and still goes from image 3 back to 0,
// because listEntry[0] is looked at first.
TEST(ViewRules, EventListImageFirstMatchWins) {
  logbook::EventAll e;
  e.header.bytes[2] = 'A';
  EXPECT_EQ(EventListImage(e), 2);  // no records, whatever else
  e.header.setU32(59, 5);
  EXPECT_EQ(EventListImage(e), 1);
  e.downloaded = 1;
  EXPECT_EQ(EventListImage(e), 0);
  e.listEntry[3] = 8;
  EXPECT_EQ(EventListImage(e), 3);
  e.listEntry[0] = 0x02;
  EXPECT_EQ(EventListImage(e), 0);
  // The text counts from one and is padded to three digits, but not cut to them: index 999 gives
  // four.
  EXPECT_EQ(EventNumberText(0), u"001");
  EXPECT_EQ(EventNumberText(999), u"1000");
}

TEST(ViewRules, RowFilterTestsColumnsFromTheLeftAndATextFilterDecidesAlone) {
  // Index, date, text column 2, number columns 3 and 5.
  DatalogRow row = Row({{u"1", 1}, {u"d", 45000.5}, {u"Normal", {}}, {u"7.5", 7.5}, {u"x", {}}, {u"---", {}}});
  struct Case {
    const char* name;
    FilterMap filters;
    bool hidden;
  };
  // This filter also carries the numbers kind and a range without bounds. The case with the other
  // text must still hide the row, so the selected texts decide, not the kind.
  EventFilter text;
  text.column = 2;
  text.fourth = 0;
  text.kind = kFilterNumbers;
  text.selected = {u"Normal"};
  text.ranges.push_back({});
  EventFilter otherText = text;
  otherText.selected = {u"Warning"};
  // The range 100 to 200 would hide the 7.5 in column 3 if the filter were in force, so a row that
  // stays visible proves it was skipped.
  EventFilter inactive = Numbers(3, 100, 200);
  inactive.fourth = 1;
  EventFilter wrongKey = Numbers(4, 100, 200);  // stored under 3: not its column
  // Near 45000 a double moves in steps of about 7e-12, so the 1e-11 used in the date cases is
  // about one rounding step, less than a microsecond of a day. A whole second is 1/86400, about
  // 1.2e-5, and must count as a difference.
  std::vector<Case> cases = {
      {"no filters", {}, false},
      {"matching text", {{2, text}}, false},
      {"other text", {{2, otherText}}, true},
      // The text decision ends the test: later columns are not looked at.
      {"text passes, number on 3 fails", {{2, text}, {3, Numbers(3, 10, 20)}}, false},
      {"text passes, number on 5 fails", {{2, text}, {5, Numbers(5, 0, 1)}}, false},
      {"text fails, number passes", {{2, otherText}, {3, Numbers(3, 7.5, 7.5)}}, true},
      {"text and number pass", {{2, text}, {3, Numbers(3, 7.5, 7.5)}}, false},
      // A column left of the text filter is tested before it.
      {"number on 1 fails before the text", {{1, Numbers(1, 50000, {})}, {2, text}}, true},
      {"number on 1 passes, then the text", {{1, Numbers(1, 45000, {})}, {2, otherText}}, true},
      // An inactive text filter does not decide: the number after it does.
      {"inactive text, number fails", {{2, [&] { auto f = text; f.fourth = 1; return f; }()}, {3, Numbers(3, 10, 20)}},
       true},
      {"lower bound only", {{3, Numbers(3, 8, {})}}, true},
      {"upper bound only", {{3, Numbers(3, {}, 7.5)}}, false},
      {"inactive", {{3, inactive}}, false},
      {"entry of another column", {{3, wrongKey}}, false},
      {"no value is not filtered", {{5, Numbers(5, 0, 1)}}, false},
      {"date bounds inclusive", {{1, [] { auto f = Numbers(1, 45000.5, 45000.5); f.kind = kFilterDates; return f; }()}}, false},
      // A bound typed as 12:00:00 and a record stamped 12:00:00 reach the
      // second by different sums; one second off is outside.
      {"date bound a rounding above",
       {{1, [] { auto f = Numbers(1, 45000.5 + 1e-11, {}); f.kind = kFilterDates; return f; }()}}, false},
      {"date bound a rounding below",
       {{1, [] { auto f = Numbers(1, {}, 45000.5 - 1e-11); f.kind = kFilterDates; return f; }()}}, false},
      {"date bound a second above",
       {{1, [] { auto f = Numbers(1, 45000.5 + 1.0 / 86400, {}); f.kind = kFilterDates; return f; }()}}, true},
  };
  Sheet sheet({row});
  for (const Case& c : cases) EXPECT_EQ(RowFilteredOut(sheet.table, 0, c.filters), c.hidden) << c.name;
}

TEST(ViewRules, VisibleRowsKeepTheLastThreeAndStopAtTheLimit) {
  std::vector<DatalogRow> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(Row({{u"i", double(i)}, {u"v", double(i * 10)}}));
  Sheet sheet(rows);
  FilterMap filters = {{1, Numbers(1, 1000, {})}};  // hides every row
  // The values reach only 90, so the bound of 1000 hides all ten rows, yet the last three come
  // back.
  EXPECT_EQ(VisibleRows(sheet.table, 10, filters), (std::vector<uint32_t>{7, 8, 9}));
  // The limit is applied before the last three are chosen: of rows 0 to 3, the kept ones are 1 to
  // 3, not 7 to 9.
  EXPECT_EQ(VisibleRows(sheet.table, 4, filters), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(VisibleRows(sheet.table, 10, {}).size(), 10u);
  EXPECT_EQ(VisibleRows(sheet.table, 2, {}), (std::vector<uint32_t>{0, 1}));
  // A table without columns has no rows to offer and must not be dereferenced.
  EXPECT_TRUE(VisibleRows(SheetTable{}, 10, {}).empty());
}

TEST(ViewRules, HeaderImageIndex) {
  FilterMap f = {{2, Numbers(2, 1, 2)}, {3, Numbers(3, 1, 2)}};
  // Column 3 keeps its entry but the filter is switched off, which must look different from both
  // an active filter and no entry.
  f[3].fourth = 1;
  EXPECT_EQ(HeaderImageIndex(f, 0, SortState::Ascending, true), -1);
  EXPECT_EQ(HeaderImageIndex(f, 1, SortState::None, true), -1);  // no entry
  EXPECT_EQ(HeaderImageIndex(f, 2, SortState::None, true), 3);
  EXPECT_EQ(HeaderImageIndex(f, 2, SortState::Descending, true), 5);
  // With the last argument false the sort direction is left out, so the image falls back from 5 to
  // the 3 of an unsorted column with an active filter.
  EXPECT_EQ(HeaderImageIndex(f, 2, SortState::Descending, false), 3);
  EXPECT_EQ(HeaderImageIndex(f, 3, SortState::Ascending, true), 1);
}

// Column 1 reads 20, no number, 5 from its text, 20 and -7, then the three summary rows. Ascending
// puts the cell without a number after the numbers and descending puts it before them. Rows 0 and
// 3 both hold 20 and stay in that order either way, so descending is not simply ascending
// reversed.
TEST(ViewRules, SortRowsByValueThenTextKeepingTheSummaryLast) {
  // Values, a value only in its text, a cell with no number, then peak,
  // valley and average.
  Sheet s({Row({{u"1", 1}, {u"20", 20}}), Row({{u"2", 2}, {u"---", {}}}), Row({{u"3", 3}, {u"5", {}}}),
           Row({{u"4", 4}, {u"20", 20}}), Row({{u"5", 5}, {u"-7", -7}}), Row({{u"P", {}}, {u"20", 20}}),
           Row({{u"V", {}}, {u"-7", -7}}), Row({{u"A", {}}, {u"9", 9}})});
  struct Case {
    SortState sort;
    std::vector<uint32_t> shown, expected;
  } cases[] = {
      {SortState::Ascending, {0, 1, 2, 3, 4, 5, 6, 7}, {4, 2, 0, 3, 1, 5, 6, 7}},  // equal values keep their order
      {SortState::Descending, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 3, 2, 4, 5, 6, 7}},
      {SortState::None, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {SortState::Ascending, {1, 3, 4, 5, 6, 7}, {4, 3, 1, 5, 6, 7}},  // filtered rows stay out
  };
  for (const Case& c : cases) {
    // SortRows reorders the list in place, so each case works on a copy.
    std::vector<uint32_t> rows = c.shown;
    SortRows(s.table, rows, 1, c.sort);
    EXPECT_EQ(rows, c.expected) << static_cast<int>(c.sort);
  }
  std::vector<uint32_t> rows = {2, 1, 0};
  SortRows(s.table, rows, 9, SortState::Ascending);  // no such column
  EXPECT_EQ(rows, (std::vector<uint32_t>{2, 1, 0}));
}

TEST(ViewRules, GraphStepsColoursAndNames) {
  // The third argument chooses the division: 5 gives 4 / 4 and 100 gives 8 / 8, while 1 gives no
  // step at all.
  EXPECT_DOUBLE_EQ(*GraphTickStep(0, 4, 5), 1.0);   // a quarter of the range
  EXPECT_DOUBLE_EQ(*GraphTickStep(0, 8, 100), 1.0);  // an eighth
  EXPECT_FALSE(GraphTickStep(5, 5, 100));            // from = to
  EXPECT_FALSE(GraphTickStep(6, 5, 100));            // reversed filter
  EXPECT_FALSE(GraphTickStep(0, 5, 1));
  EXPECT_EQ(ColorSlot(32), 0u);  // series 33 takes the first colour
  EXPECT_EQ(ColorSlot(31), 31u);
  EXPECT_EQ(DefaultSeriesColor(0), 0x000079u);
  // Default colours repeat after ten, so 31 matches 1, while the slots wrap only after 32.
  EXPECT_EQ(DefaultSeriesColor(10), DefaultSeriesColor(0));
  EXPECT_EQ(DefaultSeriesColor(31), DefaultSeriesColor(1));
  // timegm reads the fields as UTC. Setting the zone to UTC makes local time agree with them, so
  // the expected names hold on a machine in any zone; tzset makes the C library take up the
  // change.
  setenv("TZ", "UTC", 1);
  tzset();
  std::tm t{};
  // Years count from 1900 and months from 0, so 124 and 0 mean January 2024.
  t.tm_year = 124;
  t.tm_mon = 0;
  t.tm_mday = 31;
  t.tm_hour = 8;
  t.tm_min = 15;
  t.tm_sec = 2;
  std::time_t when = timegm(&t);
  EXPECT_EQ(GraphPictureName(when), "Graph_20240131081502.png");
  EXPECT_EQ(DefaultExportName(when), "VEL_EXPORT_20240131");
}

TEST(ViewRules, TableToReportSplitsIntoBlocksOfWholeGroups) {
  DatalogRow row = Row({{u"1", {}}, {u"d", {}}, {u"1", {}}, {u"2", {}}, {u"3", {}}, {u"4", {}}});
  row[3].backColor = 0x0000FF;
  Sheet sheet({row});
  sheet.table.titles = {u"Index", u"Date", u"CO(ppm)\nMin", u"CO(ppm)\nMax", u"H2S(ppm)\nMin", u"H2S(ppm)\nMax"};
  sheet.table.spans = {2, 2, 2};
  EventTable t = TableFromSheet(sheet.table);
  EXPECT_EQ(t.spans, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(t.Columns(), 6u);
  EXPECT_EQ(t.Rows(), 2u);
  modkit::ReportDocument wide;
  modkit::ReportTextFormat body;
  WriteTableToReport(t, wide, body);
  std::string one = wide.ToRtf();
  modkit::ReportDocument narrow;
  // Only 3000 units remain between the margins, too few for all six columns, which forces a second
  // block.
  narrow.pageWidth = narrow.margins.left + narrow.margins.right + 3000;
  WriteTableToReport(t, narrow, body);
  std::string two = narrow.ToRtf();
  // Three lines a block; the narrow page repeats the leading columns.
  auto count = [](const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(one, "Index"), 1u);
  EXPECT_EQ(count(two, "Index"), 2u);
  // Each group's caption stands over both of its columns, in one block.
  EXPECT_EQ(count(two, "CO(ppm)"), 2u);
  EXPECT_EQ(count(two, "H2S(ppm)"), 2u);
  EXPECT_EQ(count(one, "H2S(ppm)"), 2u);
  // A table of no columns writes nothing.
  modkit::ReportDocument empty;
  WriteTableToReport(EventTable{}, empty, body);
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace

namespace {

// Adding the bool of each test counts one for every block that is a page break.
size_t Breaks(const modkit::ReportDocument& doc) {
  size_t n = 0;
  for (const auto& b : doc.Blocks()) n += std::holds_alternative<modkit::ReportPageBreak>(b);
  return n;
}

// Two events with four sections each make eight sections, and the first needs no break, hence 7.
// With graphs alone the first graph shares the page of the titles and only the second breaks. The
// result is 2 in every case, even with all options off.
TEST(ViewRules, PrintReportSectionsEachGraphItsOwnEvent) {
  logbook::EventAll a, b;
  a.SetNameText(u"first");
  b.SetNameText(u"second");
  std::vector<logbook::EventAll*> events = {&a, &b};
  std::vector<std::u16string> graphed;
  std::vector<int> heights;
  PrintSources sources;
  sources.summary = [](logbook::EventAll&, std::vector<int>& w) {
    w = {1000};
    return std::u16string(u"Summary\r\n");
  };
  // Noting the name and height at each call shows whether a graph was asked for with its own event
  // and how much room it was offered.
  sources.graph = [&](logbook::EventAll& e, int, int h) {
    graphed.push_back(e.NameText());
    heights.push_back(h);
    modkit::ReportPicture p;
    p.png = "png";
    return p;
  };
  struct Case {
    PrintOptions options;
    size_t breaks;
  } cases[] = {
      {{true, true, true, true}, 7},      // every section but the first on its own page
      {{false, false, true, false}, 1},   // graphs only: the second event's graph
      {{false, false, false, false}, 0},  // titles and headings only
  };
  for (const Case& c : cases) {
    modkit::ReportDocument doc;
    // The sources are shared by all cases and keep adding to these lists, so they are emptied
    // before each run.
    graphed.clear();
    heights.clear();
    EXPECT_EQ(AssemblePrintReport(doc, events, c.options, {}, {}, sources), 2);
    EXPECT_EQ(Breaks(doc), c.breaks);
    if (c.options.graph) {
      EXPECT_EQ(graphed, (std::vector<std::u16string>{u"first", u"second"}));
      ASSERT_EQ(heights.size(), 2u);
      EXPECT_GE(heights[0], 1440);
    }
  }
  // A page left shorter than an inch: the graph starts a page of its own.
  modkit::ReportDocument tiny;
  tiny.pageHeight = tiny.margins.top + tiny.margins.bottom + 1800;
  heights.clear();
  // The page body is 1800 high. What the titles leave is under 1440, so the graph moves on and is
  // offered the full body less 120, which is 1680.
  AssemblePrintReport(tiny, {&a}, {false, false, true, false}, {}, {}, sources);
  EXPECT_EQ(Breaks(tiny), 1u);
  ASSERT_EQ(heights.size(), 1u);
  EXPECT_EQ(heights[0], 1800 - 120);
}

}  // namespace
