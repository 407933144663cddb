/*
 * Tests two halves of fleet reporting: turning a station's topology into a queue of protobuf
 * messages, and sending messages to a fleet service over HTTP. The first half builds topologies
 * from records and slots, runs BuildStationFleetMessages with a fixed time and compares the queue
 * with messages written in protobuf text format. The second half queues an answer in a loopback
 * FleetService before each call, then checks the result, the progress posts and the request the
 * service received. Each test creates its own service, client or topology, so no state passes
 * between them.
 */
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "corehelp/web_pbmsg_sender.h"
#include "hostcore/fleet_client.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/qelinstrument.pb.h"
#include "schemas/velschemas.h"
#include "soapfixtures/soap_fixtures.h"
#include "station_fixture.h"

using namespace hostcore;
using namespace hostcore::testfix;
using message::qelinstrument::InstrumentFleetManagementInfo;
using velmora::testing::FleetService;

namespace {

// A parse error is recorded with the offending text but does not stop the test, so the comparison
// that follows still runs on whatever was parsed.
InstrumentFleetManagementInfo FromText(const std::string& text) {
  InstrumentFleetManagementInfo m;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &m)) << text;
  return m;
}

// The report string has to be attached before Compare runs, since Compare fills it. It is printed
// only on a mismatch and lists the fields that differ. By default a field that is unset and one
// explicitly set to its default count as different where the schema tracks presence.
void ExpectSame(const google::protobuf::Message& expected, const google::protobuf::Message& actual) {
  google::protobuf::util::MessageDifferencer diff;
  std::string report;
  diff.ReportDifferencesToString(&report);
  EXPECT_TRUE(diff.Compare(expected, actual)) << report;
}

// Product type 2 and firmware 1.2.65 are fixed here, so this matches only records that carry those
// same values. The strings go between single quotes without escaping; a serial or product name
// with an apostrophe or a backslash would break the text.
std::string CommonText(const std::string& serial, uint32_t productId, const std::string& product) {
  return "serial_number: '" + serial + "' product_id: " + std::to_string(productId) + " product_name: '" + product +
         "' product_type: 2 firmware_version { u8_Major: 1 u8_Minor: 2 u8_Patch: 65 }";
}

// Passed in as the current time, so the expected gmt_last_update_date is a constant rather than
// the clock.
constexpr int64_t kNow = 1700000000;
constexpr uint32_t kCradleId = 0x00050000;
// Reported as product id 0x00030000, not as written here, which is why the expected texts differ
// from this value. The cradle id comes through unchanged.
constexpr uint32_t kInstrumentId = 0x03000000;

}  // namespace

TEST(StationFleet, ProductIdTable) {
  struct Case {
    // In these cases the low half keeps only the bits of 0x7F0F, so 0x5678 becomes 0x5608 and
    // 0xFFFF becomes 0x7F0F. A high half of 0x0300 comes out as 0x0003, while 0x0102, with both
    // bytes in use, stays as it is.
    uint32_t id, expected;
  } cases[] = {
      {0x00030000, 0x00030000}, {0x03000000, 0x00030000}, {0x12345678, 0x12345608},
      {0x000000FF, 0x0000000F}, {0x0000FFFF, 0x00007F0F}, {0x01020000, 0x01020000},
  };
  for (const auto& c : cases) {
    StationRecord r = MakeRecord("S", c.id, "M", "P");
    EXPECT_EQ(StationProductId(r.data()), c.expected) << std::hex << c.id;
  }
}

// A controller, a station of at least three slots, cradles in slots 1 and 3,
// an instrument in the slot-3 cradle and one undocked instrument.
TEST(StationFleet, StationWithControllerQueuesCradlesThenStation) {
  // Controller and Slot take indexes that count from 1 in the order of the Add calls, and 0 means
  // none. Slot(1, 1, 0) puts CR-A in slot 1 with no instrument; Slot(3, 2, 1) puts CR-B in slot 3
  // holding IN-1. No slot names IN-2.
  auto t = TopologyBuilder()
               .Slots(4)
               .Controller(1)
               .AddController(MakeRecord("CTRL-1", 0x04010000, "SC-1", "Station Controller"))
               .AddCradle(MakeRecord("CR-A", kCradleId, "CR", "Cradle A"))
               .AddCradle(MakeRecord("CR-B", kCradleId, "CR", "Cradle B"))
               .AddInstrument(MakeRecord("IN-1", kInstrumentId, "G4", "Gas Four"))
               .AddInstrument(MakeRecord("IN-2", kInstrumentId, "G4", "Gas Four"))
               .Slot(1, 1, 0)
               .Slot(3, 2, 1)
               .Build();
  DetectedInstrument e = StationElement(t);
  auto queue = BuildStationFleetMessages(e, kNow);
  // Must stop the test on a mismatch, because the checks below index entries 0 to 2.
  ASSERT_EQ(queue.size(), 3u);

  const std::string where = "device_location: '127.0.0.1:9800' gmt_last_update_date: 1700000000 ";
  ExpectSame(FromText("common_info { " + CommonText("CR-A", 0x00050000, "Cradle A") +
                      " } model_name: 'CR' instrument_category: 2 dock_station_topology { " + where + "}"),
             *queue[0]);
  // The docked instrument is nested in its cradle's message. The message for CR-A has no such
  // child because its slot's instrument index is 0.
  ExpectSame(FromText("common_info { " + CommonText("CR-B", 0x00050000, "Cradle B") +
                      " } model_name: 'CR' instrument_category: 2 dock_station_topology { " + where +
                      "child_instrument_online { " + CommonText("IN-1", 0x00030000, "Gas Four") + " } }"),
             *queue[1]);
  // The station message repeats both cradles with their docked instruments, so IN-1 is reported
  // twice across the queue. IN-2 sits in no slot and is therefore listed as offline.
  ExpectSame(FromText("common_info { " + CommonText("CTRL-1", 0x04010000, "Station Controller") +
                      " } model_name: 'SC-1' instrument_category: 1 dock_station_topology { " + where +
                      "child_cradle_online { cradle_common_info { " + CommonText("CR-A", 0x00050000, "Cradle A") +
                      " } } child_cradle_online { cradle_common_info { " +
                      CommonText("CR-B", 0x00050000, "Cradle B") + " } child_instrument_online { " +
                      CommonText("IN-1", 0x00030000, "Gas Four") + " } } child_instrument_offline { " +
                      CommonText("IN-2", 0x00030000, "Gas Four") + " } }"),
             *queue[2]);
  // The docked instrument is marked placed in the element's own topology.
  EXPECT_EQ(e.topology.instruments->record(0)[118], 1);
  // record() counts from 0 while Slot counts from 1, so this is IN-2, the undocked one.
  EXPECT_EQ(e.topology.instruments->record(1)[118], 0);
}

TEST(StationFleet, EdgeCases) {
  // A slot whose instrument index names an unreadable record: the cradle is
  // listed in the station message, but no cradle message is sent.
  {
    auto t = TopologyBuilder()
                 .Slots(2)
                 .Controller(1)
                 .AddController(MakeRecord("CTRL-1", 0x04010000, "SC-1", "Station Controller"))
                 .AddCradle(MakeRecord("CR-A", kCradleId, "CR", "Cradle A"))
                 .AddInstrument(BrokenRecord())
                 .Slot(1, 1, 1)
                 .Build();
    DetectedInstrument e = StationElement(t);
    auto queue = BuildStationFleetMessages(e, kNow);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0]->instrument_category(), 1u);
    ASSERT_EQ(queue[0]->dock_station_topology().child_cradle_online_size(), 1);
    // The unreadable instrument is left out altogether: it is neither online under the cradle nor
    // offline under the station.
    EXPECT_EQ(queue[0]->dock_station_topology().child_cradle_online(0).child_instrument_online_size(), 0);
    EXPECT_EQ(queue[0]->dock_station_topology().child_instrument_offline_size(), 0);
  }
  // Without controller records: one message for the slot-1 cradle with every
  // valid instrument online.
  {
    // Only slot 1 is filled, and it names instrument 1, yet IN-3 is also expected online. In this
    // form being online does not depend on a slot.
    auto t = TopologyBuilder()
                 .AddCradle(MakeRecord("CR-A", kCradleId, "CR", "Cradle A"))
                 .AddInstrument(MakeRecord("IN-1", kInstrumentId, "G4", "Gas Four"))
                 .AddInstrument(BrokenRecord())
                 .AddInstrument(MakeRecord("IN-3", kInstrumentId, "G4", "Gas Four"))
                 .Slot(1, 1, 1)
                 .Build();
    DetectedInstrument e = StationElement(t);
    auto queue = BuildStationFleetMessages(e, kNow);
    ASSERT_EQ(queue.size(), 1u);
    // Three instrument records give two children: the broken one in the middle is skipped and the
    // others keep their order.
    ExpectSame(FromText("common_info { " + CommonText("CR-A", 0x00050000, "Cradle A") +
                        " } model_name: 'CR' instrument_category: 2 dock_station_topology { "
                        "device_location: '127.0.0.1:9800' gmt_last_update_date: 1700000000 "
                        "child_instrument_online { " +
                        CommonText("IN-1", 0x00030000, "Gas Four") + " } child_instrument_online { " +
                        CommonText("IN-3", 0x00030000, "Gas Four") + " } }"),
               *queue[0]);
  }
  // Slots above ten are never looked at; a controller index out of range or
  // pointing at a broken record gives nothing at all.
  struct Case {
    const char* what;
    // With a single controller record, 1 is the only index in range; 0 and 2 fall on either side
    // of it.
    uint32_t controllerIndex;
    bool brokenController;
  } cases[] = {{"index 0", 0, false}, {"index past the list", 2, false}, {"broken record", 1, true}};
  for (const auto& c : cases) {
    auto t = TopologyBuilder()
                 .Controller(c.controllerIndex)
                 .AddController(c.brokenController ? BrokenRecord()
                                                   : MakeRecord("CTRL-1", 0x04010000, "SC-1", "Station Controller"))
                 .AddCradle(MakeRecord("CR-A", kCradleId, "CR", "Cradle A"))
                 .Slot(1, 1, 0)
                 .Build();
    DetectedInstrument e = StationElement(t);
    // The cradle in slot 1 is readable, but there is no falling back to the single cradle message
    // of the previous case. That form needs the controller list to be empty, not merely unusable.
    EXPECT_TRUE(BuildStationFleetMessages(e, kNow).empty()) << c.what;
  }
  // A directly connected instrument carries no topology.
  DetectedInstrument direct;
  EXPECT_TRUE(BuildStationFleetMessages(direct, kNow).empty());
}

TEST(StationFleet, SlotCountCapsAtTen) {
  TopologyBuilder b;
  b.Slots(200).Controller(1).AddController(MakeRecord("CTRL-1", 0x04010000, "SC-1", "Station Controller"));
  for (int s = 1; s <= 10; ++s) {
    b.AddCradle(MakeRecord("CR-" + std::to_string(s), kCradleId, "CR", "Cradle"));
    b.Slot(s, s, 0);
  }
  DetectedInstrument e = StationElement(b.Build());
  auto queue = BuildStationFleetMessages(e, kNow);
  // Ten cradle messages plus the station message make 11, so index 9 is the cradle of slot 10.
  ASSERT_EQ(queue.size(), 11u);
  EXPECT_EQ(queue[9]->common_info().serial_number(), "CR-10");
}

// ---- the client against the loopback fleet service ----

namespace {

std::string Payload(const google::protobuf::MessageLite& m) { return velschemas::encodeForFleet(m); }

// The code is set explicitly even when it is 0, so the field is present in the encoded reply. That
// separates a real success from a reply that merely defaults to 0.
std::string ErrorReply(int code) {
  message::common::CommonResponse r;
  r.set_error_code(code);
  return Payload(r);
}

}  // namespace

TEST(FleetClient, HttpsByteFollowsTheScheme) {
  // The scheme is matched without regard to case but from the very first character, so a leading
  // space gives 0. Text too short to hold the scheme, including an empty string, also gives 0.
  struct Case {
    const char* url;
    uint8_t https;
  } cases[] = {{"HTTPS://fleet.example/", 1}, {"https://127.0.0.1/", 1}, {"http://127.0.0.1/", 0},
               {" https://127.0.0.1/", 0},    {"", 0},                   {"http", 0}};
  for (const auto& c : cases) EXPECT_EQ(HttpsByteForUrl(c.url), c.https) << c.url;
}

TEST(FleetClient, LoginAcceptedOnlyOnAParsedZeroErrorCode) {
  FleetService service;
  struct Case {
    const char* what;
    std::optional<std::string> output;  // the MessageOutput text
    bool accepted;
    // Kept apart from accepted because error code 1 is a readable reply that still refuses the
    // login.
    bool replyParsed;
  } cases[] = {
      {"error code 0", ErrorReply(0), true, true},
      {"error code 1", ErrorReply(1), false, true},
      // field 2 only: the reply lacks its error code, whose default is 0
      {"no error code", velschemas::toBase64(std::string("\x10\x01", 2)), false, false},
      {"not Base64", std::string("reply:not-base64"), false, false},
      {"not a message", velschemas::toBase64("\xff\xff\xff"), false, false},
  };
  for (const auto& c : cases) {
    FleetService::Answer a;
    a.output = c.output;
    // Queued before the call so that this answer is waiting when the login request arrives.
    service.queueSendMessage(a);
    HttpsSettings security{};
    HttpsSettings used{};
    std::vector<std::pair<uintptr_t, uintptr_t>> posts;
    bool ok = CheckFleetLogin(service.url(), "fleet-user", "s3cret", security, &used,
                              [&](uintptr_t w, uintptr_t l) { posts.emplace_back(w, l); });
    EXPECT_EQ(ok, c.accepted) << c.what;
    EXPECT_EQ(used.HTTPS, 0) << c.what;
    // A reply that does not parse ends the send as a failure.
    std::vector<std::pair<uintptr_t, uintptr_t>> expected{{1, 1}, {1, 2}, {1, 3}};
    // Error code 1 produces the same three posts as error code 0, so the posts tell whether the
    // exchange worked, not whether the login was accepted. Only the return value tells that.
    if (!c.replyParsed) expected = {{1, 1}, {0, 2}};
    EXPECT_EQ(posts, expected) << c.what;
  }
  // An empty reply text is not a login either.
  {
    FleetService::Answer a;
    a.output = std::string();
    service.queueSendMessage(a);
    EXPECT_FALSE(CheckFleetLogin(service.url(), "fleet-user", "s3cret", HttpsSettings{}));
  }
  auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  // The newest request belongs to the empty reply case above; what was sent does not depend on how
  // the reply turned out.
  const auto& last = requests.back();
  EXPECT_EQ(last.fields.at("MessageClass"), "message.commondatabase.CheckUserLogin");
  message::commondatabase::CheckUserLogin sent;
  ASSERT_TRUE(velschemas::decodeFromFleet(sent, last.fields.at("MessageInput")));
  EXPECT_EQ(sent.user_account(), "fleet-user");
  EXPECT_EQ(sent.password(), "s3cret");
  EXPECT_EQ(last.fields.at("Response"), "1");
}

TEST(FleetClient, UnreachableServiceIsARefusal) {
  uint16_t port;
  {
    // The service exists only inside this block. Its port number is copied out first, which leaves
    // a loopback address whose listener has gone.
    FleetService gone;
    port = gone.port();
  }
  std::vector<std::pair<uintptr_t, uintptr_t>> posts;
  EXPECT_FALSE(CheckFleetLogin("http://127.0.0.1:" + std::to_string(port) + "/", "u", "p", HttpsSettings{}, nullptr,
                               [&](uintptr_t w, uintptr_t l) { posts.emplace_back(w, l); }));
  // The failing post carries 3 here but 2 for a reply that does not parse, so a receiver can tell
  // the two failures apart.
  std::vector<std::pair<uintptr_t, uintptr_t>> expected{{1, 1}, {0, 3}};
  EXPECT_EQ(posts, expected);
}

TEST(FleetClient, BrokenReplyIsAFailureAndLeavesTheReplyAtDefaults) {
  FleetService service;
  FleetService::Answer a;
  a.output = std::string("@@@");
  service.queueSendMessage(a);
  CCommonDatabaseClient client;
  client.SetServiceUrl(service.url().c_str());
  EXPECT_TRUE(client.hasUrl());
  message::commondatabase::CheckUserLogin request;
  request.set_user_account("u");
  request.set_password("p");
  message::common::CommonResponse reply;
  // Preset to a value the service never sent, so the last check shows that a failed call clears
  // the caller's message instead of leaving old contents in it.
  reply.set_error_code(42);
  EXPECT_EQ(client.UpdateData(request, &reply), 0);
  EXPECT_FALSE(client.ReplyParsed());
  EXPECT_FALSE(reply.has_error_code());
}

TEST(FleetClient, EmptyUrlKeepsTheEndpoint) {
  CCommonDatabaseClient client;
  // An empty URL is ignored both on a new client, which stays without one, and later on a client
  // that already has an endpoint.
  client.SetServiceUrl("");
  EXPECT_FALSE(client.hasUrl());
  client.SetServiceUrl("http://127.0.0.1:1/");
  client.SetServiceUrl("");
  EXPECT_TRUE(client.hasUrl());
  EXPECT_EQ(client.url(), "http://127.0.0.1:1/");
  // An overlong URL is cut to 1023 characters and replaces the old endpoint, unlike an empty one.
  std::string longUrl(3000, 'a');
  client.SetServiceUrl(longUrl.c_str());
  EXPECT_EQ(client.url().size(), 1023u);
}
