/*
 * Turns an event into what its list, grid, graph and printed report show, without needing a
 * window. RecordSheetTable and TwaStelSheetTable run the event's builder and return a SheetTable
 * that points into the event's own sheet. VisibleRows and SortRows then choose and order row
 * numbers over that table, leaving the cells where they are. For paper, TableFromSheet copies the
 * cells into an EventTable, WriteTableToReport lays it out as tabbed text, and AssemblePrintReport
 * strings these steps together per event. Filtering, sorting and copying share one convention: the
 * last three rows of a sheet are closing rows, not records.
 */
#include "logbook/views/view_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "logbook/lang_texts.h"
#include "platform/text.h"

namespace logbook::views {

namespace {

// Widens byte by byte; going through unsigned char keeps a byte above 0x7F from being
// sign-extended into a wrong unit.
std::u16string Ascii(const char* s) {
  std::u16string out;
  while (*s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
  return out;
}

// A number as the user typed or the sheet wrote it; nullopt for "---",
// "N/A" and other texts.
std::optional<double> NumberFromText(const std::u16string& text) {
  // strtod stops at the first character it cannot use, so the end pointer decides: " 12.5 " gives
  // 12.5, while "12 ppm" is rejected for what follows the number. Texts such as "nan", "inf" or
  // "1e999" do parse and are turned away by the finite test.
  std::string s = velmora::utf16ToUtf8(text);
  const char* begin = s.c_str();
  while (*begin == ' ') ++begin;
  if (!*begin) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(begin, &end);
  if (end == begin) return std::nullopt;
  while (*end == ' ') ++end;
  if (*end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

bool HasEventList(uint8_t datalogRev, uint32_t firmwareNumber) {
  switch (datalogRev) {
    case 'E':
    case 'F':
    case 'H': return true;
    case 'K': return firmwareNumber >= 20000;
    default: return false;
  }
}

int EventListImage(const EventAll& event) {
  // The order of the tests matters: an event without records gets 2 whatever its other flags say,
  // and picture 3 is decided before the downloaded flag is looked at.
  if (event.GetRecordCount() == 0) return 2;
  // Both bits have to be clear: with listEntry[3] at 8, a first byte of 0x05 gives 3, while 0x02
  // or 0x08 falls through to the downloaded flag.
  if (event.listEntry[3] == 8 && (event.listEntry[0] & (0x02 | 0x08)) == 0) return 3;
  return event.downloaded == 0 ? 1 : 0;
}

std::u16string EventNumberText(size_t eventIndex) {
  char buf[24];
  // Index 6 gives "007" and index 999 gives "1000". The buffer has room for the 20 digits of a
  // 64-bit size_t and the terminator.
  std::snprintf(buf, sizeof buf, "%03zu", eventIndex + 1);
  return Ascii(buf);
}

std::u16string EventRowText(const EventAll& event, bool showRecordCount) {
  if (showRecordCount) return Ascii(std::to_string(event.GetRecordCount()).c_str());
  return event.NameText();
}

std::u16string CurrentEventCaption(std::u16string_view label, const std::vector<EventAll>& events, int eventIndex) {
  if (eventIndex < 0 || static_cast<size_t>(eventIndex) >= events.size()) return {};
  std::u16string caption(label);
  caption += u" " + EventNumberText(static_cast<size_t>(eventIndex)) + u" " + events[eventIndex].NameText();
  // With a 13-unit label and a three-digit number, 18 units stand before the name, which leaves 45
  // for it.
  if (caption.size() > 63) caption.resize(63);
  return caption;
}

int LeadingColumnCount(const EventAll& event, bool recordGrid) {
  int n = event.IsSiteIdMode() ? 3 : 2;
  if (recordGrid) {
    if (event.gpsFlag != 0) n += 3;
    if (event.IsKSiteIdMode()) n += 4;
  }
  return n;
}

bool CanFilter(const EventAll* current, bool graphViewActive) {
  // The null test comes first because the later terms read through the pointer.
  return current && graphViewActive && current->downloaded != 0 && current->GetRecordCount() != 0 &&
         current->GetRecordCount() != 1 && !current->sensors.empty();
}

bool FilterActive(const FilterMap& filters, int column) {
  auto it = filters.find(column);
  // An entry in the map is not enough: its own column must agree with its key and its fourth field
  // must be 0. RowFilteredOut and VisibleRows apply the same test inline, so a change here has to
  // be made there too.
  return it != filters.end() && it->second.column == column && it->second.fourth == 0;
}

bool TimeWithin(double when, double from, double to) {
  // Beyond any calendar a date cannot be rounded; it is outside.
  constexpr double kLimit = 1e7;
  // The comparisons are negated so that NaN, which compares false with everything, is also
  // refused. The limit keeps the product below at 8.64e14 at most, well within long long.
  if (!(std::fabs(when) < kLimit) || !(std::fabs(from) < kLimit) || !(std::fabs(to) < kLimit)) return false;
  // Two sums for the same second may differ by, say, 1e-10 day, about 0.009 ms; rounding both to
  // whole milliseconds makes them equal, so an inclusive bound holds.
  const auto ms = [](double days) { return std::llround(days * 86400000.0); };
  const long long t = ms(when);
  return t >= ms(from) && t <= ms(to);
}

bool RowFilteredOut(const SheetTable& sheet, size_t row, const FilterMap& filters) {
  const size_t columns = sheet.Columns();
  // The map iterates by ascending key, which is what makes the test run from the left: a number
  // filter on column 2 can hide the row before checked texts on column 5 are reached. The caller
  // must pass a row below sheet.Rows(), as it is not checked here.
  for (const auto& [column, f] : filters) {
    // Entries for columns this sheet does not have are skipped, which also keeps Cell within its
    // bounds.
    if (column < 0 || static_cast<size_t>(column) >= columns || f.column != column || f.fourth != 0) continue;
    const DatalogItem& item = sheet.Cell(row, static_cast<size_t>(column));
    // Checked texts decide the row on their own: a matching text shows it
    // whatever the filters of later columns would say.
    if (!f.selected.empty()) return std::find(f.selected.begin(), f.selected.end(), item.text) == f.selected.end();
    std::optional<double> value = item.value ? item.value : NumberFromText(item.text);
    if (!value) continue;
    // Ranges are joined by "and": with 0 to 10 and 5 to 20, the value 7 passes and 3 hides the
    // row.
    for (const FILTER_PAIRS& range : f.ranges) {
      if (f.kind == kFilterDates) {
        // One bound is tested at a time, with the other stretched to the value so that it cannot
        // fail. For a lower bound of 12, the value 15 is tested against 12 to 15 and passes; the
        // value 10 is tested against 12 to 12 and hides the row.
        if (range.from && !TimeWithin(*value, *range.from, std::max(*value, *range.from))) return true;
        if (range.to && !TimeWithin(*value, std::min(*value, *range.to), *range.to)) return true;
        continue;
      }
      if (range.from && *range.from > *value) return true;
      if (range.to && *range.to < *value) return true;
    }
  }
  return false;
}

std::vector<uint32_t> VisibleRows(const SheetTable& sheet, size_t rowLimit, const FilterMap& filters) {
  std::vector<uint32_t> visible;
  const size_t count = std::min(sheet.Rows(), rowLimit);
  // With 10 rows counted, the filters test rows 0 to 6 and rows 7 to 9 stay. With fewer than three
  // rows this is 0, so no row is tested at all.
  const size_t keepFrom = count >= 3 ? count - 3 : 0;
  bool anyActive = false;
  // Worked out once, so that without an active filter no cell text has to be made for the rows.
  for (const auto& [c, f] : filters) anyActive = anyActive || (f.column == c && f.fourth == 0);
  visible.reserve(count);
  for (size_t r = 0; r < count; ++r)
    if (!anyActive || r >= keepFrom || !RowFilteredOut(sheet, r, filters)) visible.push_back(static_cast<uint32_t>(r));
  return visible;
}

namespace {

// Ends in one of three ways: a message alone when no rows follow, an empty table when heads and
// columns disagree in number, or a full table. The titles and spans are moved out of the caller's
// vectors, which are not to be used afterwards.
SheetTable FromHeads(const SheetColumns& columns, std::vector<DatalogItem>& heads, std::vector<int>& spans,
                     bool rowsFollow, int timeColumn) {
  SheetTable t;
  if (!rowsFollow) {
    if (!heads.empty()) t.message = heads.front().text;
    return t;
  }
  if (columns.empty() || heads.size() != columns.size()) return t;
  // This is a pointer to the event's sheet, not a copy: the table is good only while the event
  // stays in place and its sheet is left unchanged.
  t.columns = &columns;
  for (auto& h : heads) t.titles.push_back(std::move(h.text));
  t.spans = std::move(spans);
  t.timeColumn = timeColumn;
  return t;
}

}  // namespace

SheetTable RecordSheetTable(EventAll& event, const SensorContext& ctx) {
  std::vector<DatalogItem> heads;
  std::vector<int> spans;
  bool rows = event.BuildRecordHeads(heads, spans, ctx);
  // The heads are built before the sheet is read, since that call also prepares the sheet. In
  // site-ID mode the site ID stands before the time and moves it from column 1 to column 2.
  SheetTable t = FromHeads(event.sheet.recordSheet, heads, spans, rows, event.IsSiteIdMode() ? 2 : 1);
  t.leading = LeadingColumnCount(event, true);
  // Kept so that TableFromSheet can ask the event for new closing rows under a time filter.
  // TwaStelSheetTable leaves the pointer null, so its closing rows are copied as they stand.
  t.event = &event;
  t.context = ctx;
  return t;
}

SheetTable TwaStelSheetTable(EventAll& event, const SensorContext& ctx) {
  std::vector<DatalogItem> heads;
  std::vector<int> spans;
  bool rows = event.BuildTwaStelHeads(heads, spans, ctx);
  SheetTable t = FromHeads(event.sheet.twaStelSheet, heads, spans, rows, 1);
  t.leading = 2;
  return t;
}

int HeaderImageIndex(const FilterMap& filters, int column, SortState sort, bool withSortMarks) {
  if (column <= 0) return -1;
  auto it = filters.find(column);
  // An entry that exists but is not active still gets a picture (0); a missing one, or one with a
  // negative column, gets none. An active filter on a column sorted descending gives 3 + 2 = 5.
  if (it == filters.end() || it->second.column < 0) return -1;
  int image = FilterActive(filters, column) ? 3 : 0;
  if (withSortMarks) {
    if (sort == SortState::Ascending) image += 1;
    if (sort == SortState::Descending) image += 2;
  }
  return image;
}

void SortRows(const SheetTable& sheet, std::vector<uint32_t>& rows, size_t column, SortState sort) {
  if (sort == SortState::None || column >= sheet.Columns()) return;
  const size_t sheetRows = sheet.Rows();
  const uint32_t tailFrom = static_cast<uint32_t>(sheetRows >= 3 ? sheetRows - 3 : 0);
  // Closing rows go behind the records before sorting and stay out of the sorted range. For 10
  // sheet rows the split is at row 7, so {8, 2, 9, 0} becomes {2, 0, 8, 9}. The split uses the
  // sheet's row count, not the length of the list, so it also holds for a filtered list.
  auto dataEnd = std::stable_partition(rows.begin(), rows.end(), [&](uint32_t r) { return r < tailFrom; });
  // Each row's number once, before the sort: a cell's value, else its text
  // read as a number (the text is made only for cells without a value).
  std::vector<std::optional<double>> numbers(sheetRows);
  for (auto it = rows.begin(); it != dataEnd; ++it) {
    const std::optional<double> value = sheet.Value(*it, column);
    numbers[*it] = value ? value : NumberFromText(sheet.Cell(*it, column).text);
  }
  // -1, 0, 1 as a is before, with or after b in ascending order.
  auto compare = [&](uint32_t a, uint32_t b) {
    const std::optional<double>&x = numbers[a], &y = numbers[b];
    if (x && y) return *x < *y ? -1 : (*y < *x ? 1 : 0);
    if (x || y) return x ? -1 : 1;
    const std::u16string s = sheet.Cell(a, column).text;
    const std::u16string t = sheet.Cell(b, column).text;
    return s < t ? -1 : (t < s ? 1 : 0);
  };
  const bool descending = sort == SortState::Descending;
  std::stable_sort(rows.begin(), dataEnd, [&](uint32_t a, uint32_t b) {
    const int c = compare(a, b);
    // Descending flips the test instead of reversing the sorted result, so equal rows keep their
    // incoming order; texts then come before numbers. Both tests are strict, as stable_sort
    // requires.
    return descending ? c > 0 : c < 0;
  });
}

std::optional<double> GraphTickStep(double from, double to, size_t recordCount) {
  // Written as a negation so that a NaN bound is refused as well.
  if (recordCount < 2 || !(to > from) || !std::isfinite(to - from)) return std::nullopt;
  // Over a range of 8, five records give 4 steps of 2, and a hundred records give 8 steps of 1.
  return (to - from) / static_cast<double>(std::min<size_t>(recordCount - 1, 8));
}

size_t ColorSlot(size_t series) { return series % 32; }

uint32_t DefaultSeriesColor(size_t slot) {
  static constexpr uint32_t kFirstTen[10] = {0x000079, 0x265800, 0x572100, 0x000000, 0x007B82,
                                             0x5B14ED, 0x00C800, 0xEFAE00, 0x818181, 0x39628C};
  // Ten colours serve 32 slots: slot 12 takes entry 2 and slot 31 entry 1, then slot 32 starts
  // again at entry 0.
  return kFirstTen[slot % 32 % 10];
}

std::string GraphPictureName(std::time_t now) {
  std::tm t{};
  localtime_r(&now, &t);
  char buf[64];
  // In std::tm the year counts from 1900 and the month from 0, hence the two additions.
  std::snprintf(buf, sizeof buf, "Graph_%04d%02d%02d%02d%02d%02d.png", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string DefaultExportName(std::time_t now) {
  std::tm t{};
  localtime_r(&now, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "VEL_EXPORT_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return buf;
}

size_t EventTable::Columns() const {
  long sum = 0;
  // A negative span counts as zero columns, as it does in WriteTableToReport.
  for (int s : spans) sum += std::max(s, 0);
  return static_cast<size_t>(sum);
}

size_t EventTable::Rows() const {
  size_t n = Columns();
  // The title row is counted; cells that do not fill a whole row are left out by the integer
  // division.
  return n ? cells.size() / n : 0;
}

EventTable TableFromSheet(const SheetTable& sheet) {
  EventTable t;
  const size_t columns = sheet.Columns(), rows = sheet.Rows();
  if (columns == 0) return t;
  t.spans = sheet.spans;
  long sum = 0;
  for (int s : t.spans) sum += s;
  // Spans that do not add up to the column count are replaced by one group over all columns.
  // WriteTableToReport then treats them all as leading columns and writes a single block.
  if (sum != static_cast<long>(columns)) t.spans = {static_cast<int>(columns)};
  t.cells.reserve((rows + 1) * columns);
  for (size_t c = 0; c < columns; ++c)
    t.cells.push_back({c < sheet.titles.size() ? sheet.titles[c] : std::u16string(), {}, kNoBackColor, 0});
  // Index of the first closing row. With fewer than three rows it is 0, so the time filter drops
  // nothing.
  const size_t closing = rows >= 3 ? rows - 3 : 0;
  // The records the time filter keeps.
  std::vector<bool> keep(closing, true);
  bool dropped = false;
  if (sheet.timeFilter && sheet.timeColumn >= 0 && static_cast<size_t>(sheet.timeColumn) < columns) {
    for (size_t r = 0; r < closing; ++r) {
      const std::optional<double> when = sheet.Value(r, static_cast<size_t>(sheet.timeColumn));
      // A record without a time value cannot be judged and is kept.
      keep[r] = !when || TimeWithin(*when, sheet.timeFilter->first, sheet.timeFilter->second);
      dropped = dropped || !keep[r];
    }
  }
  for (size_t r = 0; r < rows; ++r) {
    if (r < closing && !keep[r]) continue;
    for (size_t c = 0; c < columns; ++c) {
      // Under a filter the peak, valley and average are those of the rows
      // shown above them, not the whole event's.
      if (r >= closing && dropped && sheet.event) {
        if (const auto cells = sheet.event->ClosingCells(c, keep, sheet.context)) {
          // With 10 rows closing is 7, so row 8 takes cell 1 of the recalculated three. When
          // ClosingCells returns nothing, the stored cell is copied below instead.
          t.cells.push_back((*cells)[r - closing]);
          continue;
        }
      }
      t.cells.push_back(sheet.Cell(r, c));
    }
  }
  return t;
}

EventTable MessageTable(const std::u16string& text) {
  EventTable t;
  t.cells.push_back({text, {}, kNoBackColor, 0});
  t.spans = {1};
  return t;
}

int FixedPitchWidthTwips(const std::u16string& text) {
  // 9-point Courier New: 108 twips a character, plus one character.
  return static_cast<int>((text.size() + 1) * 108);
}

void WriteTableToReport(const EventTable& table, modkit::ReportDocument& report, const modkit::ReportTextFormat& body,
                        const TextWidthTwips& width) {
  const size_t columns = table.Columns();
  if (columns == 0 || table.spans.empty()) return;
  const size_t rows = table.Rows();
  if (rows == 0) return;
  // Head split into the group row and the caption row.
  std::vector<DatalogItem> cells;
  cells.reserve((rows + 1) * columns);
  std::vector<DatalogItem> groupRow(columns), headRow(columns);
  for (size_t c = 0; c < columns; ++c) {
    headRow[c] = table.cells[c];
    const std::u16string& t = table.cells[c].text;
    size_t lf = t.find(u'\n');
    // "CO\nppm" becomes "CO" over "ppm". A title that starts with the line break has no group and
    // stays whole in the caption row.
    if (lf != std::u16string::npos && lf >= 1) {
      groupRow[c].text = t.substr(0, lf);
      headRow[c].text = t.substr(lf + 1);
    }
  }
  cells.insert(cells.end(), groupRow.begin(), groupRow.end());
  cells.insert(cells.end(), headRow.begin(), headRow.end());
  cells.insert(cells.end(), table.cells.begin() + static_cast<long>(columns),
               table.cells.begin() + static_cast<long>(rows * columns));
  // The title row has become two, so the row count grows by one; row 0 of cells is now the group
  // row.
  const size_t allRows = rows + 1;
  // Widths by the longest text of each column.
  std::vector<int> widths(columns, 0);
  for (size_t c = 0; c < columns; ++c) {
    // The search starts from the group row, so a long group name widens its column too.
    size_t longest = 0;
    for (size_t r = 1; r < allRows; ++r)
      if (cells[r * columns + c].text.size() > cells[longest * columns + c].text.size()) longest = r;
    widths[c] = width(cells[longest * columns + c].text);
  }
  const int printable = report.pageWidth - report.margins.left - report.margins.right;
  const size_t lead = std::min<size_t>(static_cast<size_t>(std::max(table.spans[0], 0)), columns);
  int leadWidth = 0;
  for (size_t c = 0; c < lead; ++c) leadWidth += widths[c];
  // Blocks of whole groups.
  std::vector<std::pair<size_t, size_t>> blocks;  // [first, end) of non-leading columns
  size_t first = lead, at = lead;
  int blockWidth = leadWidth;
  for (size_t g = 1; g < table.spans.size(); ++g) {
    size_t n = static_cast<size_t>(std::max(table.spans[g], 0));
    int gw = 0;
    for (size_t c = at; c < at + n && c < columns; ++c) gw += widths[c];
    // With 300 twips of leading columns, groups of 400 each and 1200 printable, two groups fit
    // (1100) and the third opens a new block. The test on first keeps a group wider than the page
    // from leaving an empty block before it.
    if (at > first && blockWidth + gw > printable) {
      blocks.emplace_back(first, at);
      first = at;
      blockWidth = leadWidth;
    }
    blockWidth += gw;
    at += n;
  }
  // Also reached when there are no groups after the leading ones, so the leading columns are still
  // written.
  blocks.emplace_back(first, std::min(at, columns));
  modkit::ReportTextFormat plain = body;
  for (const auto& [from, to] : blocks) {
    std::vector<int> stops(widths.begin(), widths.begin() + static_cast<long>(lead));
    stops.insert(stops.end(), widths.begin() + static_cast<long>(from), widths.begin() + static_cast<long>(to));
    report.SetTabStops(stops);
    std::u16string run;
    // Plain cells are gathered into one run and appended together. The run has to be written out
    // before a coloured cell, or the texts would change order.
    auto flush = [&] {
      if (run.empty()) return;
      report.AppendText(velmora::utf16ToUtf8(run), plain);
      run.clear();
    };
    for (size_t r = 0; r < allRows; ++r) {
      std::vector<size_t> cols;
      for (size_t c = 0; c < lead; ++c) cols.push_back(c);
      for (size_t c = from; c < to; ++c) cols.push_back(c);
      for (size_t k = 0; k < cols.size(); ++k) {
        const DatalogItem& item = cells[r * columns + cols[k]];
        const char16_t* sep = k + 1 == cols.size() ? u"\r\n" : u"\t";
        if (item.backColor == kNoBackColor) {
          run += item.text + sep;
        } else {
          flush();
          modkit::ReportTextFormat coloured = body;
          coloured.backColor = item.backColor;
          coloured.useColors = true;
          report.AppendText(velmora::utf16ToUtf8(item.text), coloured);
          // The separator goes to the plain run, so the back colour covers the cell text and not
          // the tab or line end.
          run += sep;
        }
      }
    }
    run += u"\r\n";
    flush();
  }
}

namespace {

// A line of text in the format: its height and a fifth for the spacing.
int LineTwips(const modkit::ReportTextFormat& f) { return f.height * 6 / 5; }

}  // namespace

int AssemblePrintReport(modkit::ReportDocument& doc, const std::vector<EventAll*>& events,
                        const PrintOptions& options, const PrintTexts& texts, const PrintFormats& formats,
                        const PrintSources& sources) {
  bool first = true;
  // Lines written since the top of the current page.
  int usedTwips = 0;
  auto text = [&](const std::u16string& t, const modkit::ReportTextFormat& f) {
    doc.AppendText(velmora::utf16ToUtf8(t), f);
    // Counts line feeds, so "\r\n" is one line: at a height of 200 it adds 240 twips. The graph
    // section needs this sum to know what is left of the page.
    for (char16_t c : t) usedTwips += c == u'\n' ? LineTwips(f) : 0;
  };
  auto section = [&] {
    // The flag lives across events, so just the first section of the whole report goes without a
    // page break.
    if (!first) {
      doc.AppendPageBreak();
      usedTwips = 0;
    }
    first = false;
  };
  auto table = [&](const SheetTable& sheet, const std::u16string& empty) {
    EventTable t = TableFromSheet(sheet);
    // An event that cannot be shown prints the builder's reason for it.
    if (t.cells.empty()) t = MessageTable(sheet.message.empty() ? empty : sheet.message);
    // These lines are not added to usedTwips; the next section begins with a page break that sets
    // it back to 0.
    WriteTableToReport(t, doc, formats.body);
  };
  int written = 0;
  for (EventAll* event : events) {
    // Null entries are passed over and not counted in the result.
    if (!event) continue;
    ++written;
    text(texts.title + u"\r\n", formats.title);
    text(texts.currentEvent + event->NameText() + u"\r\n\r\n", formats.heading);
    if (options.summary) {
      section();
      std::vector<int> widths;
      std::u16string summary = sources.summary ? sources.summary(*event, widths) : std::u16string();
      // Widens each column by 50 twips before the widths become tab stops.
      for (int& w : widths) w += 50;
      doc.SetTabStops(widths);
      text(summary, formats.body);
    }
    if (options.sheet) {
      section();
      text(texts.sheet + u"\r\n", formats.heading);
      text(u"\r\n", formats.body);
      table(sources.records ? sources.records(*event) : SheetTable{}, texts.noData);
    }
    if (options.graph) {
      section();
      text(texts.graph + u"\r\n", formats.heading);
      text(u"\r\n", formats.body);
      const int width = doc.pageWidth - doc.margins.left - doc.margins.right;
      const int page = doc.pageHeight - doc.margins.top - doc.margins.bottom;
      // With 12960 twips between the margins and 1200 used, the graph gets 11640.
      int height = page - usedTwips - 120;
      // 1440 twips are one inch. The break is made here and not through section, so the heading
      // stays on the page before and the graph has a full page.
      if (height < 1440) {
        doc.AppendPageBreak();
        usedTwips = 0;
        height = page - 120;
      }
      // Large margins can leave no room even on a fresh page, so both sizes are tested before the
      // graph is drawn.
      if (sources.graph && width > 0 && height > 0) {
        modkit::ReportPicture picture = sources.graph(*event, width, height);
        if (!picture.png.empty()) {
          doc.AppendPicture(std::move(picture));
          text(u"\r\n", formats.body);
        }
      }
    }
    if (options.twaStel) {
      section();
      text(texts.twaStel + u"\r\n", formats.heading);
      text(u"\r\n", formats.body);
      table(sources.twaStel ? sources.twaStel(*event) : SheetTable{}, texts.noTwaStel);
    }
  }
  return written;
}

}  // namespace logbook::views
