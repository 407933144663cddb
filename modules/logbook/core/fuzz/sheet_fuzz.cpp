// Any event block, parsed (whole or cut short), then everything that shows
// it: the sheet, the summary, the TWA/STEL table and the export, in memory.
// None may read outside the event or build more rows than it holds.
#include <cstdint>
#include <cstdlib>

#include "corehelp/input_module_data.h"
#include "logbook/export.h"
#include "logbook/parse_event.h"
#include "modkit/sensor_tables.h"

namespace {

// Accepts every piece and keeps only a running length, so an export of any size needs no buffer
// here and never stops because of its sink.
struct CountingSink : logbook::ExportSink {
  size_t units = 0;
  bool Write(std::u16string_view text) override {
    units += text.size();
    return true;
  }
};

// Built on the first call and kept for the life of the process, so the pointer each run puts in
// its context stays valid.
const modkit::SensorTable& Table() {
  static const modkit::SensorTable table = [] {
    modkit::SensorTable::Builder b;
    b.AddXml(R"(<content>
      <Sensor ID="1" SubID="0" Category="4"><Name2>O2</Name2></Sensor>
      <Sensor ID="2" SubID="1" Category="1"><Name2>LEL</Name2></Sensor>
      <Sensor ID="10" SubID="1" Category="3"><Name2>Gamma</Name2></Sensor>
      <Sensor ID="30" SubID="0" Category="7"><Name2>Man Down</Name2></Sensor>
    </content>)");
    return std::move(b).Build();
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The 1 MiB cap bounds the work of one run and keeps the cast of size to uint32_t below
  // lossless.
  if (size > (1u << 20)) return 0;
  InputModuleData instrument{};
  // The input's length picks the settings, so its bytes all stay event data. The divisors 2, 3 and
  // 5 share no factor, so every combination can occur: 15 bytes turn on gasMonitor, useSvUnit and
  // useTabOfComma, 16 bytes none.
  instrument.extra.gasMonitor = size % 2;
  instrument.useSvUnit = size % 3 == 0;
  logbook::SensorContext ctx;
  ctx.instrument = &instrument;
  ctx.sensorTable = &Table();
  ctx.radiationInSv = instrument.useSvUnit;

  logbook::EventAll event;
  // The result is ignored on purpose: a block that fails halfway leaves a partly filled event, and
  // the steps below must cope with that too.
  logbook::ParseEvent(data, static_cast<uint32_t>(size), &event, nullptr, ctx);
  event.downloaded = 1;
  event.BuildSheet(ctx);
  const auto& sheet = event.sheet;
  const uint32_t rows = event.GetRowCount();
  if (rows > size) std::abort();
  // Three closing rows (peak, valley, average) follow the records, so 10 rows give 13 cells; the
  // TWA/STEL columns have none.
  for (const auto& column : sheet.recordSheet)
    if (column.size() != rows + 3u) std::abort();
  for (const auto& column : sheet.twaStelSheet)
    if (column.size() != rows) std::abort();
  if (sheet.peakTexts.size() != (sheet.recordSheet.empty() ? 0 : event.sensors.size())) std::abort();
  // Every way of reading a cell gives the same cell.
  for (const auto* columns : {&sheet.recordSheet, &sheet.twaStelSheet})
    for (const auto& column : *columns)
      for (size_t r = 0; r < column.size() && r < 4096; ++r) {
        const logbook::DatalogItem cell = column[r];
        std::u16string text;
        column.AppendText(r, text);
        if (text != cell.text || column.Value(r) != cell.value || column.BackColor(r) != cell.backColor ||
            column.AlarmCode(r) != cell.alarmCode)
          std::abort();
      }

  std::u16string summary;
  std::vector<uint32_t> widths;
  event.FormatSummary(summary, widths, ctx);
  // One width per sensor plus one for the leading column; without a measurer the entries are 0 but
  // still present.
  if (widths.size() != event.sensors.size() + 1) std::abort();
  std::vector<logbook::DatalogItem> cells;
  std::vector<int> spans;
  event.BuildTwaStelColumns(cells, spans, ctx);

  logbook::ExportOptions options;
  options.exportTwaStel = true;
  options.useTabOfComma = size % 5 == 0;
  CountingSink sink;
  // The sink cannot fail, so false here comes from the export itself.
  if (!logbook::WriteExportBlock(event, options, ctx, sink)) std::abort();
  return 0;
}
