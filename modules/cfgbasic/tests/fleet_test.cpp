// The configuration's fleet record and its upload against the loopback
// fleet service.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cfgbasic/fleet.h"
#include "config_controls/fake_control_view.h"
#include "schemas/velschemas.h"
#include "soapfixtures/config_message.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

using namespace cfgbasic;
using namespace std::chrono_literals;
using velmora::testing::FleetService;

namespace {

// The decoded text holds one field: "value" pair per set field, which is what the upload test
// searches for.
std::string Decode(const std::string& base64) { return velmora::testing::DecodeConfigMessage(base64, CFGBASIC_PROTO_DIR); }

// Keeps the SendMessage requests and skips other operations, so an index here counts uploads and
// not requests. The at() call throws if an upload lacks its MessageInput field.
std::vector<std::string> SentTexts(const FleetService& service) {
  std::vector<std::string> out;
  for (const auto& r : service.requests())
    if (r.operation == "SendMessage") out.push_back(Decode(r.fields.at("MessageInput")));
  return out;
}

// Polls every 5 ms and tests the condition before the deadline, so it runs at least once even with
// a limit of zero. The steady clock keeps the limit right when the system time is changed.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Member order matters: url is taken from service and ctx is bound to view, so service and view
// have to be constructed first.
struct Fleet : ::testing::Test {
  FleetService service;
  std::string url = service.url();
  config_controls::FakeControlView view;
  CfgbasicContext ctx{view};
  ItemTables tables;
  modkit::UnitTable units;
  int shownLive = 0;

  void SetUp() override {
    ctx.record.fleetServiceUrl = url.c_str();
    ctx.record.id = 0x42000000;
    std::snprintf(ctx.record.serial, sizeof ctx.record.serial, "%s", "M01-2345");
    const char16_t fw[] = u"V1.23";
    // The array includes its terminating NUL, so the copy ends the firmware text as well.
    std::copy(std::begin(fw), std::end(fw), ctx.record.firmwareText);
    StruSensor s;
    s.SetName(u"CO");
    s.rec.Set(sensor::kType, 0x01);
    s.rec.Set(sensor::kDivisor, 10);
    s.rec.Set(sensor::kSensorFlagA, 1);
    // Comes after the divisor is set; the record test expects the divisor of 10 to give "%.1f".
    s.UpdateFormat();
    ctx.work.sensors = {s};
    // A show handler: controls through the show view, the fleet field beside.
    CtrlHandle h = view.Create({});
    ctx.controls.AddControl(h, 1101, nullptr, 5);
    ctx.commands.AddGetCommand(1100, 0x2050, "1101", {});
    // The show handler for the reply to read command 0x2050. It writes a control text and fleet
    // fields in one pass, which lets the record test check that the fields arrive while the real
    // control stays empty.
    tables.AddReply(0x2150, {nullptr,
                             [this](CfgbasicContext& c, const CModuleData& d, const ControlList& list) {
                               // The handler needs exactly one control, the 1101 listed with the
                               // get command above.
                               if (list.size() != 1) return false;
                               c.ShowView().SetText(c.controls.GetControl(list[0]), "shown");
                               c.fleetInfo.set_alarm_type(int(d.items.Get(item::kAlarmType)));
                               c.GetSensorLimit(*c.GetSensorConfig(0), "low")->set_limit_value(1.5f);
                               return true;
                             },
                             nullptr});
  }
  FleetMessage Build(const char* model) {
    std::u16string m(model, model + std::strlen(model));
    // Clears the whole field because the copy below adds no NUL. Without it, "first" written over
    // "second" would read "firstd".
    std::fill(std::begin(ctx.record.modelName), std::end(ctx.record.modelName), u'\0');
    std::copy(m.begin(), m.end(), ctx.record.modelName);
    // The fixed time makes the record repeatable; it comes back as gmt_config_time.
    auto msg = BuildFleetRecord(ctx, tables, units, 1700000000);
    EXPECT_TRUE(msg.has_value());
    // A missing record is already reported above, and the empty message lets the calling test go
    // on without reading an empty optional.
    return msg.value_or(FleetMessage{});
  }
};

}  // namespace

TEST_F(Fleet, RecordFieldsAndNoWidgetTouched) {
  ctx.work.items.Set(item::kAlarmType, 3);
  FleetMessage m = Build("SIM-42");
  const auto& info = m.instrument_config_info();
  EXPECT_EQ(info.common_info().serial_number(), "M01-2345");
  // The id 0x42000000 is stored moved down by one byte.
  EXPECT_EQ(info.common_info().product_id(), 0x420000u);
  EXPECT_EQ(info.common_info().firmware_version().u8_major(), 1u);
  EXPECT_EQ(info.common_info().firmware_version().u8_minor(), 23u);
  EXPECT_EQ(info.common_info().firmware_version().u8_patch(), 32u);  // no letter
  EXPECT_EQ(info.alarm_type(), 3);
  ASSERT_EQ(info.sensor_config_info_size(), 1);
  const auto& s = info.sensor_config_info(0);
  // Sensor type 0x01 appears in the upper byte of the sensor id, giving 0x100.
  EXPECT_EQ(s.basic_info().common_info().sensor_id(), 0x100);
  // The fixture's unit table has no entries, so no unit name can be found.
  EXPECT_EQ(s.basic_info().common_info().unit_name(), "N/A");
  EXPECT_EQ(s.disp_format(), "%.1f");
  EXPECT_TRUE(s.installed());
  EXPECT_FALSE(s.enabled());
  EXPECT_EQ(s.gmt_config_time(), 1700000000);
  EXPECT_EQ(s.basic_info().limit_info().limit_value(0).name(), "low");
  EXPECT_EQ(view.GetText(ctx.controls.GetControl(1101)), "");  // built without widgets
  EXPECT_TRUE(m.IsInitialized());

  // An id with only its top byte set moves down eight bits, and one already in the lower position
  // stays as it is. An id that uses both upper bytes is not moved but masked: 0x4248FFFF becomes
  // 0x42487F0F.
  EXPECT_EQ(NormalisedInstrumentId(0x42000000), 0x420000u);
  EXPECT_EQ(NormalisedInstrumentId(0x00480000), 0x480000u);
  EXPECT_EQ(NormalisedInstrumentId(0x4248FFFF), 0x4248FFFFu & 0xFFFF7F0Fu);

  ctx.record.fleetServiceUrl = "";
  EXPECT_FALSE(BuildFleetRecord(ctx, tables, units, 1).has_value());
}

TEST_F(Fleet, TwoWithinTheHoldSendOneAndUnloadSendsAtOnce) {
  {
    FleetUploader uploader(ctx.record, {}, 400ms);
    // Both records are queued within the 400 ms hold, so the second replaces the first and a
    // single upload carries "second".
    ASSERT_TRUE(uploader.Queue(Build("first")));
    ASSERT_TRUE(uploader.Queue(Build("second")));
    ASSERT_TRUE(WaitFor([&] { return service.count("SendMessage") == 1; }));
    // Waits for the sender to finish by itself, so the upload seen so far is due to the hold
    // running out and not to the uploader's destruction.
    ASSERT_TRUE(WaitFor([&] { return !uploader.SenderRunning(); }));
  }
  auto sent = SentTexts(service);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("model_name: \"second\""), std::string::npos) << sent[0];

  FleetUploader held(ctx.record);  // five minutes
  ASSERT_TRUE(held.Queue(Build("waiting")));
  const auto start = std::chrono::steady_clock::now();
  // Shutdown sends the waiting record without sitting out the hold. The 30 s bound leaves room for
  // a slow upload yet stays far below the five minutes.
  held.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  sent = SentTexts(service);
  // The service keeps its requests across both uploaders, so the new upload is the second one.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].find("model_name: \"waiting\""), std::string::npos);
}
