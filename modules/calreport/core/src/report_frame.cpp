// What every document of the module shares: formats, layouts, labels, the
// sensor label, the gas information section and the concentration text.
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

std::vector<int> StandardLayout() { return {2800, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600}; }
std::vector<int> StationLayout() { return {2800, 3200, 3200, 3200, 3200, 3200, 3200, 3200, 3200}; }
std::vector<int> ReadingHeaderLayout() {
  auto w = StandardLayout();
  w[4] /= 2;
  w[2] += w[4];
  return w;
}
std::vector<int> GasInformationLayout() {
  auto w = StandardLayout();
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
  for (int i = 0; i < 4; ++i) w.insert(w.end(), {3000, 300, 300});
  return w;
}

bool IsInletMode(const EventAll& record) {
  return record.entry[entry::kFormat] > 1 && !(record.entry[entry::kStationFlags] & 0x04);
}

std::string SensorLabel(const ValueContext& ctx, const BumpCaliResDat& r) {
  return FixedText(r, result::kName, 10) + "(" + ctx.UnitName(ctx.GammaUnit(r[result::kUnit])) + ")";
}

std::string FormatCountList(const int32_t* counts, int count) {
  std::string out;
  for (int i = 0; i < count && i < 6; ++i) out += std::to_string(counts[i]) + "/";
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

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
  return FixedDecimals(d, value) + "(" + ctx.UnitName(u) + ")";
}

void FormatGasInformation(const EventAll& record, modkit::ReportDocument& doc, ReportContext& ctx) {
  if (!IsInletMode(record)) return;
  auto L = [&](std::string_view key, std::string_view def) { return ctx.labels.Text("report", key, def); };
  const std::string title = L("gas_information", "Gas Information"), inlet = L("inlet", "Inlet"),
                    lot = L("lot_number", "Lot No."), expiry = L("expiration_date", "Expiration Date"),
                    gasLabel = L("gas", "Gas"), conc = L("conc", "Conc.");
  auto& body = ctx.formats.body;
  doc.AppendText(title + "\r\n", body);

  auto sameCylinder = [](const BumpCaliRptGas& a, const BumpCaliRptGas& b) {
    return std::memcmp(a.data() + gas::kLot, b.data() + gas::kLot, 16) == 0 && a[gas::kInlet] == b[gas::kInlet];
  };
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
      own.unitCode = item[gas::kUnit];
      doc.AppendText(FixedText(item, gas::kName, 48) + "(" + ctx.values.UnitName(item[gas::kUnit]) + ")\t" +
                         FormatGasConcentration(ctx.values, item.data() + gas::kReport, own) + "\r\n",
                     body);
    }
    doc.AppendText("\r\n", body);
  }
}

}  // namespace calreport
