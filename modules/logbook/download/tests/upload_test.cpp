// The fleet upload against the loopback fleet service: the record count
// asked first, 180 records a message with times that do not depend on the
// message, the message fields as protoc reads them, and the stop.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "datalog_sim/event_blocks.h"
#include "logbook/download/datalog_copies.h"
#include "logbook/download/datalog_upload.h"
#include "logbook/event_time.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/velschemas.h"
#include "soapfixtures/config_message.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using logbook::download::DatalogUploader;
using velmora::testing::FleetService;

// Runs protoc's decoding over one base64 message, so the tests below compare the text form of a
// message and not its bytes.
std::string Decode(const std::string& messageClass, const std::string& base64) {
  return velmora::testing::DecodeFleetMessage(messageClass, base64, LOGBOOK_PROTO_DIR);
}

struct Sent {
  std::string cls;
  std::string text;
};

// Keeps the SendMessage requests in the order the service lists them, so index 0 is the count
// question and the record batches follow. A request without one of the two fields makes at()
// throw, which fails the test.
std::vector<Sent> Messages(const FleetService& service) {
  std::vector<Sent> out;
  for (const auto& r : service.requests())
    if (r.operation == "SendMessage")
      out.push_back({r.fields.at("MessageClass"), Decode(r.fields.at("MessageClass"), r.fields.at("MessageInput"))});
  return out;
}

// Collects every integer printed as "field: 12" or "field: -12", in text order. The pattern is not
// anchored, so a longer field name with the same ending would match too.
std::vector<int64_t> Numbers(const std::string& text, const std::string& field) {
  std::vector<int64_t> out;
  std::regex re(field + ": (-?[0-9]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(std::stoll((*it)[1]));
  return out;
}

// The search resumes one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Polls every 5 ms on the steady clock, which changes of the wall clock do not disturb. The
// predicate is tested before the time limit, so a condition that already holds succeeds whatever
// the limit.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// An 'F' event of one sensor with `records` records, one every minute,
// record 5 invalid (a gap).
logbook::EventAll Event(uint32_t records, uint32_t instrumentId = 0x05030000) {
  datalogsim::FEventSpec spec;
  spec.records = records;
  spec.instrumentId = instrumentId;
  auto block = datalogsim::BuildFEvent(spec);
  logbook::EventAll e;
  // The 80 header bytes are converted before Prepare reads the header below; the sensor would
  // otherwise be prepared from unconverted fields.
  std::copy_n(block.begin(), 80, e.header.bytes.begin());
  logbook::ConvertHeaderByteOrder(e.header);
  logbook::SensorInfo s;
  s.record[0] = 2;      // two-byte values
  s.record[4] = 1;      // decimal point
  s.record[8] = 1;      // raw divisor
  s.record[12] = 0;     // unit code: ppm
  s.record[13] = 1;     // sensor id
  s.record[20] = 0x06;  // low and high alarms
  std::string name = "CO", serial = "S1-0001";
  std::copy(name.begin(), name.end(), s.record.begin() + 146);
  std::copy(serial.begin(), serial.end(), s.record.begin() + 136);
  s.record[160] = 0x08;  // the real-time reading
  // Prepare comes after the record bytes are filled in. A test that changes these bytes later has
  // to call it again, as the TWA and STEL test does.
  s.Prepare(e.header);
  e.sensors.push_back(s);
  // Readings run 0 to 49 and start again, so record 185 holds 35. Only record 5 gets the invalid
  // value.
  for (uint32_t r = 0; r < records; ++r) e.records.push_back(r == 5 ? 0xFFF0 : r % 50);
  e.downloaded = 1;
  return e;
}

InputModuleData Record(const std::string& url) {
  InputModuleData record;
  record.id = 0x05030000;
  const std::u16string product = u"Pellum 3";
  std::copy(product.begin(), product.end(), record.productName);
  // The record keeps a bare pointer to the URL text, so the text must outlive this function. The
  // string is shared by all calls: a later call replaces the text an earlier record points to, so
  // a test works with one URL at a time.
  static std::string keep;
  keep = url;
  // An empty URL becomes a null pointer, which is how NoUrlNoThread gets a record without a
  // service.
  record.fleetServiceUrl = keep.empty() ? nullptr : keep.c_str();
  return record;
}

TEST(DatalogUpload, FourHundredRecordsGoInThreeMessages) {
  FleetService service;
  InputModuleData record = Record(service.url());
  DatalogUploader uploader(record);
  auto event = Event(400);
  ASSERT_TRUE(uploader.QueueUpload(event));
  ASSERT_TRUE(WaitFor([&] { return !uploader.Running(); }));
  auto sent = Messages(service);
  // One count question plus three batches: 400 records split into 180, 180 and 40.
  ASSERT_EQ(4u, sent.size());
  EXPECT_EQ("message.commondatabase.GetInstrumentDatalogList", sent[0].cls);
  EXPECT_NE(std::string::npos, sent[0].text.find("instrument_sn: \"P3SIM00001\""));
  EXPECT_NE(std::string::npos, sent[0].text.find("is_require_total_count: true"));
  const int64_t start = logbook::EventTimeToTime64(event.GetStartTime());
  const size_t sizes[] = {180, 180, 40};
  for (size_t m = 0; m < 3; ++m) {
    const std::string& text = sent[m + 1].text;
    ASSERT_EQ("message.commondatabase.UpdateInstrumentDatalog", sent[m + 1].cls);
    auto times = Numbers(text, "gmt_record_time");
    ASSERT_EQ(sizes[m], times.size()) << m;
    // Record r is start + the intervals 0..r: record 180 is 181 minutes in.
    EXPECT_EQ(start + static_cast<int64_t>(m * 180 + 1) * 60, times.front()) << m;
    // These checks run for each of the three batches, so every message must carry the product,
    // firmware and sensor description itself and not rely on the first one.
    EXPECT_NE(std::string::npos, text.find("product_name: \"Pellum 3\""));
    EXPECT_NE(std::string::npos, text.find("u8_Major: 1"));
    EXPECT_NE(std::string::npos, text.find("u8_Minor: 23"));
    EXPECT_NE(std::string::npos, text.find("u8_Patch: 65"));
    EXPECT_NE(std::string::npos, text.find("sensor_name: \"CO\""));
    // The fixed part appears once in a message, however many records the message holds.
    EXPECT_EQ(1u, Count(text, "fixe_info_raw:"));
    EXPECT_NE(std::string::npos, text.find("name: \"low\""));
  }
  // Record 5 lies in the first batch, records 0 to 179, so the second batch must show no gap.
  EXPECT_EQ(1u, Count(sent[1].text, "is_special_mode: true")) << "the gap of record 5";
  EXPECT_EQ(0u, Count(sent[2].text, "is_special_mode: true"));
}

TEST(DatalogUpload, ProductNameOfAnotherInstrumentIsUnknownAndBlankPatch) {
  FleetService service;
  InputModuleData record = Record(service.url());
  DatalogUploader uploader(record);
  // The event's instrument id differs from the 0x05030000 of the module record, so the module's
  // product name must not be used for it.
  auto event = Event(3, 0x05040000);
  event.header.bytes[24] = 0;  // firmware without a letter
  ASSERT_TRUE(uploader.QueueUpload(event));
  ASSERT_TRUE(WaitFor([&] { return !uploader.Running(); }));
  auto sent = Messages(service);
  ASSERT_EQ(2u, sent.size());
  EXPECT_NE(std::string::npos, sent[1].text.find("product_name: \"unknown\""));
  // 32 is the character code of a space. It takes the place of the 65, an 'A', that the firmware
  // letter gives in the first test.
  EXPECT_NE(std::string::npos, sent[1].text.find("u8_Patch: 32"));
}

TEST(DatalogUpload, NothingWhenTheServiceHoldsEveryRecord) {
  // The event has 400 records. The count 401 shows that a service holding more than the event is
  // treated like one holding exactly as many.
  for (uint32_t held : {400u, 401u}) {
    FleetService service;
    message::commondatabase::GetInstrumentDatalogListResponse reply;
    reply.set_error_code(0);
    reply.set_total_count(held);
    FleetService::Answer a;
    a.output = velschemas::encodeForFleet(reply);
    // The queued answer serves the first SendMessage, which is the count question.
    service.queueSendMessage(a);
    InputModuleData record = Record(service.url());
    DatalogUploader uploader(record);
    ASSERT_TRUE(uploader.QueueUpload(Event(400)));
    ASSERT_TRUE(WaitFor([&] { return !uploader.Running(); }));
    EXPECT_EQ(1u, Messages(service).size()) << held;
  }
}

TEST(DatalogUpload, StopInTheSecondMessageSendsNoThird) {
  FleetService service;
  FleetService::Answer quick, slow;
  slow.delay = 800ms;
  service.queueSendMessage(quick);  // the record count
  service.queueSendMessage(quick);  // records 0..179
  service.queueSendMessage(slow);   // records 180..359
  InputModuleData record = Record(service.url());
  DatalogUploader uploader(record);
  ASSERT_TRUE(uploader.QueueUpload(Event(400)));
  // Three requests are the count question and two batches; the answer to the third is held back
  // for 800 ms.
  ASSERT_TRUE(WaitFor([&] { return service.count("SendMessage") >= 3; }));
  uploader.Shutdown();
  // No wait stands between Shutdown and this check, so the uploader must have stopped by the time
  // Shutdown returns.
  EXPECT_FALSE(uploader.Running());
  // Leaves time for a wrongly sent fourth request to arrive before the final count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(3u, service.count("SendMessage"));
}

TEST(DatalogUpload, TheDataCopyQueuesTheEventWithTheDebugSwitchOff) {
  FleetService service;
  InputModuleData record = Record(service.url());
  record.debugEnabled = 0;
  DatalogUploader uploader(record);
  logbook::download::DatalogCopies copies(record, nullptr, &uploader);
  auto event = Event(20);
  const uint8_t bytes[] = {0};
  EXPECT_FALSE(copies.SaveEventDataFile(bytes, 1, event)) << "no copy";
  // Not running would also be true had the event not been queued at all. The request count makes
  // the wait fail in that case.
  ASSERT_TRUE(WaitFor([&] { return service.count("SendMessage") >= 2 && !uploader.Running(); }));
  auto sent = Messages(service);
  ASSERT_EQ(2u, sent.size());
  // All 20 records fit in one batch, so the single message after the count question holds every
  // time.
  EXPECT_EQ(20u, Count(sent[1].text, "gmt_record_time"));
  // The reading of record 1 is the number the sheet shows for it.
  EXPECT_NE(std::string::npos, sent[1].text.find("reading_real: 1\n"));
}

TEST(DatalogUpload, TwaAndStelTravelForSensorsThatHaveThem) {
  FleetService service;
  InputModuleData record = Record(service.url());
  DatalogUploader uploader(record);
  auto event = Event(12);
  event.sensors[0].record[20] = 0x66;  // low, high, STEL and TWA alarms
  // The alarm bits were changed after Event() had prepared the sensor, so it is prepared again
  // before its TWA and STEL support is asked.
  event.sensors[0].Prepare(event.header);
  ASSERT_TRUE(event.sensors[0].SupportsTwaStel(event.header));
  ASSERT_TRUE(uploader.QueueUpload(event));
  ASSERT_TRUE(WaitFor([&] { return !uploader.Running(); }));
  auto sent = Messages(service);
  ASSERT_EQ(2u, sent.size());
  // Twelve readings for twelve records: record 5, the gap, carries the fields too.
  EXPECT_EQ(12u, Count(sent[1].text, "reading_twa:"));
  EXPECT_EQ(12u, Count(sent[1].text, "reading_stel:"));
  EXPECT_EQ(0u, Count(sent[1].text, "name: \"stel\"")) << "not a gas monitor: the plain limit layout";
}

TEST(DatalogUpload, NoUrlNoThread) {
  InputModuleData record = Record("");
  DatalogUploader uploader(record);
  EXPECT_FALSE(uploader.QueueUpload(Event(10)));
  EXPECT_FALSE(uploader.Running());
  // An event without records is never queued either.
  FleetService service;
  // With a working URL, the missing records are the one reason left for QueueUpload to refuse.
  InputModuleData withUrl = Record(service.url());
  DatalogUploader other(withUrl);
  logbook::EventAll empty;
  EXPECT_FALSE(other.QueueUpload(empty));
  EXPECT_FALSE(other.Running());
}

}  // namespace
