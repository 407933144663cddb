// The event sheet: record cells, peak/valley/average, filters, the TWA/STEL
// sheet against an independent reference, and events whose counts lie.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "corehelp/input_module_data.h"
#include "logbook/event_time.h"
#include "logbook/lang_texts.h"
#include "logbook/number_text.h"
#include "logbook/sheet_text.h"
#include "logbook/value_decode.h"
#include "modkit/sensor_tables.h"
#include "sheet_fixtures.h"
#include "test_support.h"

namespace logbook {
namespace {

using fixtures::FEvent;

// Language texts are process-wide and some tests change them, so each test starts by clearing and
// reloading them. Without that, a heading set by one test would show up in the next.
class Sheet : public ::testing::Test {
protected:
  void SetUp() override {
    // The path does not exist, so the built-in English texts are what every expected string below
    // is written against.
    ClearLangTexts();
    LoadLangTexts("/nonexistent/lang.ini", 0);
  }
  // at() throws on a missing column, which fails the test instead of reading past the end. Column
  // 0 is the row number, column 1 the time and the sensors follow from 2; site-ID mode puts one
  // more column before the time.
  static const SheetColumn& Column(const EventAll& e, size_t c) { return e.sheet.recordSheet.at(c); }
};

// Replaces the whole list, so fewer raws than records times sensors leaves the last slots missing.
// Slots run record by record: with two sensors, row r of the second one is slot 2 * r + 1.
void SetRaw(EventAll& e, std::initializer_list<uint64_t> raws) { e.records.assign(raws); }

TEST_F(Sheet, PeakValleyAverageLeaveInvalidCellsOut) {
  EventAll e = FEvent(1, 3, 60);
  // 0xFFFF is an invalid code for a 2-byte sensor. The others read 5.0 and 7.0, so the average is
  // 12 / 2 = 6.0; counting the invalid row would give 4.0.
  SetRaw(e, {50, 0xFFFF, 70});
  e.BuildSheet();
  ASSERT_EQ(e.sheet.recordSheet.size(), 3u);  // index, time, one sensor
  const auto& col = Column(e, 2);
  // Three body rows, then the peak, valley and average in rows 3, 4 and 5.
  ASSERT_EQ(col.size(), 6u);
  EXPECT_EQ(col[0].text, u"5.0");
  EXPECT_EQ(col[1].text, u"---");
  EXPECT_EQ(col[1].alarmCode, kAlarmInvalid);
  EXPECT_FALSE(col[1].value);
  EXPECT_EQ(col[3].text, u"7.0");
  EXPECT_EQ(col[4].text, u"5.0");
  EXPECT_EQ(col[5].text, u"6.0");
  EXPECT_DOUBLE_EQ(*col[5].value, 6.0);
  EXPECT_EQ(Column(e, 0)[3].text, u"Peak");
  EXPECT_EQ(Column(e, 0)[0].text, u"001");
  EXPECT_EQ(e.sheet.valueFilters[0].hasInvalid, 1);
  EXPECT_EQ(e.sheet.valueFilters[0].from, 5.0);
  EXPECT_EQ(e.sheet.valueFilters[0].to, 7.0);
  EXPECT_EQ(e.sheet.peakTexts.at(0), (std::vector<std::u16string>{u"7.0", u"7.0"}));
  EXPECT_EQ(e.sheet.averageTexts.at(0).back(), u"6.0");

  // A second build changes nothing.
  const auto before = e.sheet.recordSheet;
  // BuildSheet has to start afresh from the event's data, since rows appended to the first result
  // would double the sheet.
  e.BuildSheet();
  EXPECT_EQ(e.sheet.recordSheet, before);
}

TEST_F(Sheet, AllInvalidColumnAndMissingSlots) {
  EventAll e = FEvent(2, 3, 60);
  // The second sensor's slots are all invalid; the last record's second slot
  // is missing altogether.
  SetRaw(e, {10, 0xFFF0, 20, 0xFFFF, 30});
  e.BuildSheet();
  const auto& bad = Column(e, 3);
  // Row 2 needs slot 2 * 2 + 1 = 5, but only slots 0 to 4 exist. A missing slot must read just
  // like an invalid one, not as a zero.
  for (size_t r = 0; r < 3; ++r) {
    EXPECT_EQ(bad[r].text, u"---") << r;
    EXPECT_EQ(bad[r].alarmCode, kAlarmInvalid) << r;
  }
  // With no valid value there is nothing to take a peak or average from, so the summary rows say
  // "N/A", while a body cell keeps "---".
  EXPECT_EQ(bad[3].text, u"N/A");
  EXPECT_FALSE(bad[5].value);
  EXPECT_EQ(Column(e, 2)[5].text, u"2.0");
}

TEST_F(Sheet, RowTimesFromPeriodOrIntervals) {
  const double start = *EventTimeToOleDate(fixtures::kStart);
  // Without intervals each row lies one 60-second period after the one before. With intervals they
  // add up: 10, 20, 30 puts the rows at 10, 30 and 60 seconds. In both cases the first row is
  // already one step past the start.
  struct Case {
    std::vector<uint16_t> intervals;
    std::vector<int> seconds;
    std::vector<std::u16string> texts;
  };
  const Case cases[] = {
      {{}, {60, 120, 180}, {u"3/5/2024 10:01:00 AM", u"3/5/2024 10:02:00 AM", u"3/5/2024 10:03:00 AM"}},
      {{10, 20, 30}, {10, 30, 60}, {u"3/5/2024 10:00:10 AM", u"3/5/2024 10:00:30 AM", u"3/5/2024 10:01:00 AM"}},
  };
  for (const Case& c : cases) {
    EventAll e = FEvent(1, 3, 60);
    e.timeList = c.intervals;
    e.BuildSheet();
    for (size_t r = 0; r < 3; ++r) {
      // OLE dates count days, hence the division by 86400. The tolerance of 1e-9 days is under a
      // tenth of a millisecond.
      EXPECT_NEAR(*Column(e, 1)[r].value, start + c.seconds[r] / 86400.0, 1e-9);
      EXPECT_EQ(Column(e, 1)[r].text, c.texts[r]);
    }
    EXPECT_EQ(e.sheet.gridFilter.kind, 7);
    ASSERT_EQ(e.sheet.gridFilter.ranges.size(), 1u);
    EXPECT_EQ(e.sheet.gridFilter.ranges[0].from, e.sheet.firstRowTime);
    EXPECT_EQ(e.sheet.gridFilter.ranges[0].to, e.sheet.lastRowTime);
  }
  // The instrument's own pictures.
  InputModuleData instrument{};
  const std::u16string date = u"yyyy-MM-dd", clock = u"HH:mm:ss";
  // std::copy writes no terminator, so the zeros from the braces above have to end each picture.
  std::copy(date.begin(), date.end(), instrument.dateFormat);
  std::copy(clock.begin(), clock.end(), instrument.timeFormat);
  SensorContext ctx;
  ctx.instrument = &instrument;
  // Two periods of 14 hours put the second row 28 hours after 10:00 on March 5, so the date has to
  // roll over along with the clock.
  EventAll e = FEvent(1, 2, 3600 * 14);
  e.BuildSheet(ctx);
  EXPECT_EQ(Column(e, 1)[1].text, u"2024-03-06 14:00:00");
  // An invalid start time leaves every time cell "N/A".
  EventAll bad = FEvent(1, 2, 60);
  bad.header.bytes[51] = 13;
  bad.BuildSheet();
  EXPECT_EQ(Column(bad, 1)[0].text, u"N/A");
  EXPECT_FALSE(Column(bad, 1)[0].value);
  EXPECT_EQ(bad.sheet.firstRowTimeInvalid, 1);
}

TEST_F(Sheet, RowsAreBoundedByWhatTheEventHolds) {
  EventAll e = FEvent(1, 3, 60);
  // The header now claims a billion records while three are held. The rows follow what is held, so
  // the column has 3 + 3 cells, and the interval list is filled for three rows only.
  e.header.setU32(68, 1000000000);
  e.BuildSheet();
  EXPECT_EQ(Column(e, 0).size(), 6u);
  EXPECT_EQ(e.timeList.size(), 3u);

  // Site-ID mode with fewer snapshots than records: "N/A", no exception.
  EventAll site = FEvent(1, 3, 60);
  // Site-ID mode adds the site column at 1 and moves the time to 2. Both are read from the
  // record's snapshot, so rows 1 and 2, which have none, cannot show either.
  site.header.bytes[25] = 4;
  RecordInfoSnapshot snap;
  std::copy_n("NORTH", 5, snap.bytes.begin());
  // In a snapshot the site ID begins at byte 0 and the time at byte 9.
  std::copy(fixtures::kStart.begin(), fixtures::kStart.end(), snap.bytes.begin() + 9);
  site.snapshots.push_back(snap);
  site.BuildSheet();
  EXPECT_EQ(Column(site, 1)[0].text, u"NORTH");
  EXPECT_EQ(Column(site, 1)[1].text, u"N/A");
  EXPECT_EQ(Column(site, 2)[1].text, u"N/A");
  EXPECT_TRUE(site.sheet.twaStelSheet.empty());

  // More than 16 sensors each get their texts.
  EventAll many = FEvent(20, 2, 60);
  many.BuildSheet();
  ASSERT_EQ(many.sheet.peakTexts.size(), 20u);
  EXPECT_EQ(many.sheet.peakTexts[19].back(), u"10.0");
}

// Fifteen records of 60 seconds cover the 900 seconds, so the first STEL is in row 14. The invalid
// row 20 empties the window, and rows 21 to 35 are needed to fill it again.
TEST_F(Sheet, StelNeedsFifteenMinutesAndRestartsAfterAnInvalidRecord) {
  EventAll e = FEvent(1, 40, 60);
  e.records[20] = 0xFFF5;
  e.BuildSheet();
  ASSERT_EQ(e.sheet.twaStelSheet.size(), 4u);
  const auto& stel = e.sheet.twaStelSheet[3];
  for (size_t r = 0; r < 40; ++r) {
    const bool shown = (r >= 14 && r < 20) || r >= 35;
    EXPECT_EQ(stel[r].value.has_value(), shown) << r;
    if (shown) EXPECT_EQ(stel[r].text, u"10.0") << r;
    else EXPECT_EQ(stel[r].text, u"---") << r;
  }
  // The time column of this sheet carries only the text; code that needs the time as a number must
  // take it from the record sheet.
  EXPECT_EQ(e.sheet.twaStelSheet[1][0].text, Column(e, 1)[0].text);
  EXPECT_FALSE(e.sheet.twaStelSheet[1][0].value);
  ASSERT_EQ(e.sheet.twaStelFilters.size(), 2u);
  EXPECT_EQ(e.sheet.twaStelFilters[1].hasInvalid, 1);
  // Filter 1 belongs to the STEL column: the TWA of this event stays below 1, so a top of 10.0 can
  // only come from the STEL.
  EXPECT_EQ(e.sheet.twaStelFilters[1].to, 10.0);
}

TEST_F(Sheet, TwaStopsAfterTwentyMinutesOfCode255) {
  // The two counts lie on either side of the limit: 19 invalid minutes still give a TWA, the 20th
  // ends it for the rest of the event.
  for (int invalid : {19, 20}) {
    EventAll e = FEvent(1, invalid + 5, 60);
    for (int r = 0; r < invalid; ++r) e.records[r] = 0xFFFF;
    e.BuildSheet();
    const auto& twa = e.sheet.twaStelSheet[2];
    const DatalogItem& last = twa.back();
    if (invalid == 19) {
      // Only the five valid minutes add to the dose, which is spread over 8 hours: 5 * 10.0 * 60 /
      // 28800 is about 0.104, shown as 0.1.
      EXPECT_NEAR(*last.value, 5 * 10.0 * 60 / 28800.0, 1e-12);
      EXPECT_EQ(last.text, u"0.1");
    } else {
      EXPECT_EQ(last.text, u"---");
      EXPECT_FALSE(last.value);
    }
  }
  // A record of another invalid code does not count toward the limit.
  EventAll e = FEvent(1, 25, 60);
  // 0xFFF0 is code 240. It is just as invalid for the cell, but twenty minutes of it leave the TWA
  // running.
  for (int r = 0; r < 20; ++r) e.records[r] = 0xFFF0;
  e.BuildSheet();
  EXPECT_TRUE(e.sheet.twaStelSheet[2].back().value);
}

// The STEL of every row against a plain reading of the rule: the mean of the
// values over exactly the last 900 seconds, once they are covered, since the
// last invalid record.
TEST_F(Sheet, StelMatchesAReferenceOverIrregularIntervals) {
  const uint32_t n = 400;
  EventAll e = FEvent(1, n, 60);
  std::ostringstream arg;
  uint32_t seed = 12345;
  // The seed is fixed, so each run sees the same data. The comma first advances the seed, wrapping
  // at 32 bits, and then returns its middle bits, because the low bits of such a generator repeat
  // quickly.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  e.timeList.clear();
  for (uint32_t r = 0; r < n; ++r) {
    // Intervals run from 0 to 149 seconds, so records of zero length occur and the 900 seconds
    // seldom end on a record's edge. Raws stay below 1000, which leaves the invalid code to row
    // 200 alone.
    uint16_t t = static_cast<uint16_t>(next() % 150);
    uint64_t raw = next() % 1000;
    if (r == 200) raw = 0xFFF2;
    e.timeList.push_back(t);
    e.records[r] = raw;
    arg << t << ' ' << raw << ' ';
  }
  e.BuildSheet();
  // The reference walks back from the newest record and takes only as much of the oldest as is
  // still needed. If 850 seconds are covered and the next record lasts 120, it counts for 50. A
  // dash means the window is not yet full.
  const auto reference = velmora::testsupport::python(R"(
import sys
v = sys.argv[1].split()
pairs = [(int(v[i]), int(v[i + 1])) for i in range(0, len(v), 2)]
window = []
for t, raw in pairs:
    if raw >= 0xFFF0:
        window = []
        print('-')
        continue
    window.append((t, raw / 10.0))
    need, total = 900.0, 0.0
    for dt, x in reversed(window):
        take = min(dt, need)
        total += take * x
        need -= take
        if need <= 0:
            break
    print('%.12f' % (total / 900.0) if need <= 0 else '-')
)",
                                                      {arg.str()});
  ASSERT_EQ(reference.exitCode, 0);
  std::istringstream lines(reference.out);
  const auto& stel = e.sheet.twaStelSheet.at(3);
  std::string line;
  size_t shown = 0;
  for (uint32_t r = 0; r < n && std::getline(lines, line); ++r) {
    if (line == "-") {
      EXPECT_FALSE(stel[r].value) << r;
      continue;
    }
    ASSERT_TRUE(stel[r].value) << r;
    EXPECT_NEAR(*stel[r].value, std::stod(line), 1e-9) << r;
    ++shown;
  }
  // Guards against an empty pass: short output ends the loop early and dashes on both sides agree,
  // so without this count neither would be noticed.
  EXPECT_GT(shown, 300u);
}

TEST_F(Sheet, SeventyThousandRecordsFillEveryTwaStelRow) {
  EventAll e = FEvent(1, 70000, 60);
  e.BuildSheet();
  ASSERT_EQ(e.timeList.size(), 70000u);
  const auto& twa = e.sheet.twaStelSheet.at(2);
  const auto& stel = e.sheet.twaStelSheet.at(3);
  ASSERT_EQ(twa.size(), 70000u);
  // 65535 and 65536 are the rows where a 16-bit row counter would wrap, leaving the later cells
  // without values.
  for (uint32_t r : {65535u, 65536u, 69999u}) {
    EXPECT_TRUE(twa[r].value) << r;
    EXPECT_TRUE(stel[r].value) << r;
  }
  EXPECT_EQ(e.sheet.twaStelSheet[0].back().text, u"70000");
}

// A large event makes its measurement columns on several threads: each of
// its cells reads as in the same rows of an event small enough to be made on
// one, and its peak and valley rows are those of all its rows.
TEST_F(Sheet, ColumnsMadeOnThreadsReadAsMadeOnOne) {
  auto make = [](uint32_t rows) {
    EventAll e = FEvent(3, rows, 60);
    // i counts slots, not rows, and the formula ignores the event's size, so the first 60000 rows
    // of both events hold the same raws. Each 997th slot is invalid, which spreads invalid cells
    // over all three sensors.
    for (size_t i = 0; i < e.records.size(); ++i) e.records[i] = i % 997 == 5 ? 0xFFFF : (i * 37) % 1200;
    e.BuildSheet();
    return e;
  };
  // The sizes must stay on either side of the row count at which BuildSheet turns to threads. If
  // both fell on one side, the test would pass without comparing the two ways.
  constexpr uint32_t kOneThread = 60000, kThreads = 70000;
  const EventAll small = make(kOneThread), large = make(kThreads);
  const SheetColumns& a = small.sheet.recordSheet;
  const SheetColumns& b = large.sheet.recordSheet;
  ASSERT_EQ(a.size(), b.size());
  for (size_t c = 0; c < a.size(); ++c) {
    double peak = -1e300, valley = 1e300;
    for (uint32_t r = 0; r < kThreads; ++r) {
      if (r < kOneThread) ASSERT_EQ(b[c][r], a[c][r]) << c << " " << r;
      if (const auto v = b[c].Value(r); v && c >= 2) peak = std::max(peak, *v), valley = std::min(valley, *v);
    }
    if (c < 2) continue;  // the row number and time columns
    // Exact equality is right here, since a peak or valley is picked from the cells and not
    // computed. The invalid cells have no value and were left out above.
    EXPECT_EQ(b[c][kThreads].value, peak) << c;
    EXPECT_EQ(b[c][kThreads + 1].value, valley) << c;
  }
}

TEST_F(Sheet, NoTwaStelSheetInTubeModeOrWithOnlyOneAlarm) {
  EventAll tube = FEvent(1, 3, 60);
  tube.header.bytes[27] = 2;
  tube.BuildSheet();
  EXPECT_TRUE(tube.sheet.twaStelSheet.empty());
  EventAll stelOnly = FEvent(1, 3, 60);
  // Byte 20 is the alarm mask. 0x60 would switch on both STEL and TWA; with just one of the two
  // bits no sheet is made.
  stelOnly.sensors[0].record[20] = 0x20;
  stelOnly.BuildSheet();
  EXPECT_TRUE(stelOnly.sheet.twaStelSheet.empty());
}

TEST_F(Sheet, WorkerDownColumnAndItsFilterTexts) {
  modkit::SensorTable::Builder b;
  ASSERT_TRUE(b.AddXml(R"(<content><Sensor ID="30" SubID="0" Category="7"><Name2>Man Down</Name2></Sensor></content>)"));
  const modkit::SensorTable table = std::move(b).Build();
  SensorContext ctx;
  ctx.sensorTable = &table;
  struct Case {
    std::vector<uint64_t> raws;
    std::vector<std::u16string> texts;
  };
  // Raw 20 reads as 2.0, so the filter lists the states from 0 up to 2, including one that no row
  // has. 60000 reads as 6000.0, and the list must stop after the known states instead of growing
  // with the value.
  const Case cases[] = {
      {{0, 20}, {u"Normal", u"Warning", u"ManDown"}},
      // A damaged value far beyond the states: the four states and "N/A" once.
      {{0, 60000}, {u"Normal", u"Warning", u"ManDown", u"SuperAlarm", u"N/A"}},
  };
  for (const Case& c : cases) {
    EventAll e = FEvent(1, 2, 60);
    e.sensors[0].record[13] = 0x30;
    // The table tells that sensor 30 is a worker-down sensor, so the sensors have to be prepared
    // again once the ID byte is set.
    e.PrepareSensors(ctx);
    e.records = c.raws;
    e.BuildSheet(ctx);
    EXPECT_EQ(Column(e, 2)[0].text, u"Normal");
    EXPECT_EQ(e.sheet.valueFilters[0].values, c.texts);
    EXPECT_EQ(e.sheet.peakTexts[0][0], u"N/A");
  }
}

TEST_F(Sheet, RecordListHeadingsAndGroups) {
  // The headings lose their spaces: this text comes out as "PeakValue" in the first cell of the
  // peak row.
  SetLangText(u"Peak Value", u"peak");
  EventAll e = FEvent(2, 2, 60);
  std::vector<DatalogItem> items;
  std::vector<int> groups;
  e.BuildRecordColumns(items, groups);
  EXPECT_EQ(groups, (std::vector<int>{2, 1, 1}));
  // One flat list, row by row: four headings, then two records and three summary rows of four
  // cells each. Cell c of row r is at 4 + r * 4 + c.
  ASSERT_EQ(items.size(), 4u + 5u * 4u);
  EXPECT_EQ(items[0].text, u"Index");
  EXPECT_EQ(items[2].text, u"Gas01(N/A)\n(Real)");
  EXPECT_EQ(items[4 + 2 * 4].text, u"PeakValue");

  EventAll listed = FEvent(1, 2, 60);
  // An event not yet downloaded has no rows to show, so the list shrinks to one message in one
  // group.
  listed.downloaded = 0;
  items.clear();
  groups.clear();
  listed.BuildRecordColumns(items, groups);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, u"Data has not been downloaded.");
  EXPECT_EQ(groups, (std::vector<int>{1}));

  // A 'K' site-ID event with GPS fixes: every optional column.
  const fixtures::Bytes k = fixtures::LoadHex(std::string(LOGBOOK_PARSE_DATA) + "/k_site.hex");
  EventAll ks;
  ASSERT_EQ(ParseEvent(k.data(), static_cast<uint32_t>(k.size()), &ks, nullptr), 0);
  ks.downloaded = 1;
  ks.gpsFlag = 1;
  // A negative satellite count means no fix, so the second record's coordinates read "N/A" and not
  // 0.
  ks.gps = {GPS{1.5f, 2.25f, 7}, GPS{0, 0, -1}};
  items.clear();
  groups.clear();
  ks.BuildRecordColumns(items, groups);
  // Number, site and time; three GPS columns; temperature, humidity, warm-up and zero calibration;
  // one sensor. The groups add up to the 11 columns used as the row stride below.
  EXPECT_EQ(groups, (std::vector<int>{3, 3, 4, 1}));
  EXPECT_EQ(items[5].text, u"Satellite\nCount");
  EXPECT_EQ(items[9].text, u"Zero\nCalibration");
  const size_t cols = 11;
  EXPECT_EQ(items[cols + 1].text, u"TANK-A");
  EXPECT_EQ(items[cols + 3].text, u"2.25000");
  EXPECT_EQ(items[cols + 5].text, u"7");
  EXPECT_EQ(items[cols + 6].text, u"25");   // 125 - 100
  EXPECT_EQ(items[cols + 8].text, u"No");   // warm-up not passed
  EXPECT_EQ(items[cols + 9].text, u"Yes");
  EXPECT_EQ(items[2 * cols + 3].text, u"N/A");  // no fix
  EXPECT_EQ(items[2 * cols + 9].text, u"No");
}

// A column keeps each cell's look in a byte until it has more than 256
// looks; every cell reads the same before and after the switch.
TEST(SheetColumnCells, ManyLooksReadBackCellByCell) {
  SheetColumn c = SheetColumn::Cells(2, 10);
  std::vector<DatalogItem> want;
  // The colour and the alarm code both follow from i modulo 301, as 301 is a multiple of 7. The
  // number cells therefore reach 301 different looks, enough to pass 256 while cells are still
  // being added.
  for (uint32_t i = 0; i < 700; ++i) {
    DatalogItem d;
    if (i % 3 == 0) {
      d.text = u"site " + std::u16string(1, char16_t(u'A' + i % 26)) + std::u16string(i / 26 % 20, u'x');
      c.AddText(d.text, kNoBackColor, 0);
    } else {
      d.value = i * 0.25 - 40;
      d.backColor = 0x0000FF + (i % 7);
      d.alarmCode = i % 301;
      AppendFixed(d.text, *d.value, 2);
      c.AddNumber(*d.value, d.backColor, d.alarmCode);
    }
    want.push_back(d);
  }
  // Ends the body; the rows pushed after it are summary rows. "Peak" with the value 1.5 shows that
  // such a row keeps its own text instead of one made from the number.
  c.EndBody();
  c.push_back({u"Peak", 1.5, kNoBackColor, 0});
  want.push_back({u"Peak", 1.5, kNoBackColor, 0});
  ASSERT_EQ(c.size(), want.size());
  for (size_t r = 0; r < want.size(); ++r) {
    EXPECT_EQ(c[r], want[r]) << r;
    std::u16string text;
    c.AppendText(r, text);
    EXPECT_EQ(text, want[r].text) << r;
  }
  EXPECT_THROW(c.at(want.size()), std::out_of_range);
}

// A row keeps its day and time of day as one key; days past what a key can
// number are found again from the row's date and read the same.
TEST(SheetTimes, DaysBeyondTheKeyReadTheSame) {
  DateTimeTexts many(nullptr);
  const double first = *OleDateFromParts({1950, 1, 1, 0, 0, 0});
  std::vector<std::pair<uint32_t, double>> keys;
  for (int d = 0; d < 33000; ++d) {
    // Each row lies a day and a second after the one before, so both the day and the time of day
    // are new every time.
    const double when = first + d + (d % 86400) / 86400.0;
    const auto parts = PartsFromOleDate(when);
    ASSERT_TRUE(parts);
    keys.emplace_back(many.Key(*parts), when);
  }
  // The days on both sides of 32768, where the keys run out of day numbers, plus the first and the
  // last.
  for (int d : {0, 1, 32766, 32767, 32768, 32769, 32999}) {
    DateTimeTexts fresh(nullptr);
    const auto [key, when] = keys[static_cast<size_t>(d)];
    std::u16string a, b;
    many.Append(a, key, when);
    // This object has seen a single day, so its text comes from the key alone and serves as the
    // reference.
    fresh.Append(b, fresh.Key(*PartsFromOleDate(when)), when);
    EXPECT_EQ(a, b) << d;
    EXPECT_NE(a, u"N/A") << d;
  }
  std::u16string none;
  many.Append(none, DateTimeTexts::kNoText, first);
  EXPECT_EQ(none, u"N/A");
}

TEST(GpsText, Parts) {
  const GPS fix{51.5f, -0.125f, 9};
  // Part 0 is the second field and part 1 the first, so the parts do not follow the order of the
  // struct.
  EXPECT_EQ(fix.FormatPart(0), u"-0.12500");
  EXPECT_EQ(fix.FormatPart(1), u"51.50000");
  EXPECT_EQ(fix.FormatPart(2), u"9");
  EXPECT_EQ(fix.FormatPart(3), u"-0.125;51.5;9");
  EXPECT_EQ((GPS{1, 2, -5}).FormatPart(1), u"N/A");
}

}  // namespace
}  // namespace logbook
