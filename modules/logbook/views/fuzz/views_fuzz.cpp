// Any event block the parser accepts goes on through everything the window
// does with it without a window: its sheet as a table, the grid's row
// filters (every column filtered by the first input bytes), the export
// block, and the table text of the print report.
#include <cstdint>
#include <cstdlib>

#include "logbook/export.h"
#include "logbook/parse_event.h"
#include "logbook/views/view_rules.h"

namespace {

struct NoCopies : logbook::ParseHooks {
  bool SaveEventHeaderFile(const uint8_t*, size_t, logbook::EventAll&) override { return true; }
  bool SaveEventDataFile(const uint8_t*, size_t, logbook::EventAll&) override { return true; }
};

struct CountingSink : logbook::ExportSink {
  size_t units = 0;
  bool Write(std::u16string_view text) override {
    units += text.size();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  logbook::EventAll event;
  NoCopies hooks;
  logbook::SensorContext ctx;
  if (logbook::ParseEvent(data, static_cast<uint32_t>(size), &event, &hooks, ctx) != 0) return 0;
  event.downloaded = 1;
  using namespace logbook::views;
  for (bool twa : {false, true}) {
    SheetTable sheet = twa ? TwaStelSheetTable(event, ctx) : RecordSheetTable(event, ctx);
    const size_t rows = sheet.Rows(), columns = sheet.Columns();
    if (sheet.columns)
      for (const auto& column : *sheet.columns)
        if (column.size() != rows) std::abort();  // a ragged sheet would be read past its end
    FilterMap filters;
    for (size_t c = 0; c < columns && c < size; ++c) {
      logbook::EventFilter& f = filters[static_cast<int>(c)];
      f.column = static_cast<int>(c);
      f.fourth = 0;
      f.kind = kFilterNumbers;
      f.ranges.push_back({double(data[c]) - 128.0, double(data[c]), {}, 0});
      if (data[c] & 1) f.selected.push_back(u"---");
    }
    std::vector<uint32_t> visible = VisibleRows(sheet, rows, filters);
    if (visible.size() > rows) std::abort();
    for (uint32_t r : visible)
      if (r >= rows) std::abort();
    if (rows >= 3 && (visible.size() < 3 || visible.back() != rows - 1)) std::abort();
    EventTable table = TableFromSheet(sheet);
    if (columns && table.Rows() != rows + 1) std::abort();
    modkit::ReportDocument report;
    WriteTableToReport(table, report, modkit::ReportTextFormat{});
  }
  CountingSink sink;
  logbook::ExportOptions options;
  options.exportTwaStel = size % 2;
  options.useTabOfComma = size % 3 == 0;
  if (!logbook::WriteExportBlock(event, options, ctx, sink)) std::abort();
  if (sink.units == 0) std::abort();
  return 0;
}
