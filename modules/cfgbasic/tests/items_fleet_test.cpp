// Each family's fields in the fleet record, as the loopback fleet service
// receives them and protoc reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cfgbasic/fleet.h"
#include "config_controls/fake_control_view.h"
#include "items/first_gen_items.h"
#include "items_fixture.h"
#include "schemas/velschemas.h"
#include "soapfixtures/config_message.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

using namespace cfgbasic;
using velmora::testing::FleetService;
using Bytes = std::vector<uint8_t>;
using itemtest::MakeSensor;

namespace {

// Turns the base64 body of one fleet message into protoc's text form. The schema is looked up
// under CFGBASIC_PROTO_DIR, so that macro has to point at the proto files for the build.
std::string Decode(const std::string& base64) { return velmora::testing::DecodeConfigMessage(base64, CFGBASIC_PROTO_DIR); }

struct Reply {
  uint16_t read;     // the get command of the page entry
  // Only the number of ids is needed. The test makes up the ids itself and never creates the
  // controls.
  size_t controls;   // the size of its control list
  // The payload exactly as it is passed to ParseItemReply, with no command code in front.
  Bytes wire;
};

// One group of related items: the instrument it is read from, the replies it sends and the text
// the uploaded message must contain. The sensor list stays empty where the replies carry no
// per-sensor values.
struct FamilyCase {
  const char* name;
  uint8_t model;
  std::vector<StruSensor> sensors;
  std::vector<Reply> replies;
  std::vector<std::string> expected;  // lines of protoc's text
};

// Pinned: one hour east of UTC, no daylight saving, so local seconds are
// the UTC seconds minus 3600.
class ScopedTz {
public:
  // Copies the old value before calling setenv, because the pointer from getenv may no longer be
  // valid afterwards. POSIX counts offsets westwards, so "CET-1" is one hour ahead of UTC. tzset
  // makes the C library's local time functions take up the change.
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  // Puts the process back as it was, so that tests run later do not inherit the pinned zone. An
  // empty old_ leads to TZ being removed.
  ~ScopedTz() {
    if (old_.empty()) unsetenv("TZ");
    else setenv("TZ", old_.c_str(), 1);
    tzset();
  }

private:
  std::string old_;
};

// Expected values are in fleet units, not raw ones. The LEL low limit of 50 has divisor 10 and
// becomes 5, battery 74 becomes 7.4 and temperature 90 becomes -10. Numbers on the wire are mostly
// big-endian, as in 01 2C for a log interval of 300, but unit_feature has its lowest byte first:
// 21 00 00 80 is 0x80000021, or 2147483681. Dates are local: 2024-12-31 23:59 is 22:59 UTC, hence
// 1735685940.
const std::vector<FamilyCase> kFamilies = {
    {"gas sensors",
     0x42,
     {MakeSensor(u"CO", 3, 1, 0), MakeSensor(u"LEL", 1, 10, 0x27)},
     {{0x2033, 2, {24, 12, 31, 23, 59, 24, 0, 1, 0, 0}},
      {0x2035, 2, {0, 0, 0, 125, 0, 0, 0, 50}},
      {0x2034, 2, {0, 0, 0, 100, 0, 0, 3, 0xE8}},
      {0x2039, 2, {0, 0, 3, 0xE8, 0, 0, 3, 0xE8}}},
     {"gmt_last_calibration_date: 1735685940", "gmt_last_calibration_date: 0", "name: \"low\"", "limit_value: 125",
      "limit_value: 5", "name: \"span\"", "limit_value: 100", "name: \"over\"", "limit_value: 1000"}},
    {"radiation",
     0x48,
     {MakeSensor(u"Gamma", 2, 1, 0x0A)},
     {{0x6060, 3, {0x0A, 0x00, 0x64}},
      {0x6064, 3, {0x1C, 0x01, 0x00}},
      {0x603C, 1, {0x00, 0x0F}},
      {0x6045, 1, {0x00, 0x19}},
      {0x605A, 3, {0x05}}},
     {"name: \"low\"", "limit_value: 100", "unit_id: 10", "name: \"dose\"", "limit_value: 256", "unit_id: 28",
      "gamma_alarm_coefficient: 15", "neutron_alarm_coefficient: 25", "alarm_setting_radiation: 5"}},
    {"alarms",
     0x41,
     {},
     {{0x2050, 2, {0x01, 0x06}},
      {0x2047, 1, {0x01}},
      {0x205E, 1, {0x01}},
      {0x205C, 2, {0x01, 0x00, 0x1E}},
      {0x2057, 1, {0x0A}},
      {0x2044, 1, {0x01}}},
     {"alarm_type: 1", "alarm_setting: 6", "secure_beep: 1", "vibrator_info: 1", "back_light_setting {",
      "option: 1", "trigger: 30", "lcd_contrast: 10", "average_type: 1"}},
    {"clock and units",
     0x42,
     {},
     {{0x2052, 2, {0x18, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}},
      {0x2055, 1, {0x01}},
      {0x2049, 1, {0x01}},
      {0x2075, 1, {0x02}},
      {0x2076, 1, {0x01}},
      {0x2042, 1, {0x01}},
      {0x2074, 3, {0x21, 0x00, 0x00, 0x80}}},
     {"gmt_clock_info: 1735685999", "sync_with_pc: true", "language_index: 1", "temp_unit: 1", "date_format: 2",
      "time_format: 1", "display_unit_lel: 1", "unit_feature: 2147483681"}},
    {"datalog",
     0x42,
     {},
     {{0x2064, 1, {0x01, 0x2C}}, {0x2063, 2, {0x01, 0x01}}, {0x2072, 1, {0x02}}, {0x2071, 1, {0x01}},
      {0x6066, 1, {0x06}}},
     {"log_interval: 300", "datalog_start_type: 1", "memory_full_stop: 1", "datalog_data_type: 2",
      "startup_mode: 1", "running_mode: 6"}},
    {"pump, LEL and lamp",
     22,
     {},
     {{0x206E, 1, {0x0A, 0x14}},
      {0x2058, 2, {0x01, 0x32}},
      {0x2062, 2, {0x01, 0x02, 0x00, 0x64, 0x00, 0x7B, 'C', 'H', '4'}},
      {0x2048, 1, {0x01}},
      {0x205D, 1, {0x01, 0x00}},
      {0x606C, 1, {0x01}},
      {0x606E, 1, {0x02}},
      {0x607A, 1, {0x01}}},
     {"pump_time {", "run_time: 10", "wait_time: 20", "pump_option {", "pump_speed: 1", "duty_cycle: 50",
      "lel_parameter {", "cal_index: 1", "meas_index: 2", "response_factor: 100", "custom_factor: 123",
      "custom_gas: \"CH4\"", "power_on_zero: 1", "calibration_time: 256", "tube_type: 1", "manual_lamp_id: 2",
      "stel_sampling: 1"}},
    {"identity and access",
     0x42,
     {},
     {{0x2046, 2, {'S', 'I', 'T', 'E', 0, 0, 0, 0, ',', 'A', 'B', 'C', '1', '2', '3', '4', '5'}},
      {0x605C, 1, {0x00, 0x07}},
      {0x205A, 1, {0x01, 0x00, 0x00, 0x00}},
      {0x6054, 1, {0x81}},
      {0x6056, 7, {0x00, 0xFF}},
      {0x2054, 2, {0x05, 0x0A}},
      {0x2077, 1, {0x02}},
      {0x2079, 1, {40}}},
     {"site_id: \"SITE\"", "user_id: \"ABC12345\"", "password: 7", "security_level: 1", "user_right: 129",
      "menu_access: 255", "host_id: 5", "slave_id: 10", "comm_setting: 2", "radio_type: 32"}},
    {"status",
     22,
     {MakeSensor(u"VOC", 3, 1, 0)},
     {{0x2025, 4, {0x00, 0x00, 0x00, 0x05}},
      {0x2040, 1, {74}},
      {0x2041, 1, {90}},
      {0x2056, 1, {0x01, 0x00}},
      {0x203D, 1, {24, 12, 31}},
      {0x206A, 1, {0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'}},
      {0x7210, 1, {0x00, 'V', '1', '.', '2', '3', 'A'}}},
     {"system_option: 5", "battery_voltage: 7.4", "temperature: -10", "last_runtime: 256",
      "gmt_calibration_overdue_date: 1735599600", "sensor_sn: \"S01234567890\"", "module_fw: \"V1.23A\""}},
};

}  // namespace

// Runs each family from raw replies to the decoded upload: parse into ctx.work, list the page's
// get commands, build the message, upload it and search protoc's text.
TEST(ItemsFleet, EachFamilysFieldsReachTheFleetService) {
  // Has to be in place before any date is converted, and stays until the last family is done.
  ScopedTz tz("CET-1");
  FleetService service;
  const std::string url = service.url();
  modkit::UnitTable units;
  // The service lives through the whole loop and keeps the requests of earlier families, so the
  // expected number of messages is counted here.
  size_t sent = 0;
  for (const FamilyCase& fam : kFamilies) {
    SCOPED_TRACE(fam.name);
    // A new view and context for each family, so that no value parsed for one can turn up in the
    // message of the next.
    config_controls::FakeControlView view;
    CfgbasicContext ctx(view);
    ctx.record.fleetServiceUrl = url.c_str();
    // The model is the top byte of the id: 0x42 gives 0x42000000. The cast comes first so that the
    // shift is done unsigned.
    ctx.record.id = uint32_t(fam.model) << 24;
    // With this mask the password is shown as asterisks on the page, yet the identity family still
    // expects the real value 7 in the fleet message.
    ctx.record.accessMask = 0x0D;
    std::snprintf(ctx.record.serial, sizeof ctx.record.serial, "%s", "M01-2345");
    ItemTables tables;
    items::RegisterFirstGenItems(tables);
    // Must be set before parsing, since the per-sensor replies are checked against the length of
    // this list.
    ctx.work.sensors = fam.sensors;
    // Groups are 100 ids apart, so their control ids cannot overlap: the first reply with two
    // controls gets "1001,1002", the next one starts at 1101.
    int group = 1000;
    for (const Reply& r : fam.replies) {
      // A reply code is its get command plus 0x100, so 0x2033 is answered by 0x2133.
      ASSERT_TRUE(tables.ParseItemReply(ctx, r.read + 0x100u, r.wire, ctx.work)) << std::hex << r.read;
      // Controls the page does not have: the fleet fields are filled all the same.
      std::string ids;
      for (size_t k = 0; k < r.controls; ++k) ids += (k ? "," : "") + std::to_string(group + 1 + int(k));
      ctx.commands.AddGetCommand(group + 1, r.read, ids, {});
      group += 100;
    }
    // The fixed time keeps the message independent of the clock of the machine running the test.
    auto message = BuildFleetRecord(ctx, tables, units, 1700000000);
    ASSERT_TRUE(message.has_value());
    // A message that lacks a required field is reported here by field name, before it gets as far
    // as the upload.
    ASSERT_TRUE(message->IsInitialized()) << message->InitializationErrorString();
    {
      FleetUploader uploader(ctx.record);
      ASSERT_TRUE(uploader.Queue(*message));
      // Comes before the service's requests are read, because the count below expects this message
      // to have arrived.
      uploader.Shutdown();
    }
    std::vector<std::string> texts;
    for (const auto& req : service.requests())
      if (req.operation == "SendMessage") texts.push_back(Decode(req.fields.at("MessageInput")));
    // Message texts are collected again from the start each time, so there is one after the first
    // family and eight after the last. The assertion also guarantees that back() exists and
    // belongs to this family.
    ASSERT_EQ(texts.size(), ++sent);
    // Each line is looked for on its own, anywhere in the text. Order and nesting are not
    // compared.
    for (const std::string& line : fam.expected) EXPECT_NE(texts.back().find(line), std::string::npos) << line << "\n" << texts.back();
  }
}
