// The configuration's fleet upload against the loopback fleet service: one
// waiting slot, the newest replaces it, shutdown sends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cfgpro/fleet_upload.h"
#include "cfgpro_fixtures.h"
#include "schemas/velschemas.h"
#include "soapfixtures/config_message.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

using namespace cfgpro;
using namespace std::chrono_literals;
using velmora::testing::FleetService;

namespace {

std::string Decode(const std::string& base64) { return velmora::testing::DecodeConfigMessage(base64, CFGPRO_PROTO_DIR); }

// The model names of the configurations the service received, in order.
std::vector<std::string> SentModels(const FleetService& service) {
  // Requests for other operations are passed over, so the list holds one entry per SendMessage.
  // The EXPECT_EQ inside reports a wrong message class but lets the loop go on.
  std::vector<std::string> out;
  for (const auto& r : service.requests()) {
    if (r.operation != "SendMessage") continue;
    EXPECT_EQ("message.commondatabase.UpdateInstrumentConfigInfo", r.fields.at("MessageClass"));
    const std::string text = Decode(r.fields.at("MessageInput"));
    // The search text is 13 characters long, so at + 13 is the first character of the name. With
    // the text at 0 and the name "second", the closing quote is at 19 and 19 - 13 = 6 characters
    // are taken. A message without the field is returned whole, so a failed comparison shows what
    // was sent.
    auto at = text.find("model_name: \"");
    out.push_back(at == std::string::npos ? text : text.substr(at + 13, text.find('"', at + 13) - at - 13));
  }
  return out;
}

// The predicate is tested before the deadline, so a condition that already holds returns without a
// sleep. The steady clock keeps the limit independent of changes to the system time.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct FleetUpload : ::testing::Test {
  FleetService service;
  std::string url = service.url();
  config_controls::FakeControlView view;
  CfgproContext ctx{test::MakeInstrument(), view};
  std::vector<uint8_t> image;

  void SetUp() override { ctx.record.fleetServiceUrl = url.c_str(); }
  // Saving a project packs the work record and hands it to the upload.
  void Save(const char* model, ConfigFleetUploader& uploader) {
    // An ASSERT that fails in here leaves Save but not the test that called it.
    InstallFleetUpload(ctx, uploader);
    ASSERT_TRUE(BuildMessageImage(ctx, ctx.work, image));
    // The name is set after the image was built, so it is the Queue call below that carries it to
    // the service.
    ctx.work.info.set_model_name(model);
    ASSERT_TRUE(uploader.Queue(ctx.work));
  }
};

TEST_F(FleetUpload, TheNewestOfABurstGoesAfterTheDelay) {
  // The delay has to outlast both Save calls, or "first" would go out on its own.
  ConfigFleetUploader uploader(ctx.record, {}, 400ms);
  Save("first", uploader);
  Save("second", uploader);
  EXPECT_TRUE(uploader.SenderRunning());
  ASSERT_TRUE(WaitFor([&] { return service.count("SendMessage") == 1; }));
  ASSERT_TRUE(WaitFor([&] { return !uploader.SenderRunning(); })) << "a sender that finds nothing ends";
  EXPECT_EQ(std::vector<std::string>{"second"}, SentModels(service));
  // A later one starts a new sender.
  Save("third", uploader);
  ASSERT_TRUE(WaitFor([&] { return service.count("SendMessage") == 2; }));
  // The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ((std::vector<std::string>{"second", "third"}), SentModels(service));
}

TEST_F(FleetUpload, ShutdownSendsTheWaitingOneAtOnce) {
  ConfigFleetUploader uploader(ctx.record);  // five minutes
  Save("waiting", uploader);
  const auto start = std::chrono::steady_clock::now();
  uploader.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(std::vector<std::string>{"waiting"}, SentModels(service));
  EXPECT_FALSE(uploader.Queue(ctx.work)) << "nothing is taken after shutdown";
}

TEST_F(FleetUpload, NoServiceAddressQueuesNothing) {
  // The cast gives both list elements the type const char*, which nullptr and "" would not agree
  // on by themselves.
  for (const char* address : {static_cast<const char*>(nullptr), ""}) {
    ctx.record.fleetServiceUrl = address;
    ConfigFleetUploader uploader(ctx.record, {}, 10ms);
    InstallFleetUpload(ctx, uploader);
    ASSERT_TRUE(BuildMessageImage(ctx, ctx.work, image)) << "saving still packs";
    EXPECT_FALSE(uploader.SenderRunning());
  }
  // Counted after both uploaders are destroyed, so a message sent on their way out would show as
  // well.
  EXPECT_EQ(0u, service.count("SendMessage"));
}

}  // namespace
