// The results the fleet service hears of failed, passed and not-done tests,
// read back from the bytes the loopback service received; every expected
// value is written out by hand from the fixture's bytes.
#include <gtest/gtest.h>

#include "calreport/fleet_messages.h"
#include "fixture_records.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/qelinstrument.pb.h"
#include "schemas/velschemas.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

namespace calreport {
namespace {

using stationsim::RecordSpec;
using stationsim::SensorSpec;
using testing::Named;
using velmora::testing::FleetService;
namespace cdb = message::commondatabase;

// The message of the given class the service received first: base64
// undone by the system's base64, the bytes parsed by protobuf.
template <class Message>
bool Received(const FleetService& service, const std::string& messageClass, Message& out) {
  // The first request of the class settles the outcome: if its base64 or its protobuf parse fails,
  // the result is false and later requests of that class aren't tried.
  for (const auto& r : service.requests()) {
    if (r.operation != "SendMessage" || r.fields.at("MessageClass") != messageClass) continue;
    velmora::testsupport::TempDir dir;
    velmora::testsupport::writeFile(dir / "m.b64", r.fields.at("MessageInput"));
    auto run = velmora::testsupport::run({"/bin/sh", "-c", "base64 -d < '" + (dir / "m.b64").string() + "'"});
    return run.exitCode == 0 && out.ParseFromString(run.out);
  }
  return false;
}

// The fields of one sensor's result flattened into plain values, so that a whole report can be
// compared with a handwritten list in a single EXPECT_EQ.
struct SensorVerdict {
  std::string name;
  int sensorId;
  int unitId;
  std::string unitName;
  int generalResult;
  std::string text;
  std::vector<int> testTypes;
};

std::vector<SensorVerdict> Verdicts(const cdb::InstrumentCalBumpResult& e) {
  std::vector<SensorVerdict> out;
  for (const auto& s : e.sensor_cal_bump_result()) {
    const auto& c = s.sensor_config_info().basic_info().common_info();
    // Filled by position, so the order here has to follow the member order of SensorVerdict. The
    // three integers around the names would swap without a compiler error.
    SensorVerdict v{c.sensor_name(), c.sensor_id(), c.unit_id(), c.unit_name(), s.general_result(),
                    s.overall_test_result(), {}};
    for (const auto& raw : s.raw_count()) v.testTypes.push_back(raw.test_type());
    out.push_back(v);
  }
  return out;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// SensorVerdict. Without it a mismatch would print as raw bytes.
void PrintTo(const SensorVerdict& v, std::ostream* os) {
  *os << v.name << " id " << v.sensorId << " unit " << v.unitId << " " << v.unitName << " result "
      << v.generalResult << " " << v.text << " tests";
  for (int t : v.testTypes) *os << " " << t;
}
// The vector comparison uses this. A member added to SensorVerdict goes unchecked until it is
// compared here too. The order of testTypes counts.
bool operator==(const SensorVerdict& a, const SensorVerdict& b) {
  return a.name == b.name && a.sensorId == b.sensorId && a.unitId == b.unitId && a.unitName == b.unitName &&
         a.generalResult == b.generalResult && a.text == b.text && a.testTypes == b.testTypes;
}

TEST(FleetResults, FailedPassedAndNotDoneTestsAsSent) {
  testing::Tables tables;
  // Makes the gamma sensor's rem unit go out as sievert; the ppm sensors aren't affected.
  tables.record.useSvUnit = 1;
  FleetContext ctx;
  ctx.values = tables.Values();
  RecordSpec spec;
  spec.format = 2;  // calibration checks on bits 2 and 3, bump checks on 0 and 1
  // Tested is bits 1 and 2, passed is bits 0 and 3, so no tested check passed and no passed check
  // was tested. Calibration: bit 2 (audio) fails and bit 3 (visual) is absent. Bump: bit 1
  // (visual) fails and bit 0 (audio) is absent. A pass bit without its tested bit must not count.
  spec.alarmsTested = 0x06;
  spec.alarmsPassed = 0x09;
  // overall fail; fresh air pass, span fail, zero and span 2 not done; bump fail
  const uint16_t results[6] = {2, 1, 2, 4, 4, 2};
  std::copy(std::begin(results), std::end(results), spec.results);
  // Done 0x10 is the bump test alone, so gamma belongs in the bump report only. Of the CO sensors,
  // PASSONLY has every pass bit but no done bit and must appear in neither report, while BUMPBAD
  // passes everything except the one test it did.
  SensorSpec gamma = Named("Gamma", 4, 0x10, 0x10);
  // Sent as 0x0601: the record's id sits in the high byte, as with 0x0101 for the CO sensors.
  gamma.id = 6;
  gamma.unit = 0x0A;  // µrem/h, sent as µSv/h
  EventAll rec = testing::MakeRecord(spec, {Named("SPANOK", 0, 0x02, 0x02), Named("SPANBAD", 1, 0x03, 0x01),
                                           Named("PASSONLY", 2, 0x00, 0x1F), Named("BUMPBAD", 3, 0x10, 0x0F),
                                           gamma});
  // Patched into the finished entry of the fifth sensor. The stored 350 has one decimal, giving
  // 35.0 µrem/h, and 100 µrem are 1 µSv, so the service should hear 0.35.
  stationsim::PutLe32(rec.results[4].data() + 180, 350);  // bump reading 35.0 µrem/h

  FleetService service;
  // Used up by the status message, so that the reply queued after it reaches the Get message.
  service.queueSendMessage({});
  cdb::GetInstrumentFleetManagementInfoResponse none;
  none.set_error_code(0);
  FleetService::Answer a;
  a.output = velschemas::encodeForFleet(none);
  service.queueSendMessage(a);
  CCommonDatabaseClient client;
  client.SetServiceUrl(service.url().c_str());
  ExchangeRecord(client, rec, ctx);

  cdb::UpdateInstrumentCalBumpStatus status;
  ASSERT_TRUE(Received(service, "message.commondatabase.UpdateInstrumentCalBumpStatus", status));
  // The calibration report comes first and the bump report second; the indexes below depend on it.
  ASSERT_EQ(status.bumpcalreport_size(), 2);
  const auto& cal = status.bumpcalreport(0);
  EXPECT_EQ(cal.cbg_item(), 0);
  EXPECT_EQ(cal.overall_test_result(), "Fail");
  EXPECT_EQ(cal.general_result(), 2);
  EXPECT_EQ(cal.audio_sensor_test_result(), "Fail");
  EXPECT_FALSE(cal.has_visual_sensor_test_result());
  EXPECT_EQ(Verdicts(cal), (std::vector<SensorVerdict>{{"SPANOK", 0x0101, 0, "ppm", 0, "Pass", {2}},
                                                      {"SPANBAD", 0x0101, 0, "ppm", 2, "Fail", {1, 2}}}));
  // The verdict check above doesn't stop the test on a mismatch, so this guards the indexing that
  // follows.
  ASSERT_EQ(cal.sensor_cal_bump_result_size(), 2);
  // SPANOK did the span test only, which makes its first raw count the span reading.
  const auto& span = cal.sensor_cal_bump_result(0).raw_count(0);
  EXPECT_FLOAT_EQ(span.reading_before_test(), 99.5f);
  EXPECT_FLOAT_EQ(span.reading_after_test(), 100.0f);
  EXPECT_FLOAT_EQ(span.standard_reading(), 100.0f);

  const auto& bump = status.bumpcalreport(1);
  EXPECT_EQ(bump.cbg_item(), 1);
  EXPECT_EQ(bump.overall_test_result(), "Fail");
  EXPECT_EQ(bump.general_result(), 2);
  EXPECT_FALSE(bump.has_audio_sensor_test_result());
  EXPECT_EQ(bump.visual_sensor_test_result(), "Fail");
  EXPECT_EQ(Verdicts(bump), (std::vector<SensorVerdict>{{"BUMPBAD", 0x0101, 0, "ppm", 2, "Fail", {5}},
                                                       {"Gamma", 0x0601, 9, "\u03bcSv/h", 0, "Pass", {5}}}));
  ASSERT_EQ(bump.sensor_cal_bump_result_size(), 2);
  const auto& g = bump.sensor_cal_bump_result(1);
  EXPECT_EQ(g.sensor_config_info().basic_info().common_info().decimal_point(), 1);
  // The reading has gone through a unit conversion, so it is compared with a tolerance and not for
  // float equality.
  EXPECT_NEAR(g.raw_count(0).reading_after_test(), 0.35f, 1e-6);

  message::commondatabase::UpdateInstrumentFleetManagementInfo update;
  ASSERT_TRUE(Received(service, "message.commondatabase.UpdateInstrumentFleetManagementInfo", update));
  const auto& info = update.instrument_fleet_management_info();
  EXPECT_EQ(info.last_calibration_result(), 2);
  EXPECT_EQ(info.last_bumptest_result(), 2);
  // The CO sensors share one id and one serial and fold into a single entry, although they have
  // different names and slots.
  ASSERT_EQ(info.sensor_basic_info_size(), 2);  // one CO serial, one gamma
  EXPECT_EQ(info.sensor_basic_info(1).common_info().unit_name(), "\u03bcSv/h");
}

// Runs each overall result through both builders. The text and code of a report, and the last
// results in the fleet info, come from the overall result and not from the sensors.
TEST(FleetResults, OverallResultTextAndCodeOfEachValue) {
  testing::Tables tables;
  FleetContext ctx;
  ctx.values = tables.Values();
  const struct {
    uint16_t overall;
    const char* text;
    int code;
  } cases[] = {{1, "Pass", 0}, {2, "Fail", 2}, {3, "Pass?", 1}, {4, "N/A", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overall);
    RecordSpec spec;
    spec.results[0] = c.overall;
    cdb::UpdateInstrumentCalBumpStatus status;
    // 0x11 sets bit 0 (fresh air) and bit 4 (bump), one test for each kind of report, so the
    // sensor is listed in both.
    ASSERT_TRUE(BuildCalBumpStatus(testing::MakeRecord(spec, {Named("CO", 0, 0x11, 0x11)}), status, ctx));
    ASSERT_EQ(status.bumpcalreport_size(), 2);
    for (const auto& e : status.bumpcalreport()) {
      EXPECT_EQ(e.overall_test_result(), c.text);
      EXPECT_EQ(e.general_result(), c.code);
      // The sensor's own verdict follows its bits, not the overall result.
      ASSERT_EQ(e.sensor_cal_bump_result_size(), 1);
      // Both tests the sensor did have passed, so its code stays 0 even where the overall result
      // is a fail.
      EXPECT_EQ(e.sensor_cal_bump_result(0).general_result(), 0);
    }
    message::qelinstrument::InstrumentFleetManagementInfo info;
    ASSERT_TRUE(BuildFleetManagementInfo(testing::MakeRecord(spec, {Named("CO", 0, 0x11, 0x11)}), info, ctx));
    EXPECT_EQ(info.last_calibration_result(), c.code);
    EXPECT_EQ(info.last_bumptest_result(), c.code);
  }
}

}  // namespace
}  // namespace calreport
