// What every document of the module shares: formats, layouts, labels, the
// sensor label, the gas information section and the concentration text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "calreport/report_builders.h"
#include "modkit/csv_cell.h"

namespace calreport {

ReportFormats ReportFormats::Standard() {
  ReportFormats f;
  auto make = [](int height, uint16_t align) {
    modkit::ReportTextFormat t;
    t.faceName = "Calibri";
    t.height = height;
    t.alignment = align;
    t.textColor = 0;
    t.backColor = 0;
    t.useColors = false;
    return t;
  };
  f.title = make(256, modkit::kAlignCenter);
  f.title.bold = true;
  f.heading = make(225, modkit::kAlignLeft);
  f.heading.underline = true;
  f.body = make(196, modkit::kAlignLeft);
  return f;
}

// These lists hold column widths, not positions; FitCellsToStops adds them up, so this one gives
// stops at 0, 2800, 4400, 6000 and so on.
std::vector<int> StandardLayout() { return {2800, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600}; }
std::vector<int> StationLayout() { return {2800, 3200, 3200, 3200, 3200, 3200, 3200, 3200, 3200}; }
std::vector<int> ReadingHeaderLayout() {
  auto w = StandardLayout();
  // Column 4 drops from 1600 to 800 and column 2 gains the other 800, becoming 2400. The total
  // width is unchanged, so columns from 5 on stay lined up with the standard layout.
  w[4] /= 2;
  w[2] += w[4];
  return w;
}
std::vector<int> GasInformationLayout() {
  auto w = StandardLayout();
  // Moving 200 from one column to the next shifts only the stop between them, from 4400 to 4200;
  // the stop at 6000 and those after it stay.
  w[1] -= 200;
  w[2] += 200;
  return w;
}
std::vector<int> RawColumnLayout() {
  std::vector<int> w = {2800, 1600, 1600};
  w.insert(w.end(), 12, 1200);
  return w;
}
std::vector<int> RawGroupLayout() {
  std::vector<int> w = {2800, 1600, 1600};
  // Each group is 3000 + 300 + 300 = 3600 wide, the same as three 1200 columns of RawColumnLayout,
  // so the four group headings line up over its twelve columns.
  for (int i = 0; i < 4; ++i) w.insert(w.end(), {3000, 300, 300});
  return w;
}

namespace {

// The rich-edit default stop distance, used beyond a layout's last stop.
constexpr int kDefaultStopTwips = 720;

// Indexes past the list continue on the default grid. With a last stop of 15600 the next is (21 +
// 1) * 720 = 15840, then 16560. A last stop already on the grid moves on to the following
// multiple.
int StopAt(const std::vector<int>& stops, size_t index) {
  if (index < stops.size()) return stops[index];
  const int last = stops.empty() ? 0 : stops.back();
  // Default stops continue at multiples of their distance.
  int s = (last / kDefaultStopTwips + 1) * kDefaultStopTwips;
  for (size_t i = stops.size(); i < index; ++i) s += kDefaultStopTwips;
  return s;
}

// Cuts UTF-8 text after whole characters.
std::string CutChars(std::string_view text, size_t chars) {
  size_t seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only the first byte of each is counted
    // and a cut falls just before one. CharCount counts the same way.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == chars) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

size_t CharCount(std::string_view text) {
  size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Rebuilds one line so that each cell followed by a TAB ends before the stop where the next cell
// begins, shortening it with an ellipsis if necessary. The last cell has nothing after it to
// collide with and is copied whole.
std::string FitLine(std::string_view line, const std::vector<int>& stops, const modkit::ReportTextFormat& format,
                    const std::function<double(std::string_view, const modkit::ReportTextFormat&)>& measure) {
  // Cells and the number of TABs after each.
  std::vector<std::pair<std::string_view, size_t>> cells;
  size_t at = 0;
  while (at <= line.size()) {
    size_t tab = line.find('\t', at);
    if (tab == std::string_view::npos) {
      cells.emplace_back(line.substr(at), 0);
      break;
    }
    std::string_view cell = line.substr(at, tab - at);
    // Consecutive TABs are taken as one run: a cell followed by two TABs may spread over two
    // columns.
    size_t run = 0;
    while (tab + run < line.size() && line[tab + run] == '\t') ++run;
    cells.emplace_back(cell, run);
    at = tab + run;
  }
  // One space width is kept free between a cell and the next stop.
  const double gap = measure(" ", format);
  static const std::string kEllipsis = "\xE2\x80\xA6";
  std::string out;
  size_t stop = 0;  // the stop the current cell starts at
  for (const auto& [cell, tabs] : cells) {
    std::string text(cell);
    const double start = StopAt(stops, stop);
    if (tabs == 0) {
      out += text;
      break;
    }
    const size_t target = stop + tabs;
    const double limit = StopAt(stops, target) - gap;
    if (start + measure(text, format) > limit) {
      // Tries ever shorter texts, one character less each time. At n == 0 the bare ellipsis is
      // accepted even if it is too wide, and an empty cell skips the loop.
      for (size_t n = CharCount(text); n-- > 0;) {
        std::string shorter = CutChars(text, n) + kEllipsis;
        if (start + measure(shorter, format) <= limit || n == 0) {
          text = std::move(shorter);
          break;
        }
      }
    }
    const double end = start + measure(text, format);
    out += text;
    // A TAB goes to the first stop beyond where the text ends.
    size_t needed = 0;
    // Counts the stops still ahead of the text up to the target. With stops at 2800 and 4400 and a
    // target of 4400, text ending at 1000 needs two TABs, but text ending at 3000 has passed the
    // first stop and needs one.
    for (size_t s = stop + 1; s <= target; ++s)
      if (StopAt(stops, s) > end) ++needed;
    // At least one TAB is written even when the text runs past the target, so neighbouring cells
    // stay separated.
    out.append(std::max<size_t>(needed, 1), '\t');
    stop = target;
  }
  return out;
}

}  // namespace

std::string FitCellsToStops(std::string_view block, const std::vector<int>& widths,
                            const modkit::ReportTextFormat& format,
                            const std::function<double(std::string_view, const modkit::ReportTextFormat&)>& measure) {
  // Without a measuring function, or without a TAB in the block, the text is returned unchanged.
  if (!measure || block.find('\t') == std::string_view::npos) return std::string(block);
  // The leading 0 makes stop k the left edge of column k.
  std::vector<int> stops{0};
  for (int w : widths) stops.push_back(stops.back() + w);
  std::string out;
  size_t at = 0;
  while (at < block.size()) {
    size_t end = block.find("\r\n", at);
    const std::string_view line = block.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    out += FitLine(line, stops, format, measure);
    if (end == std::string_view::npos) break;
    out += "\r\n";
    at = end + 2;
  }
  return out;
}

bool IsInletMode(const EventAll& record) {
  return record.entry[entry::kFormat] > 1 && !(record.entry[entry::kStationFlags] & 0x04);
}

std::string SensorLabel(const ValueContext& ctx, const BumpCaliResDat& r) {
  return FixedText(r, result::kName, 10) + "(" + ctx.UnitName(ctx.GammaUnit(r[result::kUnit])) + ")";
}

// Shows at most six counts. The values {3, 0, 2} give "3/0/2", zeros included, and a count of zero
// or less gives an empty string.
std::string FormatCountList(const int32_t* counts, int count) {
  std::string out;
  for (int i = 0; i < count && i < 6; ++i) out += std::to_string(counts[i]) + "/";
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// All six values are read, but the record's own count byte decides how many are shown.
std::string FormatCountList(const BumpCaliResDat& r, size_t offset) {
  int32_t counts[6];
  for (int i = 0; i < 6; ++i) counts[i] = static_cast<int32_t>(U32(r, offset + 4 * static_cast<size_t>(i)));
  return FormatCountList(counts, r[result::kCountNumber]);
}

std::string CsvCell(std::string_view text, bool fromStation) { return modkit::CsvCell(text, ',', fromStation); }

namespace {

double Pow10f(int n) {
  float v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

std::string FixedDecimals(int decimals, double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

// Formats a stored integer with its own scaling, in the descriptor's unit where possible. The top
// three bits of the format byte are the decimals and the next three an extra power of ten: 0x48
// gives d = 2 and e = 2, so 2500000 / 10000 prints as "250.00".
std::string FormatGasConcentration(const ValueContext& ctx, const uint8_t* report,
                                   const SensorValueDescriptor& descriptor) {
  std::span<const uint8_t> g(report, gas::kReportSize);
  const uint8_t format = g[69];
  const int d = format >> 5, e = (format >> 2) & 7;
  const double divisor = Pow10f(d + e);
  uint32_t v = U32(g, 64);
  const uint8_t u = g[68];
  if (u == descriptor.unitCode) return FixedDecimals(d, v / divisor);
  const uint8_t pf = g[76];
  const double mw = U32(g, 72) / Pow10f((pf >> 5) + ((pf >> 2) & 7));
  const bool converted = ConvertGasUnit(u, descriptor.unitCode, v, static_cast<float>(mw));
  const double value = v / divisor;
  if (converted) return FormatNumber(descriptor.ValueFormat(ctx, false, false), value);
  // When the unit can't be converted, the value is printed with its own decimals and the name of
  // its original unit, so it isn't read as being in the requested one.
  return FixedDecimals(d, value) + "(" + ctx.UnitName(u) + ")";
}

// Writes one block per gas cylinder, listing the gases it contains, and writes nothing for records
// outside inlet mode.
void FormatGasInformation(const EventAll& record, modkit::ReportDocument& doc, ReportContext& ctx) {
  if (!IsInletMode(record)) return;
  auto L = [&](std::string_view key, std::string_view def) { return ctx.labels.Text("report", key, def); };
  const std::string title = L("gas_information", "Gas Information"), inlet = L("inlet", "Inlet"),
                    lot = L("lot_number", "Lot No."), expiry = L("expiration_date", "Expiration Date"),
                    gasLabel = L("gas", "Gas"), conc = L("conc", "Conc.");
  auto& body = ctx.formats.body;
  doc.AppendText(title + "\r\n", body);

  // A cylinder is identified by lot and inlet together, so the same lot on two inlets gets two
  // blocks. All 16 lot bytes are compared, including those after a terminator.
  auto sameCylinder = [](const BumpCaliRptGas& a, const BumpCaliRptGas& b) {
    return std::memcmp(a.data() + gas::kLot, b.data() + gas::kLot, 16) == 0 && a[gas::kInlet] == b[gas::kInlet];
  };
  // Cylinders are listed in the order they first appear. The pointers refer to items in
  // record.gases, which must not change while they are used.
  std::vector<const BumpCaliRptGas*> cylinders;
  for (const auto& item : record.gases) {
    bool known = false;
    for (const auto* c : cylinders) known = known || sameCylinder(*c, item);
    if (!known) cylinders.push_back(&item);
  }
  for (const auto* c : cylinders) {
    const uint8_t inletNumber = (*c)[gas::kInlet];
    doc.AppendText(inlet + "\t" + (inletNumber ? std::to_string(inletNumber) : std::string("N/A")) + "\r\n", body);
    doc.AppendText(lot + "\t" + FixedText(*c, gas::kLot, 16) + "\t" + expiry + "\t" +
                       FormatDueDate(ctx.values, Date3Word(c->data() + gas::kExpiry), 0) + "\r\n",
                   body);
    auto underlined = body;
    underlined.underline = true;
    doc.AppendText(gasLabel + "\t" + conc + "\r\n", underlined);
    for (const auto& item : record.gases) {
      if (!sameCylinder(*c, item)) continue;
      SensorValueDescriptor own;
      own.width = 1;
      own.resolution = 1;
      // Asking for the item's own unit means FormatGasConcentration needs no conversion when the
      // report block has the same unit, and then prints only the number.
      own.unitCode = item[gas::kUnit];
      doc.AppendText(FixedText(item, gas::kName, 48) + "(" + ctx.values.UnitName(item[gas::kUnit]) + ")\t" +
                         FormatGasConcentration(ctx.values, item.data() + gas::kReport, own) + "\r\n",
                     body);
    }
    doc.AppendText("\r\n", body);
  }
}

}  // namespace calreport
