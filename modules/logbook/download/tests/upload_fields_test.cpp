// Every field of the datalog upload as the loopback fleet service received
// it (base64 undone by the system's base64, the bytes parsed by protobuf),
// compared in the order sent with values written out by hand from the
// simulator's records: the instrument, each sensor's limits by name, and per
// record the time, the alarm marks, the site and user and the readings by
// name.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "datalog_sim/event_blocks.h"
#include "logbook/download/datalog_upload.h"
#include "logbook/parse_event.h"
#include "own_tables.h"
#include "schemas/commondatabase.pb.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using logbook::download::DatalogUploader;
using velmora::testing::FleetService;
namespace cdb = message::commondatabase;

// The messages of one class the service received, in the order sent.
template <class Message>
std::vector<Message> Received(const FleetService& service, const std::string& messageClass) {
  std::vector<Message> out;
  for (const auto& r : service.requests()) {
    if (r.operation != "SendMessage" || r.fields.at("MessageClass") != messageClass) continue;
    velmora::testsupport::TempDir dir;
    velmora::testsupport::writeFile(dir / "m.b64", r.fields.at("MessageInput"));
    auto run = velmora::testsupport::run({"/bin/sh", "-c", "base64 -d < '" + (dir / "m.b64").string() + "'"});
    Message m;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(m.ParseFromString(run.out)) << messageClass;
    out.push_back(m);
  }
  return out;
}

// Seconds since 1970 of a local time, by the C library.
int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

void PutBE16(datalogsim::Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Three sensors of the simulator, ten records a minute apart from
// 2024-03-01 08:00:00:
// - CO (1/0, ppm): low, high, over, STEL, TWA at 35, 200, 300, 150, 50; its
//   readings are set to one below, at and one above low, high and over;
// - O2 (4/1, %VOL, an oxygen sensor): low and high at 195 and 235; readings
//   around them;
// - H2S (2/0, ppm): no limits, four columns (min, average, max, real) with
//   the simulator's own values (7r + 62 + 3c).
// The last record marks O2 alone.
constexpr uint16_t kCoReadings[10] = {34, 35, 36, 199, 200, 201, 299, 300, 301, 34};
constexpr uint16_t kO2Readings[10] = {196, 195, 194, 234, 235, 236, 249, 250, 251, 194};

datalogsim::Bytes SimulatorBlock() {
  datalogsim::FEventSpec spec;
  spec.records = 10;
  spec.sensors = {datalogsim::SensorSpec{1, 0, "CO", 0, 0x08, 0x76, 35, 200},
                  datalogsim::SensorSpec{4, 1, "O2", 1, 0x08, 0x06, 195, 235},
                  datalogsim::SensorSpec{2, 0, "H2S", 0, 0x0F, 0x00, 0, 0}};
  datalogsim::Bytes b = datalogsim::BuildFEvent(spec);
  // The CO block's limit values follow its 35 bytes in bit order: low,
  // high, over, STEL, TWA. The simulator writes 100 for the last three.
  PutBE16(b, 80 + 35 + 4, 300);
  PutBE16(b, 80 + 35 + 6, 150);
  PutBE16(b, 80 + 35 + 8, 50);
  // Records after the blocks of 45, 39 and 35 bytes: 12 bytes each, CO
  // first, then O2, then the four H2S columns.
  const size_t records = 80 + 45 + 39 + 35;
  for (size_t r = 0; r < 10; ++r) {
    PutBE16(b, records + 12 * r, kCoReadings[r]);
    PutBE16(b, records + 12 * r + 2, kO2Readings[r]);
  }
  return b;
}

struct Limit {
  std::string name;
  float value;
  bool operator==(const Limit&) const = default;
};
void PrintTo(const Limit& l, std::ostream* os) { *os << l.name << "=" << l.value; }

// A one-sensor 'E' or 'H' event of `records` records a minute apart: 2-byte
// unsigned readings, one column (the real-time reading).
logbook::EventAll OneSensorEvent(char letter, uint32_t records, uint8_t decimal, uint8_t unit, uint8_t id,
                                 uint8_t sub) {
  logbook::EventAll e;
  e.header.bytes[2] = static_cast<uint8_t>(letter);
  if (letter == 'H') {
    e.header.bytes[0] = e.header.bytes[1] = 0xFD;
    e.header.bytes[27] = 1;  // running mode
    e.header.setU16(30, 60);
    e.header.setU32(68, records);
  } else {
    e.header.bytes[13] = 0x08;
    e.header.setU16(36, 60);
    e.header.setU32(59, records);
  }
  logbook::SensorInfo& s = e.sensors.emplace_back();
  s.record[0] = 2;
  s.record[4] = decimal;
  s.record[8] = 1;
  s.record[12] = unit;
  s.record[13] = id;
  s.record[14] = sub;
  if (letter == 'H') s.record[165] = 0x08;
  return e;
}

class UploadFields : public ::testing::Test {
protected:
  void SetUp() override {
    record_.id = 0x05030000;
    const std::u16string product = u"Pellum 3";
    std::copy(product.begin(), product.end(), record_.productName);
    url_ = service_.url();
    record_.fleetServiceUrl = url_.c_str();
  }

  logbook::SensorContext Tables(bool gasMonitor) {
    record_.extra.gasMonitor = gasMonitor ? 1 : 0;
    logbook::SensorContext tables;
    tables.sensorTable = &tables_.sensors;
    tables.unitTable = &tables_.units;
    tables.instrument = &record_;
    return tables;
  }
  // The simulator's block read by the module's parser, then uploaded.
  cdb::UpdateInstrumentDatalog Upload(bool gasMonitor) {
    const logbook::SensorContext tables = Tables(gasMonitor);
    const auto block = SimulatorBlock();
    logbook::EventAll e;
    EXPECT_EQ(logbook::ParseEvent(block.data(), static_cast<uint32_t>(block.size()), &e, nullptr, tables), 0);
    return Upload(e, tables);
  }
  cdb::UpdateInstrumentDatalog Upload(logbook::EventAll& e, const logbook::SensorContext& tables) {
    e.downloaded = 1;
    DatalogUploader uploader(record_, {}, tables);
    EXPECT_TRUE(uploader.QueueUpload(e));
    for (auto end = std::chrono::steady_clock::now() + 20s; uploader.Running() || uploader.Pending();) {
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(5ms);
    }
    auto sent = Received<cdb::UpdateInstrumentDatalog>(service_, "message.commondatabase.UpdateInstrumentDatalog");
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? cdb::UpdateInstrumentDatalog{} : sent.front();
  }

  static std::vector<Limit> Limits(const message::qelinstrument::SensorLimitInfo& info) {
    std::vector<Limit> out;
    for (const auto& l : info.limit_value()) out.push_back({l.name(), l.limit_value()});
    return out;
  }

  FleetService service_;
  std::string url_;
  InputModuleData record_{};
  logbook::fixtures::OwnTables tables_;
};

TEST_F(UploadFields, GasMonitorEventEveryFieldAsSent) {
  const cdb::UpdateInstrumentDatalog m = Upload(true);
  const int64_t start = LocalTime(2024, 3, 1, 8, 0, 0);

  const auto& who = m.instrument_common_info();
  EXPECT_EQ(who.serial_number(), "P3SIM00001");
  EXPECT_EQ(who.product_id(), 0x05030000u);
  EXPECT_EQ(who.product_type(), 2);
  EXPECT_EQ(who.product_name(), "Pellum 3");
  EXPECT_EQ(who.firmware_version().u8_major(), 1u);
  EXPECT_EQ(who.firmware_version().u8_minor(), 23u);
  EXPECT_EQ(who.firmware_version().u8_patch(), static_cast<uint32_t>('A'));

  ASSERT_EQ(m.instrument_datalog_event_size(), 1);
  const auto& event = m.instrument_datalog_event(0);
  const auto& fixed = event.fixed_info();
  EXPECT_EQ(fixed.common_info().SerializeAsString(), who.SerializeAsString());
  EXPECT_EQ(fixed.gmt_start_time(), start);
  EXPECT_EQ(fixed.gmt_stop_time(), LocalTime(2024, 3, 1, 8, 10, 0));
  const auto raw = fixed.fixe_info_raw();
  ASSERT_EQ(raw.size(), 80u);
  EXPECT_EQ(raw.substr(0, 3), "\xFD\xFD"
                              "F");
  EXPECT_EQ(raw.substr(12, 10), "P3SIM00001");
  EXPECT_EQ(raw.substr(34, 6), "SITE01");

  const struct {
    int id;
    const char *name, *unit, *serial;
    uint32_t mask;
    std::vector<Limit> limits;
  } configs[] = {
      {0x0100, "CO", "ppm", "S1-0001", 0x76, {{"low", 35}, {"high", 200}, {"over", 300}, {"stel", 150}, {"twa", 50}}},
      {0x0401, "O2", "%VOL", "S4-0001", 0x06, {{"low", 195}, {"high", 235}}},
      {0x0200, "H2S", "ppm", "S2-0001", 0x00, {}},
  };
  ASSERT_EQ(event.config_info_size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(configs[i].name);
    const auto& basic = event.config_info(i).basic_info();
    EXPECT_EQ(basic.common_info().sensor_id(), configs[i].id);
    EXPECT_EQ(basic.common_info().sensor_name(), configs[i].name);
    EXPECT_EQ(basic.common_info().unit_id(), i == 1 ? 1 : 0);
    EXPECT_EQ(basic.common_info().unit_name(), configs[i].unit);
    EXPECT_EQ(basic.common_info().decimal_point(), 1);
    EXPECT_EQ(basic.sensor_sn(), configs[i].serial);
    EXPECT_EQ(basic.limit_info().limit_mask(), configs[i].mask);
    EXPECT_EQ(basic.limit_info().gmt_last_update_time(), start);
    EXPECT_EQ(Limits(basic.limit_info()), configs[i].limits);
    for (const auto& l : basic.limit_info().limit_value()) EXPECT_FALSE(l.has_unit_id());
  }

  // CO rises through low (35), high (200) and over (300), which has no mark
  // of its own; O2 falls through low (195) and rises through high (235).
  const int coMarks[10] = {0, 68, 68, 68, 67, 67, 67, 67, 67, 0};
  const int o2Marks[10] = {0, 68, 68, 0, 67, 67, 67, 67, 67, 68};
  // TWA of CO: the running sum of the readings x 60 s / 8 h.
  const float coTwa[10] = {34 / 480.f,  69 / 480.f,   105 / 480.f,  304 / 480.f,  504 / 480.f,
                           705 / 480.f, 1004 / 480.f, 1304 / 480.f, 1605 / 480.f, 1639 / 480.f};
  ASSERT_EQ(event.sensor_event_record_size(), 10);
  for (int r = 0; r < 10; ++r) {
    SCOPED_TRACE(r);
    const auto& rec = event.sensor_event_record(r);
    EXPECT_EQ(rec.gmt_record_time(), start + 60 * (r + 1));
    EXPECT_EQ(rec.alarm_status(), r == 0 ? 0 : 4);
    EXPECT_EQ(rec.site_id(), "SITE01");
    EXPECT_EQ(rec.user_id(), "USER01");
    EXPECT_FALSE(rec.has_gps_data());
    ASSERT_EQ(rec.reading_size(), 3);

    const auto& co = rec.reading(0);
    EXPECT_EQ(co.alarm_type(), coMarks[r]);
    EXPECT_EQ(co.reading_real(), kCoReadings[r]);
    EXPECT_FALSE(co.has_reading_min() || co.has_reading_max() || co.has_reading_average());
    EXPECT_EQ(co.extended_reading().unit_id(), 0);
    EXPECT_EQ(co.extended_reading().unit_name(), "ppm");
    EXPECT_EQ(co.extended_reading().decimal_point(), 1);
    EXPECT_FALSE(co.extended_reading().is_special_mode());
    EXPECT_FLOAT_EQ(co.extended_reading().reading_twa(), coTwa[r]);
    EXPECT_TRUE(co.extended_reading().has_reading_stel());
    EXPECT_EQ(co.extended_reading().reading_stel(), 0) << "under 900 s of samples: no STEL yet";
    EXPECT_FALSE(co.extended_reading().has_reading_dose());

    const auto& o2 = rec.reading(1);
    EXPECT_EQ(o2.alarm_type(), o2Marks[r]);
    EXPECT_EQ(o2.reading_real(), kO2Readings[r]);
    EXPECT_EQ(o2.extended_reading().unit_id(), 1);
    EXPECT_EQ(o2.extended_reading().unit_name(), "%VOL");
    EXPECT_FALSE(o2.extended_reading().has_reading_twa() || o2.extended_reading().has_reading_stel());

    const auto& h2s = rec.reading(2);
    EXPECT_EQ(h2s.alarm_type(), 0);
    EXPECT_EQ(h2s.reading_min(), 7 * r + 62);
    EXPECT_EQ(h2s.reading_average(), 7 * r + 65);
    EXPECT_EQ(h2s.reading_max(), 7 * r + 68);
    EXPECT_EQ(h2s.reading_real(), 7 * r + 71);
  }
}

// An instrument that is not a gas monitor sends low, high and over alone,
// with the values its sensors carry.
TEST_F(UploadFields, OtherInstrumentSendsItsThreeLimits) {
  const cdb::UpdateInstrumentDatalog m = Upload(false);
  ASSERT_EQ(m.instrument_datalog_event_size(), 1);
  const auto& event = m.instrument_datalog_event(0);
  ASSERT_EQ(event.config_info_size(), 3);
  EXPECT_EQ(Limits(event.config_info(0).basic_info().limit_info()),
            (std::vector<Limit>{{"low", 35}, {"high", 200}, {"over", 300}}));
  EXPECT_EQ(Limits(event.config_info(1).basic_info().limit_info()),
            (std::vector<Limit>{{"low", 195}, {"high", 235}}));
  EXPECT_EQ(Limits(event.config_info(2).basic_info().limit_info()), std::vector<Limit>{});
  // The marks do not depend on the instrument kind.
  ASSERT_EQ(event.sensor_event_record_size(), 10);
  EXPECT_EQ(event.sensor_event_record(1).reading(0).alarm_type(), 68);
  EXPECT_EQ(event.sensor_event_record(4).reading(1).alarm_type(), 67);
}

// The older families keep the limits of an instrument that is not a gas
// monitor in slots of their own; the gas-monitor slots hold other numbers.
TEST_F(UploadFields, OlderFamilyOfAnotherInstrumentSendsItsOwnSlots) {
  const logbook::SensorContext tables = Tables(false);
  logbook::EventAll e = OneSensorEvent('E', 3, 1, 1, 1, 0);
  logbook::SensorInfo& s = e.sensors[0];
  s.record[20] = 0x16;  // low, high, over
  const std::pair<size_t, uint8_t> slots[] = {{104, 40}, {112, 90}, {120, 150}, {29, 1}, {37, 2}, {53, 3}};
  for (auto [at, v] : slots) s.record[at] = v;
  e.PrepareSensors(tables);
  e.records = {1, 2, 3};
  const cdb::UpdateInstrumentDatalog m = Upload(e, tables);
  ASSERT_EQ(m.instrument_datalog_event_size(), 1);
  ASSERT_EQ(m.instrument_datalog_event(0).config_info_size(), 1);
  EXPECT_EQ(Limits(m.instrument_datalog_event(0).config_info(0).basic_info().limit_info()),
            (std::vector<Limit>{{"low", 40}, {"high", 90}, {"over", 150}}));
}

// Low-low exists only in the 16-bit masks of 'H' and 'L' events: an oxygen
// sensor with high, over, STEL, TWA and low-low, readings one step below, at
// and above its low-low limit of 18.0.
TEST_F(UploadFields, LowLowMarkOfAnHEvent) {
  const logbook::SensorContext tables = Tables(true);
  logbook::EventAll e = OneSensorEvent('H', 3, 10, 3, 4, 1);  // O2, one decimal
  logbook::SensorInfo& s = e.sensors[0];
  s.record[15] = 0x74;  // high, over, STEL, TWA
  s.record[16] = 0x01;  // low-low
  const std::pair<size_t, uint16_t> limits[] = {{29, 195}, {37, 235}, {53, 250}, {61, 220}, {69, 210}, {85, 180}};
  for (auto [at, v] : limits) {
    s.record[at] = static_cast<uint8_t>(v);
    s.record[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  e.PrepareSensors(tables);
  e.records = {179, 180, 181};
  const cdb::UpdateInstrumentDatalog m = Upload(e, tables);
  ASSERT_EQ(m.instrument_datalog_event_size(), 1);
  const auto& event = m.instrument_datalog_event(0);
  ASSERT_EQ(event.config_info_size(), 1);
  const auto& info = event.config_info(0).basic_info().limit_info();
  EXPECT_EQ(info.limit_mask(), 0x0174u);
  EXPECT_EQ(Limits(info), (std::vector<Limit>{{"high", 23.5f}, {"over", 25.0f}, {"stel", 22.0f}, {"twa", 21.0f}}));
  const int marks[3] = {69, 69, 0};
  const float readings[3] = {17.9f, 18.0f, 18.1f};
  ASSERT_EQ(event.sensor_event_record_size(), 3);
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const auto& rec = event.sensor_event_record(r);
    ASSERT_EQ(rec.reading_size(), 1);
    EXPECT_EQ(rec.reading(0).alarm_type(), marks[r]);
    EXPECT_EQ(rec.alarm_status(), marks[r] ? 4 : 0);
    EXPECT_FLOAT_EQ(rec.reading(0).reading_real(), readings[r]);
  }
}

// On a radiation instrument the marks come from the status bits of each
// 16-bit word (bits 13..14 the level, bit 15 the flag), over range among
// them; the value bits read 5 in every record.
TEST_F(UploadFields, RadiationStatusMarksIncludingOverRange) {
  record_.id = uint32_t{'H'} << 24;
  const logbook::SensorContext tables = Tables(true);
  logbook::EventAll e = OneSensorEvent('H', 7, 1, 1, 1, 0);
  e.PrepareSensors(tables);
  e.records = {0xE005, 0xC005, 0xA005, 0x2005, 0x6005, 0x4005, 0x0005};
  const cdb::UpdateInstrumentDatalog m = Upload(e, tables);
  ASSERT_EQ(m.instrument_datalog_event_size(), 1);
  const auto& event = m.instrument_datalog_event(0);
  // flag + 3: over range; flag + 2: high; flag + 1: low; 1 alone: alarm;
  // 3 or 2 alone: over range; 0: none.
  const int marks[7] = {65, 67, 68, 95, 65, 65, 0};
  ASSERT_EQ(event.sensor_event_record_size(), 7);
  for (int r = 0; r < 7; ++r) {
    SCOPED_TRACE(r);
    const auto& rec = event.sensor_event_record(r);
    ASSERT_EQ(rec.reading_size(), 1);
    EXPECT_EQ(rec.reading(0).alarm_type(), marks[r]);
    EXPECT_EQ(rec.alarm_status(), marks[r] ? 4 : 0);
    EXPECT_EQ(rec.reading(0).reading_real(), 5);
  }
}

}  // namespace
