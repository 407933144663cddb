// The exchange of one record with the loopback fleet service, every message
// read back by protoc from the bytes the service received.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "calreport/fleet_messages.h"
#include "fixture_records.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/qelinstrument.pb.h"
#include "schemas/velschemas.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

namespace calreport {
namespace {

using stationsim::RecordSpec;
using stationsim::SensorSpec;
using velmora::testing::FleetService;

// One request as the service got it: its class name as sent, and the text that the tests search
// for fields.
struct Sent {
  std::string messageClass;
  std::string text;  // as protoc --decode prints it
};

// Goes through the requests in the order the service lists them and skips operations other than
// SendMessage, so an index into the result is the place of a message in the exchange. A message
// that can't be decoded still takes its place, with "not base64" or "protoc failed" as its text. A
// size check therefore passes and the field checks then fail showing that text.
std::vector<Sent> Decoded(const FleetService& service) {
  std::vector<Sent> out;
  for (const auto& r : service.requests()) {
    if (r.operation != "SendMessage") continue;
    Sent s{r.fields.at("MessageClass"), "not base64"};
    auto bytes = velschemas::fromBase64(r.fields.at("MessageInput"));
    if (bytes) {
      velmora::testsupport::TempDir dir;
      // The stream is a temporary, so it is flushed and closed at the end of this statement. With
      // a named stream still open, protoc could read a file that is cut short.
      std::ofstream(dir / "m.bin", std::ios::binary) << *bytes;
      auto run = velmora::testsupport::run({"/bin/sh", "-c",
                                            "protoc --decode=" + s.messageClass + " -I " CALREPORT_PROTO_DIR
                                            " commondatabase.proto < " + (dir / "m.bin").string()});
      s.text = run.exitCode == 0 ? run.out : "protoc failed";
    }
    out.push_back(s);
  }
  return out;
}

// Plain substring search with no notion of nesting: a field name matches at the instrument level
// and inside a sensor alike, and "cbg_item: 1" would also match "cbg_item: 12". An EXPECT_FALSE on
// a bare field name therefore rules the field out of the whole message.
bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Gives each test its own tables, context and loopback service. Answers have to be queued before
// Exchange runs, because the exchange takes them as it goes.
class Fleet : public ::testing::Test {
protected:
  testing::Tables tables;
  FleetContext ctx;
  FleetService service;
  // Values() returns pointers into tables, so the context is usable only while that member lives.
  // Both belong to the fixture, which keeps them together for the whole test.
  void SetUp() override { ctx.values = tables.Values(); }

  // Runs the exchange on the calling thread without the upload queue, so every message has been
  // received by the time Decoded reads the service.
  std::vector<Sent> Exchange(const EventAll& record) {
    CCommonDatabaseClient client;
    client.SetServiceUrl(service.url().c_str());
    ExchangeRecord(client, record, ctx);
    return Decoded(service);
  }
  // Scripts the first two answers of an exchange: a default one for the status message, then the
  // given reply for the Get message. Without the first entry the status message would use up the
  // reply. The closing update gets no scripted answer.
  void AnswerGet(const message::commondatabase::GetInstrumentFleetManagementInfoResponse& reply) {
    service.queueSendMessage({});  // the status
    FleetService::Answer a;
    a.output = velschemas::encodeForFleet(reply);
    service.queueSendMessage(a);
  }
};

TEST_F(Fleet, BumpOnlyRecord) {
  RecordSpec spec;
  // Results 1 to 4 are the calibration tests and 4 means not done. Only result 5, the bump test,
  // is left with a pass, so the status must hold a bump report and no calibration report.
  for (int i = 1; i <= 4; ++i) spec.results[i] = 4;
  spec.results[5] = 1;
  SensorSpec bumped;
  // Bit 4 is the bump test, which the status reports as test_type 5, the bit number plus one.
  bumped.done = bumped.passed = 0x10;
  SensorSpec calibrated;
  // Only the span bit is set. With no bump test done, this sensor has to stay out of the bump
  // report, which the H2S check below relies on.
  calibrated.done = 0x02;
  calibrated.name = "H2S";
  EventAll rec = testing::MakeRecord(spec, {bumped, calibrated});
  message::commondatabase::GetInstrumentFleetManagementInfoResponse none;
  // Error code 0 with no info inside is a valid answer, so the update is built from the record
  // alone.
  none.set_error_code(0);  // the service knows nothing of it yet
  AnswerGet(none);
  auto sent = Exchange(rec);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].messageClass, "message.commondatabase.UpdateInstrumentCalBumpStatus");
  const std::string& status = sent[0].text;
  EXPECT_TRUE(Has(status, "cbg_item: 1")) << status;
  EXPECT_FALSE(Has(status, "cbg_item: 0")) << status;
  EXPECT_TRUE(Has(status, "sensor_name: \"CO\"")) << status;
  EXPECT_FALSE(Has(status, "sensor_name: \"H2S\"")) << status;
  EXPECT_TRUE(Has(status, "test_type: 5")) << status;
  EXPECT_TRUE(Has(status, "counts_after_test: \"")) << status;
  EXPECT_TRUE(Has(status, "serial_number: \"CTL0001\"")) << status;  // the controller block
  EXPECT_EQ(sent[1].messageClass, "message.commondatabase.GetInstrumentFleetManagementInfo");
  EXPECT_TRUE(Has(sent[1].text, "instrument_sn: \"SIM0123456789\"")) << sent[1].text;
  EXPECT_EQ(sent[2].messageClass, "message.commondatabase.UpdateInstrumentFleetManagementInfo");
  EXPECT_TRUE(Has(sent[2].text, "gmt_last_bumptest_date:")) << sent[2].text;
  EXPECT_FALSE(Has(sent[2].text, "gmt_last_calibration_date:")) << sent[2].text;
  // BuildFleetManagementInfo does fill a warranty date, as EdgesTable shows, yet the update
  // message must not carry one, neither for the instrument nor for a sensor.
  EXPECT_FALSE(Has(sent[2].text, "gmt_warranty_date")) << sent[2].text;
}

// Merges a record into info the service already holds. Later dates on the service's side win
// together with their result, names are refreshed from the record, and fields the record doesn't
// supply, such as the site name, come back unchanged.
TEST_F(Fleet, LaterServiceDateAndIntervalZero) {
  RecordSpec spec;
  SensorSpec s;
  // An interval of 0 gives no due date to compute, so the status carries the FarFleetDate value
  // instead.
  s.calInterval = 0;
  s.done = s.passed = 0x03;
  EventAll rec = testing::MakeRecord(spec, {s});
  message::commondatabase::GetInstrumentFleetManagementInfoResponse known;
  known.set_error_code(0);
  auto* info = known.mutable_instrument_fleetmanagement_info();
  info->mutable_common_info()->set_serial_number("SIM0123456789");
  info->mutable_common_info()->set_product_id(1);
  info->mutable_common_info()->set_product_name("old");
  // This is in May 2033, later than the record's calibration. The service's date must survive, and
  // with it result 2, although the record itself has a different outcome.
  info->set_gmt_last_calibration_date(2000000000);
  info->set_last_calibration_result(2);
  info->set_gmt_warranty_date(1);
  info->set_site_name("Plant 7");
  auto* sensor = info->add_sensor_basic_info();
  auto* common = sensor->mutable_common_info();
  // A sensor is matched by id and serial together, so the service's entry needs both for the
  // record to update it instead of adding another.
  common->set_sensor_id(0x0101);
  common->set_sensor_name("old");
  common->set_unit_id(0);
  common->set_unit_name("old");
  common->set_decimal_point(0);
  sensor->set_sensor_sn("S01234567890");
  // One second less than the instrument's date above. The two fields share a name in the decoded
  // text, so only different values let the checks tell the sensor's date from the instrument's.
  sensor->mutable_care_info()->set_gmt_last_calibration_date(1999999999);
  AnswerGet(known);
  auto sent = Exchange(rec);
  ASSERT_EQ(sent.size(), 3u);
  // The status: interval 0 is the far date.
  EXPECT_TRUE(Has(sent[0].text, "gmt_overdue_date: 4070995199")) << sent[0].text;
  const std::string& update = sent[2].text;
  EXPECT_TRUE(Has(update, "gmt_last_calibration_date: 2000000000")) << update;
  EXPECT_TRUE(Has(update, "last_calibration_result: 2")) << update;
  EXPECT_TRUE(Has(update, "gmt_last_calibration_date: 1999999999")) << update;
  EXPECT_TRUE(Has(update, "sensor_name: \"CO\"")) << update;
  EXPECT_TRUE(Has(update, "site_name: \"Plant 7\"")) << update;
  EXPECT_FALSE(Has(update, "gmt_warranty_date")) << update;
}

// A failed or refused GetInstrumentFleetManagementInfo: the update starts
// from an empty info and is sent all the same.
TEST_F(Fleet, UpdateStartsEmptyWithoutTheServiceInfo) {
  EventAll rec = testing::MakeRecord(RecordSpec{}, {SensorSpec{}});
  // The refused reply carries a site name on purpose: if the info were used despite the error
  // code, "Plant 7" would turn up in the update.
  auto refused = [](FleetService& s) {
    s.queueSendMessage({});
    message::commondatabase::GetInstrumentFleetManagementInfoResponse r;
    r.set_error_code(5);
    r.mutable_instrument_fleetmanagement_info()->set_site_name("Plant 7");
    FleetService::Answer a;
    a.output = velschemas::encodeForFleet(r);
    s.queueSendMessage(a);
  };
  struct Case {
    const char* what;
    std::function<void(FleetService&)> script;
  };
  const std::vector<Case> cases = {
      {"error code", refused},
      {"fault", [](FleetService& s) {
         s.queueSendMessage({});
         FleetService::Answer a;
         a.fault = true;
         s.queueSendMessage(a);
       }},
      {"unparsed reply", [](FleetService& s) {
         s.queueSendMessage({});
         FleetService::Answer a;
         a.output = "";
         s.queueSendMessage(a);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own service in place of the fixture's, so that requests and leftover
    // answers of one case can't be counted in the next.
    FleetService fresh;
    c.script(fresh);
    CCommonDatabaseClient client;
    client.SetServiceUrl(fresh.url().c_str());
    ExchangeRecord(client, rec, ctx);
    auto sent = Decoded(fresh);
    // A failed Get must not end the exchange: the third message still goes out.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].messageClass, "message.commondatabase.GetInstrumentFleetManagementInfo");
    EXPECT_EQ(sent[2].messageClass, "message.commondatabase.UpdateInstrumentFleetManagementInfo");
    const std::string& update = sent[2].text;
    EXPECT_TRUE(Has(update, "serial_number: \"SIM0123456789\"")) << update;
    EXPECT_TRUE(Has(update, "sensor_name: \"CO\"")) << update;
    EXPECT_FALSE(Has(update, "site_name")) << update;
    EXPECT_FALSE(Has(update, "gmt_warranty_date")) << update;
  }
}

// Unloading while a record is sent: that record still makes its three
// exchanges, the queued ones are dropped unsent.
TEST_F(Fleet, ShutdownLetsTheRecordInFlightFinish) {
  InputModuleData record{};
  // The record holds only a pointer to the text, so the string needs a name and a lifetime longer
  // than the queue's use of it.
  const std::string url = service.url();
  record.fleetServiceUrl = url.c_str();
  FleetService::Answer slow;
  slow.delay = std::chrono::milliseconds(400);
  // Only the first answer is delayed. It holds the first record in its status message long enough
  // for Shutdown to be called in the middle of the exchange.
  service.queueSendMessage(slow);
  auto queue = MakeCalibrationUploadQueue(record, ctx);
  EventAll first = testing::MakeRecord(RecordSpec{}, {SensorSpec{}});
  RecordSpec later;
  // A serial of its own makes any message of the second record recognisable in the decoded text.
  later.serial = "SIM0000000002";
  EventAll second = testing::MakeRecord(later, {SensorSpec{}});
  ASSERT_TRUE(QueueFleetUpload(*queue, first));
  ASSERT_TRUE(QueueFleetUpload(*queue, second));
  // The first status message is on its way (its answer is slow).
  for (int i = 0; i < 200 && service.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Has to return only after the running exchange is complete, since the requests are read
  // straight afterwards. Three messages mean one whole record; a second record would have made it
  // six.
  queue->Shutdown();
  auto sent = Decoded(service);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].messageClass, "message.commondatabase.UpdateInstrumentCalBumpStatus");
  EXPECT_EQ(sent[1].messageClass, "message.commondatabase.GetInstrumentFleetManagementInfo");
  EXPECT_EQ(sent[2].messageClass, "message.commondatabase.UpdateInstrumentFleetManagementInfo");
  for (const auto& m : sent) EXPECT_FALSE(Has(m.text, "SIM0000000002")) << m.text;
}

TEST(FleetBuild, EdgesTable) {
  testing::Tables tables;
  FleetContext ctx;
  ctx.values = tables.Values();
  SensorSpec a;
  SensorSpec b = a;
  // Same sensor id with another serial, which makes it a second physical sensor for the fleet
  // info.
  b.serial = "9999999999";
  b.warrantyStart[0] = 22;  // an earlier warranty end
  {
    SCOPED_TRACE("overall result 5");
    RecordSpec spec;
    // Code 5 has no text or code in the status, so both fields stay unset there. The fleet info
    // still needs a value and takes 3, the code FleetResultCode gives to unlisted results.
    spec.results[0] = 5;
    EventAll rec = testing::MakeRecord(spec, {a, b});
    message::commondatabase::UpdateInstrumentCalBumpStatus status;
    ASSERT_TRUE(BuildCalBumpStatus(rec, status, ctx));
    ASSERT_EQ(status.bumpcalreport_size(), 2);
    EXPECT_FALSE(status.bumpcalreport(0).has_general_result());
    EXPECT_FALSE(status.bumpcalreport(0).has_overall_test_result());
    message::qelinstrument::InstrumentFleetManagementInfo info;
    ASSERT_TRUE(BuildFleetManagementInfo(rec, info, ctx));
    EXPECT_EQ(info.last_calibration_result(), 3);
    // Same sensor id, two serials: two entries.
    ASSERT_EQ(info.sensor_basic_info_size(), 2);
    // The earliest warranty end is kept.
    EXPECT_EQ(info.gmt_warranty_date(), info.sensor_basic_info(1).care_info().gmt_warranty_date());
    EXPECT_LT(info.gmt_warranty_date(), info.sensor_basic_info(0).care_info().gmt_warranty_date());
    // Applying the same record again adds no sensor.
    ASSERT_TRUE(BuildFleetManagementInfo(rec, info, ctx));
    EXPECT_EQ(info.sensor_basic_info_size(), 2);
  }
  {
    SCOPED_TRACE("calibration done, date not a date");
    RecordSpec spec;
    // Month 13. The bad date of a test that was done makes both builders return false, so no
    // partial message results.
    spec.calDate.b[1] = 13;
    EventAll rec = testing::MakeRecord(spec, {a});
    message::commondatabase::UpdateInstrumentCalBumpStatus status;
    EXPECT_FALSE(BuildCalBumpStatus(rec, status, ctx));
    message::qelinstrument::InstrumentFleetManagementInfo info;
    EXPECT_FALSE(BuildFleetManagementInfo(rec, info, ctx));
  }
  {
    SCOPED_TRACE("nothing done");
    RecordSpec spec;
    // With all results at 4 there is no report to put into the status, and the builder returns
    // false instead of handing back an empty message.
    for (auto& r : spec.results) r = 4;
    EventAll rec = testing::MakeRecord(spec, {a});
    message::commondatabase::UpdateInstrumentCalBumpStatus status;
    EXPECT_FALSE(BuildCalBumpStatus(rec, status, ctx));
  }
}

TEST(FleetValues, Table) {
  EXPECT_EQ(FleetProductId(0x05030000), 0x05030000u & 0xFFFF7F0Fu);
  // With a zero second byte, the top byte moves down into its place: 0x07000000 becomes
  // 0x00070000. In the line above the second byte is 03, so the value keeps its upper half.
  EXPECT_EQ(FleetProductId(0x07000000), 0x00070000u);
  EXPECT_EQ(FleetProductId(0x00090000), 0x00090000u);
  // The mask 0xFFFF7F0F clears bit 15 and bits 4 to 7 of the lower half.
  EXPECT_EQ(FleetProductId(0x0000FFFF), 0x00007F0Fu);
  // 2099-01-01 23:59:59 UTC in Unix seconds.
  EXPECT_EQ(FarFleetDate(), 4070995199);
  // Indexed by the record's result: 1 (pass) gives 0, 2 (fail) gives 2, 3 gives 1, and 0, 4 and 5
  // give 3.
  const int codes[] = {3, 0, 2, 1, 3, 3};
  for (uint16_t r = 0; r < 6; ++r) EXPECT_EQ(FleetResultCode(r), codes[r]);
}

// Without a URL there is still a queue object to call, but it takes no record. With a URL, a
// record is taken only if it has sensor results.
TEST(FleetQueue, RecordsWithoutResultsAreNotQueued) {
  InputModuleData record{};
  auto off = MakeCalibrationUploadQueue(record, FleetContext{});
  EventAll rec = testing::MakeRecord(RecordSpec{}, {SensorSpec{}});
  EXPECT_FALSE(QueueFleetUpload(*off, rec)) << "no URL: uploads are off";
  FleetService service;
  const std::string url = service.url();
  record.fleetServiceUrl = url.c_str();
  auto on = MakeCalibrationUploadQueue(record, FleetContext{});
  EventAll empty = rec;
  empty.results.clear();
  EXPECT_FALSE(QueueFleetUpload(*on, empty));
  EXPECT_TRUE(QueueFleetUpload(*on, rec));
  // Ends the worker's exchange while the service it talks to is still alive.
  on->Shutdown();
}

}  // namespace
}  // namespace calreport
