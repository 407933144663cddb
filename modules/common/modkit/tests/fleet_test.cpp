/*
 * Exercises the queue and the client that send records to the fleet service, against a
 * FleetService fixture that keeps the requests it receives and can be given an answer in advance.
 * Each queue test supplies a handler that the queue's worker runs; where it sends, it builds a
 * message with Request and calls UpdateData, and SentSerials later reads the serials back from
 * what the service received. Where the order matters, the tests steer the worker with WaitFor and
 * an event. Whatever a handler or sink captures by reference is declared before the queue or
 * client that uses it, so it is destroyed later.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "modkit/fleet_client.h"
#include "modkit/fleet_upload_queue.h"
#include "platform/manual_reset_event.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/velschemas.h"
#include "soapfixtures/soap_fixtures.h"
#include "test_support.h"

using namespace modkit;
using namespace std::chrono_literals;
using velmora::testing::FleetService;

namespace {

using Posts = std::vector<std::pair<uintptr_t, uintptr_t>>;

// Collects progress posts as pairs. The lock is needed because a queue's worker can post while the
// test thread reads. The sink captures this, so the log must stay in place and outlive the client
// or queue that holds the sink.
struct PostLog {
  std::mutex lock;
  Posts posts;
  FleetProgressSink sink() {
    return [this](uintptr_t w, uintptr_t l) {
      std::lock_guard g(lock);
      posts.emplace_back(w, l);
    };
  }
  // Hands over the posts and leaves the log empty, so a second call returns just what was posted
  // in between.
  Posts take() {
    std::lock_guard g(lock);
    return std::exchange(posts, {});
  }
};

std::string ReplyText(const google::protobuf::MessageLite& m) { return velschemas::encodeForFleet(m); }

// The request as protoc reads it from the bytes the service received.
std::string Decode(const std::string& messageClass, const std::string& base64) {
  // Failures come back as text instead of stopping the test, so they turn up in the comparison
  // made by the caller. Using protoc checks the bytes without relying on the code that encoded
  // them.
  auto bytes = velschemas::fromBase64(base64);
  if (!bytes) return "not base64";
  velmora::testsupport::TempDir dir;
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the shell opens it.
  std::ofstream(dir / "m.bin", std::ios::binary) << *bytes;
  auto r = velmora::testsupport::run({"/bin/sh", "-c",
                                      "protoc --decode=" + messageClass + " -I " MODKIT_PROTO_DIR
                                      " commondatabase.proto 2>/dev/null < " + (dir / "m.bin").string()});
  return r.exitCode == 0 ? r.out : "protoc failed";
}

// The instrument serials of the sends the service received, in order, as
// protoc decodes them.
std::vector<std::string> SentSerials(const FleetService& service) {
  std::vector<std::string> out;
  for (const auto& r : service.requests()) {
    if (r.operation != "SendMessage") continue;
    EXPECT_EQ(r.fields.at("MessageClass"), "message.commondatabase.GetInstrumentDatalogList");
    std::string text = Decode(r.fields.at("MessageClass"), r.fields.at("MessageInput"));
    auto at = text.find("instrument_sn: \"");
    // A text without a serial, such as "protoc failed", is added whole, so the mismatch shows its
    // cause.
    if (at == std::string::npos) {
      out.push_back(text);
      continue;
    }
    // 16 is the length of the searched text including its opening quote, so the copy starts at the
    // serial's first character and stops before the closing quote.
    at += 16;
    out.push_back(text.substr(at, text.find('"', at) - at));
  }
  return out;
}

// The serial is the one field that varies, so it alone tells the records apart in the service's
// log.
message::commondatabase::GetInstrumentDatalogList Request(const std::string& serial) {
  message::commondatabase::GetInstrumentDatalogList m;
  m.set_instrument_sn(serial);
  m.set_gmt_timestamp_start(1);
  m.set_gmt_timestamp_stop(2);
  m.set_start_index(0);
  m.set_required_count(1);
  m.set_is_require_total_count(true);
  return m;
}

// Polls every 5 ms and tests pred first, so a condition that already holds costs no sleep. It
// returns false once the limit has passed, and the caller has to assert on that.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

FleetServiceSettings Settings(const std::string& url, PostLog* log = nullptr) {
  FleetServiceSettings s;
  s.url = url;
  if (log) s.progress = log->sink();
  return s;
}

}  // namespace

// Three records queued while the worker holds the first: all go out through
// the same worker in the queue's order, and the worker then ends.
TEST(FleetUploadQueue, RecordsGoInOrderThroughOneWorker) {
  // With A held in the handler, B, C and D wait together: Fifo then sends B, C, D, while Lifo
  // takes the newest first and sends D, C, B.
  struct Case {
    FleetQueueOrder order;
    std::vector<std::string> expected;
  } cases[] = {
      {FleetQueueOrder::Fifo, {"A", "B", "C", "D"}},
      {FleetQueueOrder::Lifo, {"A", "D", "C", "B"}},
  };
  for (const auto& c : cases) {
    FleetService service;
    velmora::ManualResetEvent release;
    std::mutex lock;
    std::set<std::thread::id> workers;
    FleetUploadQueue<std::string> queue(
        c.order, Settings(service.url()),
        [&](CCommonDatabaseClient& client, std::string& serial, std::stop_token) {
          {
            std::lock_guard g(lock);
            workers.insert(std::this_thread::get_id());
          }
          // Holds the worker on A until the test releases it; the 10 s limit keeps a failed
          // assertion from hanging the run.
          if (serial == "A") release.wait(10s);
          client.UpdateData(Request(serial), nullptr);
        });
    ASSERT_TRUE(queue.Queue("A"));
    EXPECT_TRUE(queue.WorkerRunning());
    // Pending drops to 0 once the worker has taken A. Queuing the others earlier would let Lifo
    // pick one of them before A.
    ASSERT_TRUE(WaitFor([&] { return queue.Pending() == 0; }));
    for (const char* s : {"B", "C", "D"}) ASSERT_TRUE(queue.Queue(s));
    EXPECT_EQ(queue.Pending(), 3u);
    release.set();
    ASSERT_TRUE(WaitFor([&] { return !queue.WorkerRunning(); }));
    EXPECT_EQ(queue.Pending(), 0u);
    EXPECT_EQ(SentSerials(service), c.expected);
    EXPECT_EQ(workers.size(), 1u);
  }
}

// Records queued at every moment of the worker's life, the moment it finds
// the queue empty included, all go out.
TEST(FleetUploadQueue, ARecordQueuedAsTheWorkerEndsStillGoes) {
  FleetService service;
  std::atomic<int> sent{0};
  std::mutex lock;
  std::set<int> seen;
  FleetUploadQueue<int> queue(FleetQueueOrder::Fifo, Settings(service.url()),
                              [&](CCommonDatabaseClient&, int& n, std::stop_token) {
                                std::lock_guard g(lock);
                                seen.insert(n);
                                ++sent;
                              });
  // The pause is (i * 37) % 400 microseconds: 37 for i = 1, 7 for i = 11, and none when i is a
  // multiple of 3.
  constexpr int kRecords = 300;
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(queue.Queue(i));
    // Vary the gap so some records meet a busy worker and some a worker on
    // its way out.
    if (i % 3) std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 400));
  }
  // Both conditions matter: the count shows that the handler ran for 300 records, and the ended
  // worker means seen can be read without the lock. With 300 distinct numbers in 300 calls, no
  // record was lost or sent twice.
  ASSERT_TRUE(WaitFor([&] { return sent.load() == kRecords && !queue.WorkerRunning(); }));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kRecords));
}

TEST(FleetUploadQueue, NoUrlStartsNothing) {
  // The cast gives both list elements the same type; a bare nullptr beside a string literal would
  // not let the loop deduce one.
  for (const char* url : {static_cast<const char*>(nullptr), ""}) {
    InputModuleData record{};
    record.fleetServiceUrl = url;
    std::atomic<int> calls{0};
    FleetUploadQueue<int> queue(FleetQueueOrder::Fifo, FleetServiceSettings::FromRecord(record),
                                [&](CCommonDatabaseClient&, int&, std::stop_token) { ++calls; });
    EXPECT_FALSE(queue.Queue(1));
    EXPECT_FALSE(queue.WorkerRunning());
    EXPECT_EQ(queue.Pending(), 0u);
    queue.Shutdown();
    EXPECT_EQ(calls.load(), 0);
  }
}

// A newer record replaces the waiting one; it goes out after the delay, or
// at once on shutdown.
TEST(FleetUploadQueue, LatestAfterDelay) {
  FleetService service;
  {
    // Both records must be queued within the 300 ms delay, or "old" would go out before "new"
    // could replace it.
    FleetUploadQueue<std::string> queue(FleetQueueOrder::LatestAfterDelay, Settings(service.url()),
                                        [](CCommonDatabaseClient& client, std::string& s, std::stop_token) {
                                          client.UpdateData(Request(s), nullptr);
                                        },
                                        300ms);
    ASSERT_TRUE(queue.Queue("old"));
    ASSERT_TRUE(queue.Queue("new"));
    EXPECT_EQ(queue.Pending(), 1u);
    ASSERT_TRUE(WaitFor([&] { return !queue.WorkerRunning(); }));
    EXPECT_EQ(SentSerials(service), (std::vector<std::string>{"new"}));
    // A later record starts a new worker.
    ASSERT_TRUE(queue.Queue("later"));
    ASSERT_TRUE(WaitFor([&] { return !queue.WorkerRunning(); }));
    EXPECT_EQ(SentSerials(service), (std::vector<std::string>{"new", "later"}));
  }
  {
    // The delay of 10 minutes is far beyond the 10 s allowed below, so the record can reach the
    // service in time only if Shutdown cuts the wait short. In this order the waiting record is
    // sent, whereas the Fifo test with a stalled service expects it to be dropped.
    FleetUploadQueue<std::string> queue(FleetQueueOrder::LatestAfterDelay, Settings(service.url()),
                                        [](CCommonDatabaseClient& client, std::string& s, std::stop_token) {
                                          client.UpdateData(Request(s), nullptr);
                                        },
                                        10min);
    ASSERT_TRUE(queue.Queue("at shutdown"));
    auto start = std::chrono::steady_clock::now();
    queue.Shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(queue.WorkerRunning());
    EXPECT_FALSE(queue.Queue("after"));
    EXPECT_EQ(SentSerials(service), (std::vector<std::string>{"new", "later", "at shutdown"}));
  }
}

// The reply decides whether the service took the message: an empty or
// broken reply is a failure, never an error code of 0.
TEST(FleetClient, RepliesTable) {
  message::common::CommonResponse ok;
  ok.set_error_code(0);
  message::common::CommonResponse refused;
  refused.set_error_code(7);
  // Result 1 means that a reply was received and decoded, not that the service accepted the
  // message: error code 7 still gives 1, so callers must read the code as well. In the posts, the
  // second value is the step and the first is 1 or 0 for success or failure; a reply that cannot
  // be decoded ends with {0, 2} and no step 3.
  struct Case {
    const char* what;
    std::string output;
    int result;
    Posts posts;
    bool hasErrorCode;
    int errorCode;
  } cases[] = {
      {"a reply", ReplyText(ok), 1, {{1, 1}, {1, 2}, {1, 3}}, true, 0},
      {"a reply with an error code", ReplyText(refused), 1, {{1, 1}, {1, 2}, {1, 3}}, true, 7},
      {"an empty reply", "", 0, {{1, 1}, {0, 2}}, false, 0},
      {"not Base64", "@@@", 0, {{1, 1}, {0, 2}}, false, 0},
      {"without its required error code", velschemas::toBase64(std::string("\x10\x01", 2)), 0, {{1, 1}, {0, 2}},
       false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FleetService service;
    FleetService::Answer a;
    a.output = c.output;
    service.queueSendMessage(a);
    PostLog log;
    CCommonDatabaseClient client;
    client.SetServiceUrl(service.url().c_str());
    client.SetWindow(log.sink());
    message::common::CommonResponse reply;
    // The stale 42 shows that a failed call clears the caller's message: afterwards the error code
    // must be absent and read as 0, its default.
    reply.set_error_code(42);
    EXPECT_EQ(client.UpdateData(Request("R"), &reply), c.result);
    EXPECT_EQ(log.take(), c.posts);
    EXPECT_EQ(reply.has_error_code(), c.hasErrorCode);
    EXPECT_EQ(reply.error_code(), c.errorCode);
  }
  // Without a reply message the send alone decides.
  FleetService service;
  PostLog log;
  CCommonDatabaseClient client;
  client.SetServiceUrl(service.url().c_str());
  client.SetWindow(log.sink());
  // With no reply message there is nothing to decode, so step 2 is not posted.
  EXPECT_EQ(client.UpdateData(Request("R"), nullptr), 1);
  EXPECT_EQ(log.take(), (Posts{{1, 1}, {1, 3}}));
}

// Unloading while the service stalls on the record in flight: the queued
// record is dropped, and the wait ends when corehelp's send gives up.
TEST(FleetUploadQueue, ShutdownWithAStalledServiceIsBounded) {
  FleetService service;
  FleetService::Answer stall;
  stall.delay = 120s;
  service.queueSendMessage(stall);
  PostLog log;
  std::atomic<int> results{0};
  FleetUploadQueue<std::string> queue(FleetQueueOrder::Fifo, Settings(service.url(), &log),
                                      [&](CCommonDatabaseClient& client, std::string& s, std::stop_token) {
                                        message::common::CommonResponse reply;
                                        results += client.UpdateData(Request(s), &reply);
                                      });
  ASSERT_TRUE(queue.Queue("in flight"));
  // The request must have reached the service before the second record is queued, so that exactly
  // one is in flight and one is waiting.
  ASSERT_TRUE(WaitFor([&] { return service.count("SendMessage") == 1; }));
  ASSERT_TRUE(queue.Queue("queued"));
  auto start = std::chrono::steady_clock::now();
  queue.Shutdown();
  auto waited = std::chrono::steady_clock::now() - start;
  // 75 s is less than the 120 s stall, so passing shows that the send gave up by itself and did
  // not wait for the answer.
  EXPECT_LT(waited, 75s);
  EXPECT_EQ(results.load(), 0);
  EXPECT_EQ(service.count("SendMessage"), 1u);
  // A failed send is reported as step 3 with 0, unlike an undecodable reply, which fails at step
  // 2.
  EXPECT_EQ(log.take(), (Posts{{1, 1}, {0, 3}}));
}
