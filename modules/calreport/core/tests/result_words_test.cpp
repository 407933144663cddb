// What the certificates tell of each sensor and step when a test failed, was
// not done, or only its passed bit is set; and a rem-unit gamma sensor shown
// in Sv. Every expected line is written out by hand from the fixture's bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "calreport/lang_manager.h"
#include "fixture_records.h"

namespace calreport {
namespace {

using stationsim::RecordSpec;
using stationsim::SensorSpec;
using testing::MakeRecord;
using testing::Named;

class ResultWords : public ::testing::Test {
protected:
  testing::Tables tables;
  CLangManager labels{"no-language-file.ini", "report", 0};
  // Built once per test, yet a later change to tables.record shows in the next document; the
  // radiation test relies on this.
  ReportContext ctx{tables.Values(), labels};
  modkit::ReportDocument doc;

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& block : doc.Blocks()) {
      const auto* p = std::get_if<modkit::ReportParagraph>(&block);
      if (!p) continue;
      std::string t;
      for (const auto& run : p->runs) t += run.text;
      out.push_back(t);
    }
    return out;
  }
  // The lines that follow a line equal to `first`, `count` of them.
  std::vector<std::string> After(const std::string& first, size_t skip, size_t count) const {
    // Matches the whole line, not a prefix, so a heading is not confused with a longer line that
    // starts the same way.
    auto texts = Texts();
    auto it = std::find(texts.begin(), texts.end(), first);
    // At least skip + count lines must follow the match. Otherwise one "<missing ...>" entry comes
    // back, which keeps the iterators in range and names the heading in the failed comparison.
    if (it == texts.end() || static_cast<size_t>(texts.end() - it) <= skip + count) return {"<missing " + first + ">"};
    return {it + 1 + static_cast<long>(skip), it + 1 + static_cast<long>(skip + count)};
  }
  // The first match in document order wins, so a prefix shared by several tables finds the
  // earliest of them.
  std::string Starting(const std::string& prefix) const {
    for (const auto& t : Texts())
      if (t.rfind(prefix, 0) == 0) return t;
    return "<missing " + prefix + ">";
  }
};

// A rem-unit gamma sensor: 1-decimal readings in µrem/h.
SensorSpec RemGamma(uint8_t slot, uint16_t done, uint16_t passed) {
  SensorSpec s = Named("Gamma", slot, done, passed);
  s.id = 6;
  s.subId = 1;
  s.unit = 0x0A;
  // Index 1 is the span step: 950 with one decimal is 95.0 before calibration.
  s.before[1] = 950;
  return s;
}

// In both masks bit 0 is fresh air, bit 1 span, bit 2 zero and bit 3 span 2. A step not done reads
// "N/A" whatever its passed bit says. FRESHBAD, done 0x05 and passed 0x04, thus fails fresh air,
// passes zero and has no span result.
TEST_F(ResultWords, CalibrationTablesJudgeEachStepByItsOwnDoneAndPassedBits) {
  RecordSpec spec;
  // Slots 0 to 4, one for each of the five sensors, so no result is missing merely because a
  // sensor is disabled.
  spec.enabledMask = 0x001F;
  // overall, fresh air, span, zero, span 2, bump
  spec.results[0] = 2;
  spec.results[1] = 1;
  spec.results[2] = 2;
  spec.results[3] = 3;
  spec.results[4] = 0;
  // Format 1: audible done and failed; visual passed but never done.
  spec.alarmsTested = 0x01;
  spec.alarmsPassed = 0x02;
  EventAll rec = MakeRecord(spec, {Named("SPANOK", 0, 0x02, 0x02), Named("SPANBAD", 1, 0x02, 0x00),
                                   Named("PASSONLY", 2, 0x00, 0x0F), Named("FRESHBAD", 3, 0x05, 0x04),
                                   Named("SPAN2BAD", 4, 0x08, 0x07)});
  BuildCalibrationCertificate(rec, doc, ctx);

  // The summary prints zero before span while the codes are stored span first: results[3] = 3
  // gives "Pass?" on the second line and results[2] = 2 gives "Fail" on the third.
  EXPECT_EQ(After("CALIBRATION SUMMARY", 1, 4),
            (std::vector<std::string>{"FreshAir Calibration\tPass", "Zero Calibration\tPass?",
                                      "Span Calibration\tFail", "Span2 Calibration\tN/A"}));
  EXPECT_EQ(Starting("Audible Alarm"), "Audible Alarm\tFail");
  EXPECT_EQ(Starting("Visual Alarm"), "Visual Alarm\tN/A");

  // The five cells after the name, from gas to result, for a step the sensor did not do.
  const std::string na5 = "\tN/A\tN/A\tN/A\tN/A\tN/A\t";
  // Heading, "Reading" line, column header, then one line per sensor.
  EXPECT_EQ(After("Fresh Air Calibration Results", 2, 5),
            (std::vector<std::string>{"SPANOK(ppm)" + na5, "SPANBAD(ppm)" + na5, "PASSONLY(ppm)" + na5,
                                      "FRESHBAD(ppm)\tFresh Air\t0.0\t0.0\t0.0\tFail\t", "SPAN2BAD(ppm)" + na5}));
  EXPECT_EQ(After("Zero Calibration Results", 2, 5),
            (std::vector<std::string>{"SPANOK(ppm)" + na5, "SPANBAD(ppm)" + na5, "PASSONLY(ppm)" + na5,
                                      "FRESHBAD(ppm)\tN/A\tN/A\t0.0\t0.0\tPass\t", "SPAN2BAD(ppm)" + na5}));
  // The record has no gases, so gas and concentration are "N/A" even for a step that was done;
  // readings and result still show.
  EXPECT_EQ(After("Span Calibration Results", 2, 5),
            (std::vector<std::string>{"SPANOK(ppm)\tN/A\tN/A\t99.5\t100.0\tPass\t",
                                      "SPANBAD(ppm)\tN/A\tN/A\t99.5\t100.0\tFail\t", "PASSONLY(ppm)" + na5,
                                      "FRESHBAD(ppm)" + na5, "SPAN2BAD(ppm)" + na5}));
  EXPECT_EQ(After("Span2 Calibration Results", 2, 5),
            (std::vector<std::string>{"SPANOK(ppm)" + na5, "SPANBAD(ppm)" + na5, "PASSONLY(ppm)" + na5,
                                      "FRESHBAD(ppm)" + na5, "SPAN2BAD(ppm)\tN/A\tN/A\t0.0\t0.0\tFail\t"}));
}

TEST_F(ResultWords, SummaryWordOfEveryResultCode) {
  const struct {
    uint16_t code;
    const char* word;
  } cases[] = {{0, "N/A"}, {1, "Pass"}, {2, "Fail"}, {3, "Pass?"}, {4, "N/A"}, {5, "N/A"}, {0x0101, "N/A"}};
  // 0x0101 has a low byte of 1 but must not read "Pass": the whole 16-bit code counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RecordSpec spec;
    spec.results[1] = c.code;
    // Builders append and Starting returns the first match, so without the reset every case would
    // read the first case's line.
    doc = {};
    // The sensor needs one calibration bit, or the builder would write only its notice and no
    // summary.
    BuildCalibrationCertificate(MakeRecord(spec, {Named("CO", 0, 0x01, 0x01)}), doc, ctx);
    EXPECT_EQ(Starting("FreshAir Calibration"), std::string("FreshAir Calibration\t") + c.word);
  }
}

// BUMPBAD passed every calibration step but not its bump, so it fails. PASSONLY has the bump's
// passed bit without the done bit, and DISABLED passed in a slot that is not enabled; both read
// "N/A".
TEST_F(ResultWords, BumpCertificateJudgesOnlyTheBumpBitsOfEnabledSensors) {
  RecordSpec spec;
  spec.format = 3;  // bump checks stay on bits 0 and 1
  spec.alarmsTested = 0x03;
  spec.alarmsPassed = 0x01;
  spec.results[5] = 2;
  SensorSpec lowAndStelOnly = Named("BUMPBAD", 1, 0x10, 0x0F);
  // Leaves only the low and STEL alarms set, so High and TWA read "N/A" in the alarm table.
  lowAndStelOnly.alarmSet = 0x22;
  SensorSpec disabledBumped = Named("DISABLED", 9, 0x10, 0x10);
  EventAll rec = MakeRecord(spec, {Named("BUMPOK", 0, 0x10, 0x10), lowAndStelOnly, Named("PASSONLY", 2, 0x0F, 0x10),
                                   disabledBumped});
  BuildBumpTestCertificate(rec, doc, ctx);
  EXPECT_EQ(Starting("Bump Test Result"), "Bump Test Result\tFail");
  EXPECT_EQ(Starting("Audible Alarm"), "Audible Alarm\tPass");
  EXPECT_EQ(Starting("Visual Alarm"), "Visual Alarm\tFail");
  EXPECT_EQ(After("Sensors Installed\tSerial Number\tStatus\tResult", 0, 4),
            (std::vector<std::string>{"BUMPOK(ppm)\tS01234567890\tEnable\tPass\t",
                                      "BUMPBAD(ppm)\tS01234567890\tEnable\tFail\t",
                                      "PASSONLY(ppm)\tS01234567890\tEnable\tN/A\t",
                                      "DISABLED(ppm)\tS01234567890\tDisable\tN/A\t"}));
  // The "35" picks the alarm table's line; the sensor table's line with the same name comes
  // earlier.
  EXPECT_EQ(Starting("BUMPBAD(ppm)\t35"), "BUMPBAD(ppm)\t35.0\tN/A\t100.0\tN/A\t");
}

// Code 3 reads a bare "?" here, where the calibration summary writes "Pass?".
TEST_F(ResultWords, BumpResultWordOfEveryCode) {
  const struct {
    uint16_t code;
    const char* word;
  } cases[] = {{0, "N/A"}, {1, "Pass"}, {2, "Fail"}, {3, "?"}, {4, "N/A"}, {6, "N/A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RecordSpec spec;
    spec.results[5] = c.code;
    doc = {};
    BuildBumpTestCertificate(MakeRecord(spec, {Named("CO", 0, 0x10, 0x10)}), doc, ctx);
    EXPECT_EQ(Starting("Bump Test Result"), std::string("Bump Test Result\t") + c.word);
  }
}

// 35.0, 200.0, 100.0 and 35.0 µrem/h are 0.35, 2.00, 1.00 and 0.35 µSv/h.
TEST_F(ResultWords, RemGammaSensorInBothRadiationSettings) {
  const struct {
    const char* what;
    uint8_t useSv;
    // The unit is spelled with the Greek letter mu, U+03BC, not the micro sign U+00B5; the two
    // look alike but do not compare equal.
    const char* sensorLine;
    const char* alarmLine;
  } cases[] = {
      {"rem as stored", 0, "Gamma(\u03bcrem/h)\tS01234567890\tEnable\tFail\t",
       "Gamma(\u03bcrem/h)\t35.0\t200.0\t100.0\t35.0\t"},
      {"shown in Sv", 1, "Gamma(\u03bcSv/h)\tS01234567890\tEnable\tFail\t",
       "Gamma(\u03bcSv/h)\t0.35\t2.00\t1.00\t0.35\t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 1 Sv is 100 rem, so the shown value is divided by 100 and gains a decimal: 35.0 becomes
    // 0.35.
    tables.record.useSvUnit = c.useSv;
    doc = {};
    BuildBumpTestCertificate(MakeRecord(RecordSpec{}, {RemGamma(0, 0x10, 0x00)}), doc, ctx);
    // The sensor table comes before the alarm table, so this prefix finds the line with the serial
    // number. Bump done but not passed gives "Fail".
    EXPECT_EQ(Starting("Gamma(\u03bc"), c.sensorLine);
    EXPECT_EQ(After("Alarm Settings\tLow\tHigh\tSTEL\tTWA", 0, 1), std::vector<std::string>{c.alarmLine});
  }
  // The calibration certificate's span line reads 95.0 and 100.0 µrem/h.
  tables.record.useSvUnit = 1;
  doc = {};
  BuildCalibrationCertificate(MakeRecord(RecordSpec{}, {RemGamma(0, 0x02, 0x02)}), doc, ctx);
  EXPECT_EQ(After("Span Calibration Results", 2, 1),
            std::vector<std::string>{"Gamma(\u03bcSv/h)\tN/A\tN/A\t0.95\t1.00\tPass\t"});
}

}  // namespace
}  // namespace calreport
