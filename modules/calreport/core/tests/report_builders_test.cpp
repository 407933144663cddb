// The four documents of fixture records: their text, formats and tab stops,
// the RTF read back by unrtf and the CSV read back by Python's csv module.
#include <gtest/gtest.h>

#include <fstream>

#include "calreport/lang_manager.h"
#include "fixture_records.h"
#include "test_support.h"

namespace calreport {
namespace {

using stationsim::GasSpec;
using stationsim::RecordSpec;
using stationsim::SensorSpec;
using testing::MakeRecord;

// The document as lines, one per paragraph, with the format of its first run
// ('T'itle, 'H'eading, 'B'ody) and its tab stops.
struct Line {
  std::string text;
  // Any first-run format other than those three gives 'U', so a heading row in a special format is
  // told from a 'B' line; '?' stays for a paragraph without runs.
  char format;
  std::vector<int> stops;
};

class Documents : public ::testing::Test {
protected:
  // Members are initialised in the order declared, and ctx is built from tables.Values() and
  // labels, so both must stay above it.
  testing::Tables tables;
  // No such file is there to read, so the labels the tests expect are the English defaults that
  // the builders pass in.
  CLangManager labels{"no-language-file.ini", "report", 0};
  ReportContext ctx{tables.Values(), labels};
  modkit::ReportDocument doc;

  std::vector<Line> Lines() const {
    std::vector<Line> out;
    for (const auto& block : doc.Blocks()) {
      const auto* p = std::get_if<modkit::ReportParagraph>(&block);
      // Page breaks and other blocks that are not paragraphs are left out, so line indexes count
      // paragraphs alone.
      if (!p) continue;
      Line l{"", '?', p->tabStops};
      for (const auto& run : p->runs) l.text += run.text;
      if (!p->runs.empty()) {
        const auto& f = p->runs.front().format;
        l.format = f == ctx.formats.title ? 'T' : f == ctx.formats.heading ? 'H' : f == ctx.formats.body ? 'B' : 'U';
      }
      out.push_back(l);
    }
    return out;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& l : Lines()) out.push_back(l.text);
    return out;
  }
  // Returns the first line in document order that begins with the prefix, or null. When several
  // tables start their lines alike, the prefix must reach into the next cell to pick the right
  // one.
  const Line* Find(const std::string& prefix) const {
    // The lines live in one static vector that the next Find or FindText fills anew. A returned
    // pointer is good only until then, so tests finish with it before they look up another line.
    static std::vector<Line> lines;
    lines = Lines();
    for (const auto& l : lines)
      if (l.text.rfind(prefix, 0) == 0) return &l;
    return nullptr;
  }
  std::string FindText(const std::string& prefix) const {
    const Line* l = Find(prefix);
    // A line not found comes back as text naming the prefix, so the comparison fails with a
    // readable message instead of reading through null.
    return l ? l->text : "<missing " + prefix + ">";
  }
};

// Alarm bits 2 and 3 are tested and only bit 2 passed (0x0C against 0x04), hence Audible "Pass"
// and Visual "Fail". results[3] = 0 makes the zero calibration summary "N/A". gasCount must agree
// with the three gases of InletGases.
RecordSpec InletRecord() {
  RecordSpec spec;
  spec.format = 2;
  spec.stationFlags = 0x01;
  spec.alarmsTested = 0x0C;
  spec.alarmsPassed = 0x04;
  spec.results[0] = 3;
  spec.results[3] = 0;
  spec.gasCount = 3;
  return spec;
}

// masks[1] ties a gas to sensor slots for the span step: 0x0002 is slot 1, the H2S sensor. The
// second carbon monoxide cylinder has no bit there, so it shows in the gas information but the CO
// span line still names inlet 1.
std::vector<GasSpec> InletGases() {
  GasSpec co;
  GasSpec h2s;
  h2s.name = "Hydrogen sulfide";
  h2s.conc = 250;
  // 250 with one decimal reads 25.0.
  h2s.format = 0x20;  // one decimal
  h2s.masks[1] = 0x0002;
  GasSpec other = co;
  other.inlet = 2;
  other.conc = 1234;
  // 1234 with two decimals is 12.34; the exponent divides it by ten once more to 1.234, shown with
  // two decimals as 1.23.
  other.format = 0x44;  // d = 2, e = 1
  other.masks[1] = 0;
  return {co, h2s, other};
}

TEST_F(Documents, CalibrationCertificateInInletModeWithOxygenAndSlot16) {
  SensorSpec co;
  SensorSpec h2s;
  h2s.name = "H2S";
  h2s.id = 2;
  h2s.slot = 1;
  // Only the span bit is done and nothing passed, so H2S must read "Fail" in the span table and
  // "N/A" in the fresh air table.
  h2s.done = 0x02;
  h2s.passed = 0;
  auto o2 = testing::Oxygen(2);
  SensorSpec hidden = co;
  hidden.name = "SLOT16";
  hidden.slot = 16;
  EventAll rec = MakeRecord(InletRecord(), {co, h2s, o2, hidden}, InletGases());
  // Written into the finished record: the bits of slots 0 to 7 are on, which takes in the first
  // three sensors. Slot 16 has no bit here.
  rec.entry[entry::kEnabledMask] = 0xFF;
  BuildCalibrationCertificate(rec, doc, ctx);
  auto lines = Lines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0].text, "Norvale Ltd Inc.");
  EXPECT_EQ(lines[0].format, 'T');
  EXPECT_EQ(lines[0].stops, StandardLayout().size() ? std::vector<int>({2800, 4400, 6000, 7600, 9200, 10800, 12400,
                                                                          14000, 15600})
                                                     : std::vector<int>{});
  EXPECT_EQ(FindText("FreshAir Calibration"), "FreshAir Calibration\tPass");
  // The summary word comes from the record's own result code, not from the sensors: O2 has a
  // passed zero line further down while this reads "N/A".
  EXPECT_EQ(FindText("Zero Calibration"), "Zero Calibration\tN/A");
  EXPECT_EQ(FindText("Span2 Calibration"), "Span2 Calibration\tN/A");
  EXPECT_EQ(FindText("Calibration performed on"), "Calibration performed on\t2024/05/06 09:00:00");
  EXPECT_EQ(FindText("FirmWare"), "FirmWare\tV1.23A");
  // Controller only: both columns, the cradle column from the cradle fields.
  const Line* station = Find("\tController");
  ASSERT_TRUE(station);
  EXPECT_EQ(station->text, "\tController\tCradle\t");
  // The standard second stop is 4400; this table moves it to 6000 to make room for the wider
  // Controller column.
  EXPECT_EQ(station->stops[1], 6000);
  EXPECT_EQ(FindText("Serial Number\tCTL"), "Serial Number\tCTL0001\tCRD0001\t");
  // Format 2: the alarm bits 2 and 3.
  EXPECT_EQ(FindText("Audible Alarm"), "Audible Alarm\tPass");
  EXPECT_EQ(FindText("Visual Alarm"), "Visual Alarm\tFail");
  // Gas information: two cylinders of one lot, by inlet.
  EXPECT_EQ(FindText("Inlet\t1"), "Inlet\t1");
  EXPECT_EQ(FindText("Inlet\t2"), "Inlet\t2");
  EXPECT_EQ(FindText("Lot No."), "Lot No.\tLOT-42\tExpiration Date\t2026/12/31");
  const Line* gasHead = Find("Gas\tConc.");
  ASSERT_TRUE(gasHead);
  EXPECT_EQ(gasHead->format, 'U');
  EXPECT_EQ(gasHead->stops[1], 4200);
  EXPECT_EQ(FindText("Hydrogen sulfide"), "Hydrogen sulfide(ppm)\t25.0");
  // The concentration is part of the prefix because the inlet 1 cylinder has the same name and
  // comes first.
  EXPECT_EQ(FindText("Carbon monoxide(ppm)\t1.23"), "Carbon monoxide(ppm)\t1.23");
  // Result tables: "Gas(Inlet)" and the inlet after the gas name.
  EXPECT_EQ(FindText("Sensors Enabled"), "Sensors Enabled\tGas(Inlet)\tConc.\tBefore Cal.\tAfter Cal.\tResult");
  const Line* reading = Find("\t\t\tReading");
  ASSERT_TRUE(reading);
  // Only the third and fourth stops differ from the standard ones: 6800 and 8400 in place of 6000
  // and 7600.
  EXPECT_EQ(reading->stops, (std::vector<int>{2800, 4400, 6800, 8400, 9200, 10800, 12400, 14000, 15600}));
  auto texts = Texts();
  // Skips the heading and the two header lines below it, then takes four lines: one for each of
  // the three listed sensors and one more to show where the table ends. A missing heading gives an
  // empty vector.
  auto after = [&](const std::string& heading) {
    auto it = std::find(texts.begin(), texts.end(), heading);
    return it == texts.end() ? std::vector<std::string>{} : std::vector<std::string>(it + 3, it + 7);
  };
  auto fresh = after("Fresh Air Calibration Results");
  ASSERT_EQ(fresh.size(), 4u);
  EXPECT_EQ(fresh[0], "CO(ppm)\tFresh Air\t0.0\t0.0\t0.0\tPass\t");
  EXPECT_EQ(fresh[1], "H2S(ppm)\tN/A\tN/A\tN/A\tN/A\tN/A\t");
  EXPECT_EQ(fresh[2], "O2(%VOL)\tFresh Air\t20.9\t20.5\t20.9\tPass\t");
  EXPECT_EQ(fresh[3], "");  // the slot-16 sensor has no line
  auto zero = after("Zero Calibration Results");
  EXPECT_EQ(zero[2], "O2(%VOL)\tN/A\tN/A\t0.5\t0.0\tPass\t");  // slot 2 for oxygen
  auto span = after("Span Calibration Results");
  EXPECT_EQ(span[0], "CO(ppm)\tCarbon monoxide(1)\t1000\t99.5\t100.0\tPass\t");
  EXPECT_EQ(span[1], "H2S(ppm)\tHydrogen sulfide(1)\t25.0\t99.5\t100.0\tFail\t");
  // Sensor table and due tables.
  EXPECT_EQ(FindText("SLOT16"), "SLOT16(ppm)\tS01234567890\tDisable\t");
  EXPECT_EQ(FindText("Alarm Settings:"), "Alarm Settings:\tLow\tHigh\tSTEL\tTWA");
  EXPECT_EQ(FindText("Next Calib. Due:"), "Next Calib. Due:\tOn\tIn");
  // From the calibration on 2024/05/06, day 127 of a leap year, to 2024/12/31, day 366, is 239
  // days.
  EXPECT_EQ(texts.back(), "SLOT16(ppm)\t2024/12/31\t239 Days\t");
}

TEST_F(Documents, BumpCertificateThenCalibrationEachWithItsOwnLabels) {
  SensorSpec co;
  co.done = 0x10;
  co.passed = 0x10;
  co.lastBump.b[1] = 2;  // not a date: day 30 of February
  co.lastBump.b[2] = 30;
  // Copied after the bad date is set, so both sensors carry it and the last due line reads "N/A"
  // for date and days.
  SensorSpec disabled = co;
  disabled.slot = 5;
  RecordSpec spec;
  spec.stationFlags = 0x02;
  spec.format = 3;
  spec.alarmsTested = 0x0C;
  spec.results[5] = 3;
  EventAll rec = MakeRecord(spec, {co, disabled});
  BuildBumpTestCertificate(rec, doc, ctx);
  EXPECT_EQ(FindText("Bump Test Result"), "Bump Test Result\t?");
  EXPECT_EQ(FindText("\tCradle"), "\tCradle\t");
  EXPECT_EQ(FindText("Product Name\tCradle"), "Product Name\tCradle\t");
  // Format 3 whose alarm byte holds only bits 2 and 3: not done here.
  EXPECT_EQ(FindText("Audible Alarm"), "Audible Alarm\tN/A");
  // The "S0" of the serial number separates the sensor table's line from the other tables' lines
  // that also start with this name.
  EXPECT_EQ(FindText("CO(ppm)\tS0"), "CO(ppm)\tS01234567890\tEnable\tPass\t");
  auto texts = Texts();
  // Both sensors share name and serial number, so a prefix would stop at the enabled one; the
  // whole line is searched for instead. Its bump passed, yet a disabled sensor's result is "N/A".
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CO(ppm)\tS01234567890\tDisable\tN/A\t"), texts.end());
  EXPECT_EQ(texts.back(), "CO(ppm)\tN/A\tN/A\t");
  // The language manager answers a key the file lacks with each caller's own
  // default: the calibration certificate built next keeps its own label.
  modkit::ReportDocument second;
  // 0x13 adds the fresh air and span bits to the bump bit; without a calibration bit the builder
  // would write its notice and no certificate.
  co.done = 0x13;
  EventAll both = MakeRecord(InletRecord(), {co});
  both.entry[entry::kResults] = 3;
  BuildCalibrationCertificate(both, second, ctx);
  // The lookup helpers read doc, so the second document has to be swapped in before they can
  // search it.
  std::swap(doc, second);
  // The colon tells the two labels apart: the bump certificate's table is headed "Alarm Settings"
  // without one.
  EXPECT_EQ(FindText("Alarm Settings"), "Alarm Settings:\tLow\tHigh\tSTEL\tTWA");
  EXPECT_NE(FindText("No.:").find("No.:"), std::string::npos);
}

// One sensor has no calibration bit, the other has all four but sits in a slot that is not
// enabled, so neither counts as a calibration. The three notices run together in one paragraph
// because the builders end none of them with a paragraph break.
TEST_F(Documents, NoticesWhenARecordHasNoDocument) {
  SensorSpec bumpOnly;
  bumpOnly.done = 0x10;
  SensorSpec notEnabled;
  notEnabled.slot = 9;
  notEnabled.done = 0x0F;
  EventAll rec = MakeRecord(RecordSpec{}, {bumpOnly, notEnabled});
  BuildCalibrationCertificate(rec, doc, ctx);
  BuildRawCalibrationReport(rec, doc, ctx, false);
  BuildViolationReport(rec, doc, ctx);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "No Calibration Certificate!No Calibration Data!No Policy Violation Report!"});
}

// The bump failure on the first sensor, together with the bump must-do policy, makes the
// violation. Once the report is due it also lists the missed calibration of the disabled H2S
// sensor.
TEST_F(Documents, ViolationReportWithTieAndDisabledSensor) {
  SensorSpec missedBump;
  // The failure words follow the order of the done bits: word 4 belongs to the bump test (0x10),
  // word 1 to the span step (0x02).
  missedBump.failure[4] = 0x04;
  SensorSpec disabledMissed;
  disabledMissed.name = "H2S";
  disabledMissed.slot = 7;
  disabledMissed.failure[1] = 0x08;
  RecordSpec spec;
  spec.bumpPolicy = 1;
  spec.bumpDate = spec.calDate;  // a tie: the calibration date-time
  EventAll rec = MakeRecord(spec, {missedBump, disabledMissed});
  ASSERT_TRUE(rec.HasPolicyViolation());
  BuildViolationReport(rec, doc, ctx);
  EXPECT_EQ(FindText("Calibration/Bump Test"), "Calibration/Bump Test");
  EXPECT_EQ(Find("Policy Violation Report")->format, 'T');
  EXPECT_EQ(FindText("Violation Date"), "Violation Date\t2024/05/06 09:00:00");
  // The character after "Product Name" matters: the line with a TAB holds the short product name,
  // the one with a colon the descriptive one.
  EXPECT_EQ(FindText("Product Name\t"), "Product Name\tSIM-1");
  EXPECT_EQ(FindText("Product Name:"), "Product Name:\tSimulated instrument");
  EXPECT_EQ(FindText("Sensors Installed"), "Sensors Installed\tCO(ppm),H2S(ppm)");
  auto texts = Texts();
  auto it = std::find(texts.begin(), texts.end(), "Sensors that were overdue and were not calibrated");
  ASSERT_NE(it, texts.end());
  EXPECT_EQ(*(it + 1), "\tH2S(ppm)\t");
  // 2024/11/02 is 180 days after 2024/05/06; the 2024/06/05 of the bump section below is 30 days
  // after it.
  EXPECT_EQ(*(it + 2), "Date became overdue\t2024/11/02\t");
  EXPECT_EQ(texts[texts.size() - 2], "Date became overdue\t2024/06/05\t");
  // Without a must-do bit the same failures make no report.
  rec.entry[entry::kBumpPolicy] = 0;
  EXPECT_FALSE(rec.HasPolicyViolation());
}

TEST_F(Documents, RawReportAsCsvReadByPython) {
  SensorSpec co;
  // A cell that starts with "=" would be taken for a formula by a spreadsheet, so the expected
  // output has an apostrophe in front of it.
  co.name = "=CMD()";
  co.done = 0x02;  // span only
  // More than the six values that each counts cell below holds: 180 to 185 before and 200 to 205
  // after.
  co.countNumber = 9;
  SensorSpec comma = co;
  // A comma and quotes inside the name force the cell to be quoted and its quotes doubled; the
  // reader must give back the plain name.
  comma.name = "CO,\"x\"";
  // Bump only: the sensor keeps its line in both tables, but the three value cells read "N/A".
  comma.done = 0x10;
  EventAll rec = MakeRecord(RecordSpec{}, {co, comma});
  BuildRawCalibrationReport(rec, doc, ctx, true);
  EXPECT_EQ(FindText(",,,Span"), ",,,Span Calibration,,,");
  velmora::testsupport::TempDir dir;
  auto path = dir / "raw.csv";
  {
    // Binary mode writes the line ends as given, and the block closes the stream so that all text
    // is on disk before Python opens the file.
    std::ofstream out(path, std::ios::binary);
    for (const auto& t : Texts()) out << t << "\r\n";
  }
  // Cells are printed with "|" between them, so a comma inside a name cannot be mistaken for a
  // cell border. Each sensor prints twice, first from the table of concentrations, then from the
  // one of raw counts.
  const char* script = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
for r in rows:
    if r and r[0].startswith("'=CMD"):
        print('|'.join(r))
    if r and r[0].startswith('CO,'):
        print('|'.join(r))
)";
  auto out = velmora::testsupport::python(script, {path.string()});
  ASSERT_EQ(out.exitCode, 0);
  EXPECT_EQ(out.out,
            "'=CMD()(ppm)|S01234567890|2024/05/06|100.0|99.5|100.0|\n"
            "CO,\"x\"(ppm)|S01234567890|2024/05/06|N/A|N/A|N/A|\n"
            "'=CMD()(ppm)|S01234567890|2024/05/06|100.0|180/181/182/183/184/185|200/201/202/203/204/205|\n"
            "CO,\"x\"(ppm)|S01234567890|2024/05/06|N/A|N/A|N/A|\n");
}

// Both tables of the raw report head their date column alike, from the
// language file or, without the key, in English.
TEST_F(Documents, RawReportDateHeadingsReadAlike) {
  SensorSpec co;
  co.done = 0x02;
  const EventAll rec = MakeRecord(RecordSpec{}, {co});
  velmora::testsupport::TempDir dir;
  const auto withKey = dir / "lang.ini";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // language manager reads it.
  std::ofstream(withKey) << "[english_report]\r\ncal_date=Kal. Datum\r\n";
  struct Case {
    std::filesystem::path file;
    std::string heading;
  } cases[] = {{dir / "missing.ini", "Cal. Date"}, {withKey, "Kal. Datum"}};
  for (const auto& c : cases) {
    // The fixture's ctx is tied to labels without a file, so each case needs its own manager and
    // context.
    CLangManager lang(c.file, "report", 0);
    ReportContext local{tables.Values(), lang};
    // The builders append to the document; without the reset the second case would also find the
    // first case's headings.
    doc = {};
    BuildRawCalibrationReport(rec, doc, local, false);
    std::vector<std::string> headings;
    for (const auto& t : Texts())
      if (t.rfind("Sensors Enabled", 0) == 0) headings.push_back(t);
    const std::string expected = "Sensors Enabled\tSerial Number\t" + c.heading + "\tConc.\tBefore\tAfter\t";
    EXPECT_EQ(headings, (std::vector<std::string>{expected, expected})) << c.file;
  }
}

TEST_F(Documents, RtfReadBackByUnrtf) {
  EventAll rec = MakeRecord(RecordSpec{}, {SensorSpec{}});
  BuildCalibrationCertificate(rec, doc, ctx);
  // The raw RTF is recognised and kept as a page break block, as the count at the end of the test
  // shows.
  doc.AppendRtf(kPageBreakRtf);
  BuildBumpTestCertificate(rec, doc, ctx);
  velmora::testsupport::TempDir dir;
  auto path = dir / "reports.rtf";
  velmora::testsupport::writeFile(path, doc.ToRtf());
  auto out = velmora::testsupport::run({"/usr/bin/unrtf", "--text", path.string()});
  ASSERT_EQ(out.exitCode, 0);
  for (const char* expected : {"CALIBRATION CERTIFICATE", "BUMP TEST CERTIFICATE", "Span Calibration Results",
                               "Next Test Due", "Simulated instrument"})
    EXPECT_NE(out.out.find(expected), std::string::npos) << expected;
  // Exactly one break, the one appended between the certificates: neither builder adds its own.
  int pageBreaks = 0;
  for (const auto& b : doc.Blocks()) pageBreaks += std::holds_alternative<modkit::ReportPageBreak>(b);
  EXPECT_EQ(pageBreaks, 1);
}

// A violation needs four things at once: an enabled slot, a test that was done, a 0x04 or 0x08 bit
// in that test's failure word, and the must-do policy. Each negative row takes away one or more of
// them.
TEST(Predicates, Table) {
  struct Case {
    const char* what;
    uint16_t done, failure;
    int failureWord;
    uint8_t slot, calPolicy, bumpPolicy;
    bool cal, bump, violation;
  } cases[] = {
      {"span on an enabled sensor", 0x02, 0, 1, 0, 0, 0, true, false, false},
      {"span outside the mask", 0x02, 0, 1, 5, 1, 1, false, false, false},
      {"bump only", 0x10, 0, 4, 0, 0, 0, false, true, false},
      {"aborted span, must calibrate", 0x02, 0x04, 1, 0, 1, 0, true, false, true},
      {"bypassed bump, must bump", 0x10, 0x08, 4, 0, 0, 1, false, true, true},
      {"missed but no must-do", 0x10, 0x08, 4, 0, 0, 0, false, true, false},
      {"bad sensor is no violation", 0x02, 0x03, 1, 0, 1, 1, true, false, false},
      {"failure bits of a test not done", 0x01, 0x0C, 1, 0, 1, 1, true, false, false},
      {"slot 16", 0x1F, 0x0C, 0, 16, 1, 1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SensorSpec s;
    s.done = c.done;
    s.slot = c.slot;
    s.failure[c.failureWord] = c.failure;
    RecordSpec spec;
    // Slots 0 to 3 are enabled, so slot 5 lies outside the mask.
    spec.enabledMask = 0x000F;
    spec.calPolicy = c.calPolicy;
    spec.bumpPolicy = c.bumpPolicy;
    EventAll r = MakeRecord(spec, {s});
    EXPECT_EQ(r.HasCalibrationResults(), c.cal);
    EXPECT_EQ(r.HasBumpResults(), c.bump);
    EXPECT_EQ(r.HasPolicyViolation(), c.violation);
  }
}

TEST(GasConcentration, InOwnAndConvertedUnits) {
  testing::Tables t;
  GasSpec g;
  g.conc = 1234;
  g.format = 0x44;
  g.unit = 0x00;
  g.param = 3408;
  g.paramFormat = 0x40;  // 34.08
  auto item = stationsim::GasItemBytes(g);
  SensorValueDescriptor d;
  d.unitCode = 0x00;
  // The formatter is given the item from its fifth byte on. With equal unit codes no conversion
  // takes place.
  EXPECT_EQ(FormatGasConcentration(t.Values(), item.data() + 4, d), "1.23");
  d.unitCode = 0x0E;
  d.scale2 = 100;
  // 1.234 × 34.08 / 24.45 × 1000 is 1720.03. The rounded 1.23 would give 1714.45, so the
  // conversion has to start from the unrounded value.
  EXPECT_EQ(FormatGasConcentration(t.Values(), item.data() + 4, d), "1720.03");
  d.unitCode = 0x01;
  // No conversion from ppm to %VOL: the value in its own unit, named.
  EXPECT_EQ(FormatGasConcentration(t.Values(), item.data() + 4, d), "1.23(ppm)");
}

}  // namespace
}  // namespace calreport

namespace calreport {
namespace {

// Cells fitted to stops with a font of 100 twips per character (a blank
// included): stops at 300 and 500 of widths 300, 200.
TEST(FitCellsToStops, Table) {
  const auto measure = [](std::string_view t, const modkit::ReportTextFormat&) {
    size_t n = 0;
    // Counts characters, not bytes: UTF-8 continuation bytes are passed over, so the three-byte
    // ellipsis measures 100 twips like a letter.
    for (char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return 100.0 * static_cast<double>(n);
  };
  const modkit::ReportTextFormat f;
  // Distances between stops, not positions.
  const std::vector<int> widths = {300, 200};
  struct Case {
    const char* what;
    const char* in;
    const char* out;
  } cases[] = {
      {"cells that fit", "ab\tc\tend", "ab\tc\tend"},
      {"too wide: cut short of the next stop", "abcd\tc\tend", "a\xE2\x80\xA6\tc\tend"},
      {"a short cell aiming two stops on gets two TABs", "a\t\tend", "a\t\tend"},
      {"a cell past the first stop needs one TAB to the second", "abcd\t\tend", "abcd\tend"},
      {"too wide for both stops: cut short of the second", "abcdef\t\tend", "abc\xE2\x80\xA6\tend"},
      {"the last cell is never cut", "ab\tc\tthe very end", "ab\tc\tthe very end"},
      {"several lines, each on its own", "abcd\tx\r\nab\tx", "a\xE2\x80\xA6\tx\r\nab\tx"},
      {"no TAB: as it stands", "abcdefgh", "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A cell needs its own width plus one blank. "abcd" takes 500 and misses the stop at 300, so
    // it is cut to "a…", 200 and a blank. With two TABs it may run to 500 and fits whole, but one
    // TAB is dropped, since it has already passed the first stop.
    EXPECT_EQ(FitCellsToStops(c.in, widths, f, measure), c.out);
  }
  // Without a measure the cells go as they are.
  EXPECT_EQ(FitCellsToStops("abcdef\t\tend", widths, f, nullptr), "abcdef\t\tend");
}

}  // namespace
}  // namespace calreport
