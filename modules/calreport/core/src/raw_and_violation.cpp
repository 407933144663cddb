// The raw calibration data report (tab or CSV cells) and the policy
// violation report of one record.
#include <cstring>
#include <string>

#include "calreport/report_builders.h"
#include "modkit/csv_cell.h"

namespace calreport {
namespace {

constexpr const char* kLineEnd = "\r\n";

// Describes one calibration test as a group of three report columns. The bit is its place in the
// tests-done word, and the slot picks its stored values: 4 bytes per reading, 24 bytes per count
// block.
struct Group {
  const char* key;
  const char* def;
  int bit;
  int slot;  // -1: 2 for an oxygen sensor, else 0
};
// Columns appear in table order, which differs from bit order: zero (bit 2) comes before span (bit
// 1). The concentration choice in the rows goes by index in this table, so moving an entry means
// changing that code too.
constexpr Group kGroups[] = {
    {"fresh_air_cal", "Fresh Air Calibration", 0, 0},
    {"zero_cal", "Zero Calibration", 2, -1},
    {"span_cal", "Span Calibration", 1, 1},
    {"span2_cal", "Span 2 Calibration", 3, 2},
};

}  // namespace

// Writes two tables with the same columns, first the readings and then the raw counts. The csv
// flag only picks the separator, while cells decides whether texts are escaped. Without
// calibration results the document holds a single message and nothing else.
void BuildRawCalibrationReport(const EventAll& rec, modkit::ReportDocument& doc, ReportContext& ctx, bool csv,
                               bool cells) {
  auto L = [&](std::string_view key, std::string_view def) { return ctx.labels.Text("report", key, def); };
  const std::string sep = csv ? "," : "\t";
  // A spreadsheet splits either form at its separator: record texts come
  // from the station, so each cell is kept from reading as a formula and
  // quoted where it holds the separator, a quote or a line break.
  auto cell = [&](std::string_view text, bool fromStation) {
    return cells ? modkit::CsvCell(text, csv ? ',' : '\t', fromStation) : std::string(text);
  };
  const auto& f = ctx.formats;
  doc.SetTabStops(RawColumnLayout());
  if (!rec.HasCalibrationResults()) {
    doc.AppendText(L("no_calibration_data", "No Calibration Data!"), f.body);
    return;
  }
  doc.AppendText(L("company_name", "Norvale Ltd Inc.") + kLineEnd, f.title);
  doc.AppendText(L("calibration_data", "RAW CALIBRATION DATA") + kLineEnd + kLineEnd, f.title);

  // A group gets columns as soon as one enabled sensor ran its test. The headings and the rows all
  // go by this array, which keeps them lined up. With tests done of 0x05 on one sensor and 0x01 on
  // another, the fresh air and zero groups are shown, and the second sensor's zero cells read N/A.
  bool present[4] = {};
  for (const auto& r : rec.results) {
    if (!rec.IsEnabled(r)) continue;
    for (int g = 0; g < 4; ++g) present[g] = present[g] || (U16(r, result::kTestsDone) >> kGroups[g].bit & 1);
  }
  // Looked up for the texts they fix in the other documents, never printed.
  L("freshair_calibration", "FreshAir Calibration");
  L("zero_calibration", "Zero Calibration");
  L("span_calibration", "Span Calibration");
  L("span2_calibration", "Span2 Calibration");
  L("result_pass", "Pass");
  L("result_fail", "Fail");
  L("result_question", "?");
  L("cal", "Calibration");

  doc.AppendText(L("instrument_tested", "Instrument Tested") + kLineEnd, f.heading);
  doc.AppendText(cell(L("product_name", "Product Name"), false) + sep +
                     cell(FixedText(rec.entry, entry::kInstrumentProduct, 32), true) + kLineEnd,
                 f.body);
  doc.AppendText(cell(L("model_name", "Model Name"), false) + sep +
                     cell(FixedText(rec.entry, entry::kInstrumentModel, 16), true) + kLineEnd,
                 f.body);
  doc.AppendText(cell(L("firmware", "FirmWare"), false) + sep +
                     cell(FormatFirmwareText(U32(rec.entry, entry::kInstrumentFirmware)), true) + kLineEnd,
                 f.body);
  doc.AppendText(cell(L("serial_number", "Serial Number"), false) + sep +
                     cell(FixedText(rec.entry, entry::kInstrumentSerial, 16), true) + kLineEnd + kLineEnd,
                 f.body);

  // The three leading separators step over the sensor, serial and date columns, and the three
  // after each label span that group's columns. This line needs its own tab stops, so the column
  // layout is put back afterwards for the lines that follow.
  auto groupHeading = [&] {
    std::string line = sep + sep + sep;
    for (int g = 0; g < 4; ++g)
      if (present[g]) line += cell(L(kGroups[g].key, kGroups[g].def), false) + sep + sep + sep;
    doc.SetTabStops(RawGroupLayout());
    doc.AppendText(line + kLineEnd, f.body);
    doc.SetTabStops(RawColumnLayout());
  };
  // Returns the line instead of appending it, so that it goes into the document together with the
  // rows. Two groups present give nine columns: three fixed and three for each group.
  auto columnHeading = [&](std::string_view dateDefault) {
    std::string line = cell(L("sensors_enabled", "Sensors Enabled"), false) + sep +
                       cell(L("serial_number", "Serial Number"), false) + sep + cell(L("cal_date", dateDefault), false) +
                       sep;
    for (int g = 0; g < 4; ++g)
      if (present[g])
        line += cell(L("conc", "Conc."), false) + sep + cell(L("before", "Before"), false) + sep +
                cell(L("after", "After"), false) + sep;
    return line + kLineEnd;
  };
  // Builds the rows of either table. The counts flag changes only the before and after cells; the
  // concentration is the same in both.
  auto rows = [&](bool counts) {
    std::string text;
    const std::string na = cell(L("result_unknown", "N/A"), false);
    for (const auto& r : rec.results) {
      // This must be the same filter as in the scan that fills the present array. Otherwise a
      // sensor could have run a test that has no columns, and its values would be missing.
      if (!rec.IsEnabled(r)) continue;
      const auto d = SensorValueDescriptor::FromResult(r);
      const bool oxygen = ctx.values.IsOxygenSensor(r[result::kSensorId], r[result::kSubId]);
      text += cell(SensorLabel(ctx.values, r), true) + sep +
              cell(FormatSensorSerial(r.data() + result::kSerial, 10, U32(rec.entry, entry::kInstrumentId)), true) +
              sep + cell(ctx.values.FormatDateTimeBin(r.data() + result::kSensorCalDate, 3), false) + sep;
      for (int g = 0; g < 4; ++g) {
        if (!present[g]) continue;
        // The group exists because of another sensor, so three N/A cells hold its place. Skipping
        // them would shift the later groups to the left.
        if (!(U16(r, result::kTestsDone) >> kGroups[g].bit & 1)) {
          text += na + sep + na + sep + na + sep;
          continue;
        }
        std::string conc;
        // Fresh air holds 20.9 of oxygen, so an oxygen sensor shows that value. For other sensors
        // fresh air is a zero reference, as is the zero calibration for each sensor, and a raw 0
        // is formatted the sensor's own way. The span groups show the gas values stored in the
        // record.
        if (g == 0 && oxygen) conc = FormatNumber(d.ValueFormat(ctx.values, false, true), static_cast<double>(20.9f));
        else if (g <= 1) conc = FormatReadingText(ctx.values, d, 0, 0);
        else if (g == 2) conc = FormatReadingAt(ctx.values, d, r, result::kSpanGas);
        else conc = FormatReadingAt(ctx.values, d, r, result::kSpan2Gas);
        // Only the zero group has slot -1. An oxygen sensor keeps its fresh air values in slot 0
        // and its zero values in slot 2, the same choice AddRawCount makes for the upload.
        const int slot = kGroups[g].slot >= 0 ? kGroups[g].slot : (oxygen ? 2 : 0);
        std::string before, after;
        if (counts) {
          // A count block holds six 4-byte counts, so slot 2 starts 48 bytes in.
          before = FormatCountList(r, result::kCountsBefore + 24 * static_cast<size_t>(slot));
          after = FormatCountList(r, result::kCountsAfter + 24 * static_cast<size_t>(slot));
        } else {
          before = FormatReadingAt(ctx.values, d, r, result::kReadingsBefore + 4 * static_cast<size_t>(slot));
          after = FormatReadingAt(ctx.values, d, r, result::kReadingsAfter + 4 * static_cast<size_t>(slot));
        }
        text += cell(conc, false) + sep + cell(before, false) + sep + cell(after, false) + sep;
      }
      text += kLineEnd;
    }
    return text;
  };

  doc.AppendText(L("reading", "Reading") + kLineEnd, f.heading);
  groupHeading();
  // The group heading has to be in the document before this call, as its line stands above the
  // column titles.
  doc.AppendText(columnHeading("Cal. Date") + rows(false) + kLineEnd, f.body);
  doc.AppendText(L("raw_value", "Raw Counts") + kLineEnd, f.heading);
  groupHeading();
  doc.AppendText(columnHeading("Cal. Date") + rows(true) + kLineEnd, f.body);
}

// Writes tab-separated lines for one record. Without a policy violation it writes a single message
// and stops.
void BuildViolationReport(const EventAll& rec, modkit::ReportDocument& doc, ReportContext& ctx) {
  auto L = [&](std::string_view key, std::string_view def) { return ctx.labels.Text("report", key, def); };
  const auto& f = ctx.formats;
  if (!rec.HasPolicyViolation()) {
    doc.AppendText(L("no_violation_report", "No Policy Violation Report!"), f.body);
    return;
  }
  const std::string model = FixedText(rec.entry, entry::kInstrumentModel, 16);
  const std::string serial = FixedText(rec.entry, entry::kInstrumentSerial, 16);
  doc.AppendText(L("company_name", "Norvale Ltd Inc.") + kLineEnd, f.title);
  doc.AppendText(L("calibration_bump_test", "Calibration/Bump Test") + kLineEnd +
                     L("policy_violation_report", "Policy Violation Report") + kLineEnd,
                 f.title);
  doc.AppendText(L("report_no", "No.:____________________") + kLineEnd + kLineEnd, f.title);
  doc.AppendText(L("violation_summary", "VIOLATION SUMMARY") + kLineEnd, f.heading);
  doc.AppendText(std::string(kLineEnd) +
                     L("violation_declaration",
                       "Bump Test/Calibration prompt was ignored by the user. The instrument may have been used "
                       "without being bump tested/calibrated to policy.") +
                     kLineEnd,
                 f.body);
  const uint8_t* bump = rec.entry.data() + entry::kBumpDate;
  const uint8_t* cal = rec.entry.data() + entry::kCalDate;
  // Shows the later of the two dates, and the calibration date when they are equal. Comparing raw
  // bytes gives the later date only while the dates are stored with the most significant part
  // first.
  const uint8_t* when = std::memcmp(bump, cal, 8) > 0 ? bump : cal;
  doc.AppendText(std::string(kLineEnd) + L("violation_date", "Violation Date") + "\t" +
                     ctx.values.FormatDateTimeBin(when, 8) + kLineEnd,
                 f.body);
  doc.AppendText(L("product_name", "Product Name") + "\t" + model + kLineEnd, f.body);
  doc.AppendText(L("serial_number", "Serial Number") + "\t" + serial + kLineEnd + kLineEnd, f.body);
  doc.AppendText(L("instrument_info", "Instrument Info") + kLineEnd, f.heading);
  doc.AppendText(std::string(kLineEnd) + ctx.productNameLabel + "\t" +
                     FixedText(rec.entry, entry::kInstrumentProduct, 32) + kLineEnd,
                 f.body);
  doc.AppendText(L("model_name", "Model Name") + "\t" + model + kLineEnd, f.body);
  doc.AppendText(L("firmware", "FirmWare") + "\t" + FormatFirmwareText(U32(rec.entry, entry::kInstrumentFirmware)) +
                     kLineEnd,
                 f.body);
  doc.AppendText(L("serial_number", "Serial Number") + "\t" + serial + kLineEnd, f.body);
  std::string installed;
  // Lists each sensor in the record, with no check for enabled ones as in the raw report. The
  // comma goes before each name but the first, so none is left at the end.
  for (size_t i = 0; i < rec.results.size(); ++i)
    installed += (i ? "," : "") + SensorLabel(ctx.values, rec.results[i]);
  doc.AppendText(L("sensors_installed", "Sensors Installed") + "\t" + installed + kLineEnd, f.body);

  // Bits 0 to 3 are the calibration tests and bit 4 is the bump test, the same split as the masks
  // 0x0F and 0x10 in the fleet upload. One missed calibration test is enough to list the sensor.
  auto calMissed = [](const BumpCaliResDat& r) {
    for (int bit = 0; bit < 4; ++bit)
      if (IsTestMissed(r, bit)) return true;
    return false;
  };
  auto bumpMissed = [](const BumpCaliResDat& r) { return IsTestMissed(r, 4); };
  // Writes one overdue block, for calibration or bump depending on the test and offsets passed in.
  // The date and interval offsets must belong to the same kind of test as the missed check, or the
  // due date would be wrong.
  auto overdue = [&](auto missed, std::string_view key, std::string_view def, size_t dateOff, size_t daysOff) {
    bool any = false;
    // Looks through the sensors before writing anything, so that no heading appears without names
    // below it.
    for (const auto& r : rec.results) any = any || missed(r);
    if (!any) return;
    doc.AppendText(std::string(kLineEnd) + L(key, def) + kLineEnd, f.body);
    // Both lines grow in the same loop, one tab per sensor, which puts each due date under its
    // sensor's name. The names start with a tab because the dates line has a label in that column.
    std::string names = "\t", dates = L("date_became_overdue", "Date became overdue") + "\t";
    for (const auto& r : rec.results) {
      if (!missed(r)) continue;
      names += SensorLabel(ctx.values, r) + "\t";
      dates += FormatDueDate(ctx.values, Date3Word(r.data() + dateOff), U16(r, daysOff)) + "\t";
    }
    doc.AppendText(names + kLineEnd, f.body);
    doc.AppendText(dates + kLineEnd, f.body);
  };
  // The two blocks are independent: a sensor that missed both kinds of test is listed in each,
  // with its own due date.
  overdue(calMissed, "sensors_that_were_calibration_overdue", "Sensors that were overdue and were not calibrated",
          result::kLastCalDate, result::kCalInterval);
  overdue(bumpMissed, "sensors_that_were_bump_overdue", "Sensors that were overdue and were not bump tested",
          result::kLastBumpDate, result::kBumpInterval);
}

}  // namespace calreport
