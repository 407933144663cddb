#pragma once
// What the datalog window decides without a window: which events the list
// shows with which picture, when filtering and the event list apply, which
// grid rows a set of column filters lets through, the graph's time steps and
// colours, the default file names, and how an event table becomes report
// text. The window, the print report and the tests share these.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "logbook/event_all.h"
#include "logbook/sheet_data.h"
#include "modkit/report_document.h"

namespace logbook::views {

// --- Event list ---------------------------------------------------------
bool HasEventList(uint8_t datalogRev, uint32_t firmwareNumber);
// The state picture of an event's row: 0 downloaded, 1 not downloaded,
// 2 no records, 3 the station holds the event but not its data yet.
int EventListImage(const EventAll& event);
// Column 0 of a row: the 1-based event number as three digits (more when
// the list is longer).
std::u16string EventNumberText(size_t eventIndex);
// Column 1 of a row.
std::u16string EventRowText(const EventAll& event, bool showRecordCount);
// "Current Event 007 name", at most 63 units; empty without an event.
std::u16string CurrentEventCaption(std::u16string_view label, const std::vector<EventAll>& events, int eventIndex);

// --- Views ---------------------------------------------------------------
// Index, date and time, plus the site ID in site-ID mode; the record grid
// adds three GPS columns and the four site columns of 'K' events.
int LeadingColumnCount(const EventAll& event, bool recordGrid);
bool CanFilter(const EventAll* current, bool graphViewActive);

// --- Grid filters ----------------------------------------------------------
using FilterMap = std::map<int, EventFilter>;
constexpr int kFilterDates = 7;
constexpr int kFilterNumbers = 5;
// Whether the entry of column `column` filters it.
bool FilterActive(const FilterMap& filters, int column);

// A built sheet read in place: the event's cells column by column (the
// record sheet ends with its peak, valley and average rows), with the
// column titles ("group\ncaption" where a column belongs to a group) and
// the column groups beside them.
struct SheetTable {
  const SheetColumns* columns = nullptr;
  std::vector<std::u16string> titles;
  std::vector<int> spans;  // first: index, site ID and date/time
  int leading = 0;         // columns before the measurements
  int timeColumn = 1;
  // Without rows: the builder's one-cell table, the reason the event
  // cannot be shown.
  std::u16string message;
  // The event's time filter while it is on (both bounds inclusive): the
  // table form leaves out the records outside it, and its closing rows give
  // the peak, valley and average of the records it keeps.
  std::optional<std::pair<double, double>> timeFilter;
  // The event and the context its sheet was built with (the record sheet
  // only): what the closing rows are made again from.
  const EventAll* event = nullptr;
  SensorContext context;
  size_t Columns() const { return columns ? columns->size() : 0; }
  size_t Rows() const { return columns && !columns->empty() ? columns->front().size() : 0; }
  // The cell as shown, its text made now.
  DatalogItem Cell(size_t row, size_t column) const { return (*columns)[column][row]; }
  std::optional<double> Value(size_t row, size_t column) const { return (*columns)[column].Value(row); }
};
// The tables of an event, its sheet built first; no columns when it has
// none (the event cannot be shown, or has no TWA/STEL sheet).
SheetTable RecordSheetTable(EventAll& event, const SensorContext& ctx);
SheetTable TwaStelSheetTable(EventAll& event, const SensorContext& ctx);

// Whether a date value lies in a date range, bounds included. Dates are
// compared to the millisecond: record times are whole seconds, and a bound
// typed in a dialog and a record's time reach the same second by different
// sums.
bool TimeWithin(double when, double from, double to);

// True when the row fails an active filter, the columns tested from the
// left. The first column with checked texts decides alone: its text among
// them shows the row, whatever the filters of later columns say. Cells
// without a value are compared by their text read as a number; a cell that
// is not a number is not filtered by a number or date filter.
bool RowFilteredOut(const SheetTable& sheet, size_t row, const FilterMap& filters);
// The rows a grid shows: rows at or beyond the limit are gone, the last
// three rows stay whatever the filters say.
std::vector<uint32_t> VisibleRows(const SheetTable& sheet, size_t rowLimit, const FilterMap& filters);
// The header button picture of a column: -1 none; 0, or 3 with an active
// filter, plus 1 sorted ascending or 2 descending when sort marks are asked.
enum class SortState { None, Ascending, Descending };
int HeaderImageIndex(const FilterMap& filters, int column, SortState sort, bool withSortMarks);
// Orders shown rows by one column: numbers (a cell's value, else its text
// read as a number) by value and before texts, texts by their characters,
// equal cells in sheet order. The last three rows of the sheet (peak,
// valley, average) stay last in their order.
void SortRows(const SheetTable& sheet, std::vector<uint32_t>& rows, size_t column, SortState sort);

// --- Graph -----------------------------------------------------------------
// Step between time labels: (to - from) / min(records - 1, 8); nullopt when
// there is no positive range or fewer than two records.
std::optional<double> GraphTickStep(double from, double to, size_t recordCount);
// The colour (0x00BBGGRR) of series n: table slot n mod 32.
size_t ColorSlot(size_t series);
uint32_t DefaultSeriesColor(size_t slot);
// "Graph_%04d%02d%02d%02d%02d%02d.png" of the local time.
std::string GraphPictureName(std::time_t now);
// "VEL_EXPORT_%04d%02d%02d" of the local date.
std::string DefaultExportName(std::time_t now);

// --- Tables as report text -------------------------------------------------
struct EventTable {
  std::vector<DatalogItem> cells;  // row by row, the head first
  std::vector<int> spans;          // first: the leading columns
  size_t Columns() const;
  size_t Rows() const;
};
// A copy of a sheet as a table (title row first), or the message alone.
EventTable TableFromSheet(const SheetTable& sheet);
EventTable MessageTable(const std::u16string& text);
// Text width in twips of a cell text (the report's fixed-pitch font).
using TextWidthTwips = std::function<int(const std::u16string&)>;
int FixedPitchWidthTwips(const std::u16string& text);
// Writes the table as tab-separated blocks that each fit the printable
// width: the leading columns start every block and a group is never split.
void WriteTableToReport(const EventTable& table, modkit::ReportDocument& report, const modkit::ReportTextFormat& body,
                        const TextWidthTwips& width = FixedPitchWidthTwips);

// --- Print report ------------------------------------------------------------
struct PrintOptions {
  bool summary = true, sheet = true, graph = true, twaStel = true;
};
struct PrintTexts {
  std::u16string title = u"Datalog", currentEvent = u"Current Event", sheet = u"Sheet", graph = u"Graph",
                 twaStel = u"TWA/STEL", noData = u"Data has not been downloaded.",
                 noTwaStel = u"TWA/STEL is not available.";
};
struct PrintFormats {
  modkit::ReportTextFormat title, heading, body;
};
struct PrintSources {
  std::function<std::u16string(EventAll&, std::vector<int>& widths)> summary;
  std::function<SheetTable(EventAll&)> records;
  std::function<SheetTable(EventAll&)> twaStel;
  // The event's own graph at that size in twips.
  std::function<modkit::ReportPicture(EventAll&, int widthTwips, int heightTwips)> graph;
};
// The report of the events, in their order: per event its title and
// heading, then each chosen section from a page of its own (the first
// section of the report excepted). A graph takes the rest of its page below
// its heading lines, 120 twips short of the bottom margin, or a page of its
// own when less than an inch would be left. Returns the events written.
int AssemblePrintReport(modkit::ReportDocument& doc, const std::vector<EventAll*>& events,
                        const PrintOptions& options, const PrintTexts& texts, const PrintFormats& formats,
                        const PrintSources& sources);

}  // namespace logbook::views
