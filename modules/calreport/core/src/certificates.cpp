// The calibration certificate and the bump test certificate of one record.
#include <string>

#include "calreport/report_builders.h"

namespace calreport {
namespace {

constexpr const char* kCrlf = "\r\n";

// One builder run: labels from section "report", text collected and handed
// to the document block by block.
struct Writer {
  const EventAll& rec;
  modkit::ReportDocument& doc;
  ReportContext& ctx;
  // Gathered by << and not in the document until a Flush; text left here when the Writer goes is
  // lost.
  std::string pending;
  // Flush fits cells to these stops, so they must equal the document's. The initial value does not
  // reach the document, so both builders call Layout(StandardLayout()) before their first text.
  std::vector<int> layout = StandardLayout();

  std::string L(std::string_view key, std::string_view def) { return ctx.labels.Text("report", key, def); }
  Writer& operator<<(std::string_view s) {
    pending.append(s);
    return *this;
  }
  // The new stops also hold for text still pending, so flush before switching. The document is
  // told in the same step, which keeps its stops and the ones used for fitting equal.
  void Layout(std::vector<int> widths) {
    layout = std::move(widths);
    doc.SetTabStops(layout);
  }
  void Flush(const modkit::ReportTextFormat& f, bool keepWithNext = false) {
    doc.SetKeepWithNext(keepWithNext);
    doc.AppendText(FitCellsToStops(pending, layout, f, ctx.measure), f);
    doc.SetKeepWithNext(false);
    pending.clear();
  }
  void Title() { Flush(ctx.formats.title); }
  // A heading is printed on the page of what it heads.
  void Heading() { Flush(ctx.formats.heading, true); }
  void Body() { Flush(ctx.formats.body); }
  // A table's column titles stay with its first row.
  void ColumnTitles() { Flush(ctx.formats.body, true); }

  std::string ResultWord(uint16_t code, std::string_view questionDefault) {
    switch (code) {
      case 1: return L("result_pass", "Pass");
      case 2: return L("result_fail", "Fail");
      case 3: return L("result_question", questionDefault);
      default: return L("result_unknown", "N/A");
    }
  }
  std::string Text(size_t off, size_t width) { return FixedText(rec.entry, off, width); }
  uint16_t EntryResult(int k) { return U16(rec.entry, entry::kResults + 2 * static_cast<size_t>(k)); }

  void Header(std::string_view titleKey, std::string_view titleDefault) {
    *this << L("company_name", "Norvale Ltd Inc.") << kCrlf;
    Title();
    *this << L(titleKey, titleDefault) << kCrlf;
    Title();
    *this << L("report_no", "No.:____________________") << kCrlf << kCrlf;
    Title();
  }

  void InstrumentBlock() {
    *this << L("instrument_tested", "Instrument Tested") << kCrlf;
    Heading();
    *this << L("product_name", "Product Name") << "\t" << Text(entry::kInstrumentProduct, 32) << kCrlf;
    Body();
    *this << L("model_name", "Model Name") << "\t" << Text(entry::kInstrumentModel, 16) << kCrlf;
    Body();
    *this << L("firmware", "FirmWare") << "\t" << FormatFirmwareText(U32(rec.entry, entry::kInstrumentFirmware))
          << kCrlf;
    Body();
    *this << L("serial_number", "Serial Number") << "\t" << Text(entry::kInstrumentSerial, 16) << kCrlf << kCrlf;
    Body();
  }

  // The calibration certificate gives each unit one stop of the station
  // layout; the bump certificate keeps the standard layout and lets the
  // controller column span two stops.
  void StationBlock(bool bumpStyle) {
    const uint8_t flags = rec.entry[entry::kStationFlags];
    // With neither of the low two bits set the block is left out. Bit 0 alone adds the controller
    // column, while the cradle column is printed in either case: flags 0x02 gives label and
    // cradle, 0x01 gives label, controller and cradle.
    if (!(flags & 0x03)) return;
    const bool controller = flags & 0x01;
    *this << L("ombrel2_calibration_system", "Ombrel2 Test and Calibration System") << kCrlf;
    Heading();
    // Switched only after the heading is flushed, and back only after the table is, since pending
    // text takes the stops in force at the flush.
    if (!bumpStyle) Layout(StationLayout());
    const std::string ctrlGap = bumpStyle ? "\t\t" : "\t";
    *this << "\t";
    if (controller) *this << L("controller", "Controller") << ctrlGap;
    *this << L("cradle", "Cradle") << "\t" << kCrlf;
    struct Row {
      std::string label;
      std::string controllerValue, cradleValue;
      bool productRow;
    };
    const Row rows[] = {
        {L("product_name", "Product Name"), Text(entry::kControllerProduct, 32), Text(entry::kCradleProduct, 32), true},
        {L("model_name", "Model Name"), Text(entry::kControllerModel, 16), Text(entry::kCradleModel, 16), false},
        {L("firmware", "FirmWare"), FormatFirmwareText(U32(rec.entry, entry::kControllerFirmware)),
         FormatFirmwareText(U32(rec.entry, entry::kCradleFirmware)), false},
        {L("serial_number", "Serial Number"), Text(entry::kControllerSerial, 16), Text(entry::kCradleSerial, 16),
         false},
    };
    for (const Row& row : rows) {
      *this << row.label << "\t";
      // The product name's one TAB reaches the cradle column only past a
      // name wider than one stop; fitted, every row aims at that column.
      const bool twoStops = bumpStyle && (!row.productRow || ctx.measure);
      if (controller) *this << row.controllerValue << (twoStops ? "\t\t" : "\t");
      *this << row.cradleValue << "\t" << kCrlf;
    }
    *this << kCrlf;
    Body();
    if (!bumpStyle) Layout(StandardLayout());
  }

  // The passed bit counts only where the tested bit is set. With tested 0x03 and passed 0x01, bit
  // 0 gives Pass, bit 1 Fail and bit 2 N/A.
  std::string AlarmValue(int bit) {
    const uint8_t tested = rec.entry[entry::kAlarmsTested], passed = rec.entry[entry::kAlarmsPassed];
    if (!(tested >> bit & 1)) return "N/A";
    return (passed >> bit & 1) ? L("result_pass", "Pass") : L("result_fail", "Fail");
  }

  // The visual alarm's bit must be the one above the audible alarm's: passing 2 reads bits 2 and
  // 3.
  void AlarmRows(int audibleBit, bool leadingLine) {
    if (leadingLine) *this << kCrlf;
    *this << L("audible_alarm", "Audible Alarm") << "\t" << AlarmValue(audibleBit) << kCrlf;
    *this << L("visual_alarm", "Visual Alarm") << "\t" << AlarmValue(audibleBit + 1) << kCrlf << kCrlf;
    Body();
  }

  // FormatGasInformation writes to the document itself, past pending, so pending must be flushed
  // first or its text would come out after the gases. Both callers run AlarmRows just before,
  // which ends in Body.
  void GasSection() {
    Layout(GasInformationLayout());
    FormatGasInformation(rec, doc, ctx);
    Layout(StandardLayout());
  }

  void AlarmSettings(std::string_view headerDefault, bool leadingLine) {
    if (leadingLine) *this << kCrlf;
    *this << L("alarm_settings", headerDefault) << "\t" << L("low", "Low") << "\t" << L("high", "High") << "\t"
          << L("stel", "STEL") << "\t" << L("twa", "TWA") << kCrlf;
    for (const auto& r : rec.results) {
      const auto d = SensorValueDescriptor::FromResult(r);
      *this << SensorLabel(ctx.values, r) << "\t";
      const uint8_t set = r[result::kAlarmSet];
      // Pairs of a bit in kAlarmSet and the offset of that alarm's value, in column order. A set
      // byte of 0x22 has bits 1 and 5, so low and STEL show values while high and TWA show N/A.
      const std::pair<int, size_t> alarms[] = {
          {1, result::kAlarmLow}, {2, result::kAlarmHigh}, {5, result::kAlarmStel}, {6, result::kAlarmTwa}};
      for (auto [bit, off] : alarms)
        *this << ((set >> bit & 1) ? FormatReadingAt(ctx.values, d, r, off) : std::string("N/A")) << "\t";
      *this << kCrlf;
    }
    *this << kCrlf;
    Body();
  }

  std::string DaysCell(int days) {
    if (days < 0) return "N/A";
    return std::to_string(days) + " " + L("days", "Days");
  }

  // One line per sensor: due date and days left from the record's date.
  void DueTable(std::string_view key, std::string_view def, size_t startOffset, size_t daysOffset,
                size_t referenceOffset, bool trailingLine) {
    *this << L(key, def) << "\t" << L("on", "On") << "\t" << L("in", "In") << kCrlf;
    // The certificate's own date, not the day of printing, so a later reprint gives the same count
    // of days.
    const uint32_t reference = Date3Word(rec.entry.data() + referenceOffset);
    for (size_t i = 0; i < rec.results.size(); ++i) {
      const auto& r = rec.results[i];
      const uint32_t start = Date3Word(r.data() + startOffset);
      const int days = U16(r, daysOffset);
      *this << SensorLabel(ctx.values, r) << "\t" << FormatDueDate(ctx.values, start, days) << "\t"
            << DaysCell(DaysLeft(reference, start, days)) << "\t";
      // Without trailingLine the last row gets no line end. With three sensors, rows one and two
      // end in kCrlf and row three does not; with trailingLine it does, and a blank line follows.
      if (i + 1 < rec.results.size() || trailingLine) *this << kCrlf;
    }
    if (trailingLine) *this << kCrlf;
    Body();
  }

  std::string Serial(const BumpCaliResDat& r) {
    return FormatSensorSerial(r.data() + result::kSerial, 10, U32(rec.entry, entry::kInstrumentId));
  }
};

// One table of the calibration details. bit is tested in both kTestsDone and kTestsPassed;
// maskOffset is the byte offset in a gas record of the 16-bit mask telling which sensor slots that
// gas served in this step.
struct StepTable {
  const char* key;
  const char* def;
  int bit;
  size_t maskOffset;
  int slot;  // reading slot; -1: 2 for an oxygen sensor, else 0
};

}  // namespace

// Prints from the summary down to the due tables in one pass. Each part leaves pending empty and
// the standard stops in force, which the next part relies on.
void BuildCalibrationCertificate(const EventAll& rec, modkit::ReportDocument& doc, ReportContext& ctx) {
  Writer w{rec, doc, ctx, {}};
  w.Layout(StandardLayout());
  if (!rec.HasCalibrationResults()) {
    w << w.L("no_calibration_certificate", "No Calibration Certificate!");
    w.Body();
    return;
  }
  w.Header("calibration_certificate", "CALIBRATION CERTIFICATE");
  w << w.L("calibration_summary", "CALIBRATION SUMMARY") << kCrlf << kCrlf;
  w.Heading();
  // The numbers are indexes for EntryResult, and the printed order is not the stored one: zero is
  // word 3 and comes before span, word 2.
  const std::pair<const char*, std::pair<const char*, int>> summary[] = {
      {"freshair_calibration", {"FreshAir Calibration", 1}},
      {"zero_calibration", {"Zero Calibration", 3}},
      {"span_calibration", {"Span Calibration", 2}},
      {"span2_calibration", {"Span2 Calibration", 4}}};
  for (const auto& [key, v] : summary) {
    w << w.L(key, v.first) << "\t" << w.ResultWord(w.EntryResult(v.second), "Pass?") << kCrlf;
    w.Body();
  }
  w << kCrlf;
  w.Body();
  w << w.L("recommended_action", "Recommended Action") << "\t" << std::string(30, '_') << kCrlf << kCrlf;
  w.Body();
  w << w.L("calibration_performed_on", "Calibration performed on") << "\t"
    << ctx.values.FormatDateTimeBin(rec.entry.data() + entry::kCalDate, 8) << kCrlf << kCrlf;
  w.Body();
  w.InstrumentBlock();
  w.StationBlock(false);
  w << w.L("calibration_detailed_results", "CALIBRATION DETAILED RESULTS") << kCrlf << kCrlf;
  w.Heading();
  // From format 2 on the calibration's alarm bits are 2 and 3; in earlier records this certificate
  // reads bits 0 and 1, the same pair as the bump certificate.
  const bool newFormat = rec.entry[entry::kFormat] >= 2;
  w.AlarmRows(newFormat ? 2 : 0, false);
  w.GasSection();

  const bool inlet = IsInletMode(rec);
  const std::string gasLabel = inlet ? w.L("gas_inlet", "Gas(Inlet)") : w.L("gas", "Gas");
  // In print order. Each mask sits at 88 + 2 * bit, so bit 2, the zero step, has its mask at 92.
  const StepTable tables[] = {
      {"fresh_air_calibration_results", "Fresh Air Calibration Results", 0, 88, 0},
      {"zero_calibration_results", "Zero Calibration Results", 2, 92, -1},
      {"span_calibration_results", "Span Calibration Results", 1, 90, 1},
      {"span2_calibration_results", "Span2 Calibration Results", 3, 94, 2},
  };
  const std::string noResult = w.L("result_unknown", "N/A");
  for (const StepTable& t : tables) {
    w << w.L(t.key, t.def) << kCrlf;
    w.Heading();
    // The upper title line has stops of its own. It is flushed before the standard stops return,
    // or its three TABs would be laid out to those.
    w.Layout(ReadingHeaderLayout());
    w << "\t\t\t" << w.L("reading", "Reading") << "\t\t" << kCrlf;
    w.ColumnTitles();
    w.Layout(StandardLayout());
    w << w.L("sensors_enabled", "Sensors Enabled") << "\t" << gasLabel << "\t" << w.L("conc", "Conc.") << "\t"
      << w.L("reading_bc", "Before Cal.") << "\t" << w.L("reading_ac", "After Cal.") << "\t"
      << w.L("result", "Result") << kCrlf;
    w.ColumnTitles();
    for (const auto& r : rec.results) {
      if (!rec.IsEnabled(r)) continue;
      w << SensorLabel(ctx.values, r) << "\t";
      const uint16_t done = U16(r, result::kTestsDone), passed = U16(r, result::kTestsPassed);
      if (!(done >> t.bit & 1)) {
        // Five cells for gas, concentration, before, after and result, so the row keeps its shape
        // when the step was not done.
        for (int i = 0; i < 5; ++i) w << noResult << "\t";
        w << kCrlf;
        continue;
      }
      const auto d = SensorValueDescriptor::FromResult(r);
      const bool oxygen = ctx.values.IsOxygenSensor(r[result::kSensorId], r[result::kSubId]);
      // At most 31, and the 16-bit mask is widened to 32 bits below, so the shift is defined for
      // each value. Slots 16 to 31 meet only zero bits and find no gas.
      const unsigned slotBit = r[result::kSlot] & 31u;
      // The first gas whose mask names this sensor's slot wins; later matches are ignored. It
      // points into rec.gases, and null means that no gas was recorded for the step.
      const BumpCaliRptGas* used = nullptr;
      for (const auto& item : rec.gases)
        if (!used && (static_cast<uint32_t>(U16(item, t.maskOffset)) >> slotBit & 1u)) used = &item;
      if (used) {
        std::string name = FixedText(*used, gas::kName, 48);
        if (inlet) name += "(" + std::to_string((*used)[gas::kInlet]) + ")";
        w << name << "\t" << FormatGasConcentration(ctx.values, used->data() + gas::kReport, d) << "\t";
      } else if (t.bit == 0) {
        // Fresh air needs no gas record: the cell then shows what plain air holds, 20.9 for an
        // oxygen sensor and 0 for others. Any other step without a gas shows the unknown word in
        // both cells.
        w << w.L("fresh_air_gas", "Fresh Air") << "\t"
          << FormatNumber(d.ValueFormat(ctx.values, false, true), oxygen ? static_cast<double>(20.9f) : 0.0) << "\t";
      } else {
        w << noResult << "\t" << noResult << "\t";
      }
      // An oxygen sensor's zero reading is in slot 2, the slot the Span2 table also reads, so it
      // lies 8 bytes into the before and after readings; other sensors use slot 0 for zero.
      const int slot = t.slot >= 0 ? t.slot : (oxygen ? 2 : 0);
      w << FormatReadingAt(ctx.values, d, r, result::kReadingsBefore + 4 * static_cast<size_t>(slot)) << "\t"
        << FormatReadingAt(ctx.values, d, r, result::kReadingsAfter + 4 * static_cast<size_t>(slot)) << "\t"
        << ((passed >> t.bit & 1) ? w.L("result_pass", "Pass") : w.L("result_fail", "Fail")) << "\t" << kCrlf;
    }
    w << kCrlf;
    w.Body();
  }

  w << w.L("sensor_information", "SENSOR INFORMATION") << kCrlf;
  w.Heading();
  w << w.L("sensors_installed", "Sensors Installed") << "\t" << w.L("serial_number", "Serial Number") << "\t"
    << w.L("status", "Status") << kCrlf;
  w.ColumnTitles();
  for (const auto& r : rec.results)
    w << SensorLabel(ctx.values, r) << "\t" << w.Serial(r) << "\t"
      << (rec.IsEnabled(r) ? w.L("enable", "Enable") : w.L("disable", "Disable")) << "\t" << kCrlf;
  w << kCrlf;
  w.Body();
  w.AlarmSettings("Alarm Settings:", false);
  w.DueTable("next_calib_due", "Next Calib. Due:", result::kLastCalDate, result::kCalInterval, entry::kCalDate, true);
  w.DueTable("warranty_expires", "Warranty Expires:", result::kWarrantyStart, result::kWarrantyDays, entry::kCalDate,
             false);
}

void BuildBumpTestCertificate(const EventAll& rec, modkit::ReportDocument& doc, ReportContext& ctx) {
  Writer w{rec, doc, ctx, {}};
  w.Layout(StandardLayout());
  if (!rec.HasBumpResults()) {
    w << w.L("no_bump_test_certificate", "No Bump Test Certificate!");
    w.Body();
    return;
  }
  w.Header("bump_test_certificate", "BUMP TEST CERTIFICATE");
  w << w.L("test_summary", "TEST SUMMARY") << kCrlf << kCrlf;
  w.Heading();
  w << w.L("bump_test_result", "Bump Test Result") << "\t" << w.ResultWord(w.EntryResult(5), "?") << kCrlf;
  w.Body();
  w << kCrlf;
  w.Body();
  w << w.L("recommended_action", "Recommended Action") << "\t" << std::string(30, '_') << kCrlf << kCrlf;
  w.Body();
  w << w.L("test_performed_on", "Test performed on") << "\t"
    << ctx.values.FormatDateTimeBin(rec.entry.data() + entry::kBumpDate, 8) << kCrlf << kCrlf;
  w.Body();
  w.InstrumentBlock();
  w.StationBlock(true);
  w << w.L("detailed_test_results", "DETAILED TEST RESULTS") << kCrlf;
  w.Heading();
  w.AlarmRows(0, true);
  w.GasSection();

  w << w.L("sensors_installed", "Sensors Installed") << "\t" << w.L("serial_number", "Serial Number") << "\t"
    << w.L("status", "Status") << "\t" << w.L("result", "Result") << kCrlf;
  for (const auto& r : rec.results) {
    const bool enabled = rec.IsEnabled(r);
    // Stays for a disabled sensor and for one not tested. Mask 0x10 is bit 4 of the same two words
    // whose bits 0 to 3 hold the calibration steps.
    std::string outcome = w.L("result_unknown", "N/A");
    if (enabled && (U16(r, result::kTestsDone) & 0x10))
      outcome = (U16(r, result::kTestsPassed) & 0x10) ? w.L("result_pass", "Pass") : w.L("result_fail", "Fail");
    w << SensorLabel(ctx.values, r) << "\t" << w.Serial(r) << "\t"
      << (enabled ? w.L("enable", "Enable") : w.L("disable", "Disable")) << "\t" << outcome << "\t" << kCrlf;
  }
  w << kCrlf;
  w.Body();
  w << w.L("sensor_information", "SENSOR INFORMATION") << kCrlf;
  w.Heading();
  w.AlarmSettings("Alarm Settings", true);
  w.DueTable("next_test_due", "Next Test Due", result::kLastBumpDate, result::kBumpInterval, entry::kBumpDate, false);
}

// Goes record by record, and within a record in the order calibration, bump test, violation. A
// kind is printed when its entry in kinds is not zero and the record holds such results; null
// records are passed over.
void BuildSelectedReports(std::span<const EventAll* const> records, const std::array<int, 3>& kinds,
                          modkit::ReportDocument& doc, ReportContext& ctx) {
  using Builder = void (*)(const EventAll&, modkit::ReportDocument&, ReportContext&);
  // kBuilders, has and kinds share one index, so their order must change together.
  static constexpr Builder kBuilders[3] = {BuildCalibrationCertificate, BuildBumpTestCertificate, BuildViolationReport};
  // Cleared only after a report has been built, so skipped records and kinds leave no empty page:
  // two reports get one page break between them.
  bool first = true;
  for (const EventAll* r : records) {
    if (!r) continue;
    const bool has[3] = {r->HasCalibrationResults(), r->HasBumpResults(), r->HasPolicyViolation()};
    for (size_t kind = 0; kind < 3; ++kind) {
      if (!kinds[kind] || !has[kind]) continue;
      if (!first) doc.AppendRtf(kPageBreakRtf);
      kBuilders[kind](*r, doc, ctx);
      first = false;
    }
  }
}

}  // namespace calreport
