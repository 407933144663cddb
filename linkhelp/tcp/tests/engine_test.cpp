/*
 * Runs the connection engine against real loopback peers, with a handler that echoes and counts
 * notifications. The tests cover argument errors, capacity, reuse of attachments, idle time-outs,
 * serialised notifications and thread clean-up. The handler is declared before the engine in each
 * test, because the engine keeps a pointer to it and must be destroyed first. Counters are atomic
 * since working threads change them while the test thread polls.
 */
#include "engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "test_peers.h"

namespace linkhelp::tcp {
namespace {

using namespace std::chrono_literals;
using lhtest::Peer;
using lhtest::waitUntil;

// Serves like the station handler (receive after accept and after each read)
// and can echo; counts what it saw and whether notifications of one
// connection ever overlapped.
class RecordingHandler : public ISockEvent {
public:
  bool echo = true;
  std::atomic<int> accepts{0}, closes{0}, writes{0}, overlaps{0};
  std::atomic<size_t> bytes{0};
  // Keeps a read notification open for this long, which gives a second one for the same connection
  // more chance to overlap and be noticed.
  std::chrono::microseconds dwell{0};

  void OnClose(ServerService&, Attachment& a, const IoRecord&) override {
    Enter(a);
    ++closes;
    Leave(a);
  }
  void OnAccept(ServerService& s, Attachment& a, const IoRecord&) override {
    Enter(a);
    ++accepts;
    // Without this first receive no read would ever complete for the connection; OnReadCompleted
    // then renews it after each read.
    s.PostReceive(a, kReceiveLength);
    Leave(a);
  }
  void OnWriteCompleted(ServerService&, Attachment& a, const IoRecord&) override {
    Enter(a);
    ++writes;
    Leave(a);
  }
  void OnReadCompleted(ServerService& s, Attachment& a, const IoRecord& rec, size_t n) override {
    Enter(a);
    // The handler, not the engine, moves the idle mark, so the idle test depends on this line.
    a.lastActivity = s.Now();
    bytes += n;
    if (echo) s.PostSend(a, rec.generation, a.receiveBuffer->data(), n);
    if (dwell.count()) std::this_thread::sleep_for(dwell);
    s.PostReceive(a, kReceiveLength);
    Leave(a);
  }
  void OnOtherEvent(ServerService&, Attachment&, const IoRecord&, size_t) override {}

private:
  // Counts the callbacks now inside for each attachment. If one enters while the count is already
  // 1, the old value is above 0 and an overlap is recorded. Callbacks of different attachments use
  // separate counts and may run together.
  void Enter(Attachment& a) {
    std::lock_guard<std::mutex> l(m_);
    if (busy_[&a]++ > 0) ++overlaps;
  }
  void Leave(Attachment& a) {
    std::lock_guard<std::mutex> l(m_);
    --busy_[&a];
  }
  std::mutex m_;
  std::map<Attachment*, int> busy_;
};

// Owns a started service with 4 working threads on a free port. The port is only known to be free
// when it is drawn, so a failed listen is tried again with another, up to 50 times.
struct Engine {
  explicit Engine(RecordingHandler& h, int maxConnections, uint32_t idle = 0, EngineOptions options = {})
      : port(0) {
    for (int tries = 0; !ok && tries < 50; ++tries) {  // another test may have drawn the same port
      port = lhtest::freePort();
      service = std::make_unique<ServerService>(ok, &h, port, maxConnections, 4, idle, true, options);
    }
    service->Start();
  }
  bool ok = false;
  uint16_t port;
  std::unique_ptr<ServerService> service;
};

// A short answer counts as a failure too, because the whole text is compared.
bool echoes(const Peer& p, const std::string& text) {
  if (!p.Send(text)) return false;
  auto got = p.Recv(text.size());
  return std::string(got.begin(), got.end()) == text;
}

// Runs make() and expects it to raise exactly `text`; a call that returns
// normally fails the test as surely as a wrong text does.
template <typename Make>
void expectRaises(Make make, const char* text) {
  try {
    make();
    ADD_FAILURE() << "no exception for " << text;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

TEST(ServerService, BadArgumentsRaiseTheirTexts) {
  RecordingHandler h;
  struct Case {
    int maxConnections, threads;
    ISockEvent* handler;
    const char* text;
  } cases[] = {
      {0, 4, &h, "illegal value for \"max_connections\" supplied (should be > 0)."},
      {-3, 4, &h, "illegal value for \"max_connections\" supplied (should be > 0)."},
      {4, 0, &h, "illegal value for \"working_threads\" supplied (should be > 0)."},
      {4, 4, nullptr, "NULL pointer set for socket event handler."},
  };
  for (const auto& c : cases) {
    expectRaises(
        [&] {
          // Starts as true so that the case rests on the exception alone, not on a flag that was
          // false anyway.
          bool ok = true;
          ServerService s(ok, c.handler, lhtest::freePort(), c.maxConnections, c.threads, 0, true);
        },
        c.text);
  }
  struct PoolCase {
    int threads;
    size_t capacity;
    const char* text;
  } poolCases[] = {
      {0, 4, "Invalid number of threads supplied."},
      {-1, 4, "Invalid number of threads supplied."},
      {0, 0, "Invalid number of threads supplied."},  // the thread count is checked first
      {2, 0, "Invalid capacity supplied."},
  };
  for (const auto& c : poolCases) expectRaises([&] { CSimpleThreadPool pool(c.threads, c.capacity); }, c.text);
}

// Unlike illegal arguments, a port that cannot be listened on raises nothing. One case is already
// in use and the other, 70000, lies above the largest TCP port, 65535.
TEST(ServerService, ListeningFailureOnlyClearsTheFlag) {
  RecordingHandler h;
  lhtest::Listener taken;
  for (uint32_t port : {static_cast<uint32_t>(taken.Port()), 70000u}) {
    // Preset to true, so a false afterwards must have been written by the constructor.
    bool ok = true;
    ServerService s(ok, &h, port, 2, 2, 0, true);
    EXPECT_FALSE(ok) << port;
    s.Start();  // starting a service without a listener is harmless
  }
}

TEST(ServerService, TurnsAwayTheConnectionBeyondCapacity) {
  RecordingHandler h;
  Engine e(h, 20);
  ASSERT_TRUE(e.ok);
  std::vector<Peer> peers;
  for (int i = 0; i < 20; ++i) peers.push_back(Peer::Connect(e.port));
  ASSERT_TRUE(waitUntil([&] { return h.accepts == 20; }));
  Peer extra = Peer::Connect(e.port);
  EXPECT_TRUE(extra.SeesClose());
  for (auto& p : peers) EXPECT_TRUE(echoes(p, "still served"));
  // Still 20: the connection turned away was closed without an OnAccept.
  EXPECT_EQ(h.accepts, 20);
  EXPECT_EQ(e.service->FreeCount(), 0u);
  peers.front().Close();
  // The record returns to the free list some time after the peer closes, so the test waits for it
  // before connecting again.
  ASSERT_TRUE(waitUntil([&] { return e.service->FreeCount() == 1; }));
  Peer again = Peer::Connect(e.port);  // the freed record serves a newcomer
  EXPECT_TRUE(echoes(again, "welcome"));
}

TEST(ServerService, CompletionsOfAnEarlierConnectionAreIgnored) {
  RecordingHandler h;
  // With room for one connection, both peers must use the attachment At(0), which is what makes
  // stale work possible.
  Engine e(h, 1);
  Attachment& a = e.service->At(0);
  Peer first = Peer::Connect(e.port);
  ASSERT_TRUE(waitUntil([&] { return h.accepts == 1; }));
  uint32_t old;
  {
    // The generation is shared with the working threads, so it is read under the attachment's
    // lock.
    std::lock_guard<std::recursive_mutex> l(a.lock);
    old = a.generation;
  }
  ASSERT_TRUE(e.service->CloseAttachment(a, old));
  EXPECT_FALSE(e.service->CloseAttachment(a, old));  // a second close frees nothing twice
  EXPECT_TRUE(first.SeesClose());
  EXPECT_EQ(e.service->FreeCount(), 1u);

  Peer second = Peer::Connect(e.port);
  ASSERT_TRUE(waitUntil([&] { return h.accepts == 2; }));
  {
    std::lock_guard<std::recursive_mutex> l(a.lock);
    EXPECT_EQ(a.generation, old + 1);
  }
  // Late work of the first connection must not reach the second.
  const uint8_t stale[] = {'x'};
  EXPECT_EQ(e.service->PostSend(a, old, stale, 1), -1);
  e.service->PostClose(a, old);
  // Had the stale byte been sent, the first four bytes back would be "xmin" rather than "mine".
  // Had the stale close worked, there would be no echo at all.
  EXPECT_TRUE(echoes(second, "mine"));
  // Closing through CloseAttachment does not notify the handler, and the stale PostClose was
  // ignored, so no OnClose is counted.
  EXPECT_EQ(h.closes, 0);
  EXPECT_EQ(e.service->FreeCount(), 0u);
}

TEST(ServerService, GenerationStartsAgainAtOneAfterFFFE) {
  RecordingHandler h;
  Engine e(h, 1);
  Attachment& a = e.service->At(0);
  {
    std::lock_guard<std::recursive_mutex> l(a.lock);
    // Set while the attachment is free, to reach the wrap without 65534 connections. One connect
    // and close then has to lead to 1, not to 0xFFFF or 0.
    a.generation = 0xFFFE;
  }
  Peer p = Peer::Connect(e.port);
  ASSERT_TRUE(waitUntil([&] { return h.accepts == 1; }));
  p.Close();
  ASSERT_TRUE(waitUntil([&] { return h.closes == 1; }));
  std::lock_guard<std::recursive_mutex> l(a.lock);
  EXPECT_EQ(a.generation, 1u);
}

TEST(ServerService, IdleConnectionsAreClosedByTheInjectedClock) {
  struct Case {
    uint32_t given;
    int64_t effective;
  } cases[] = {{3, 5}, {1, 5}, {7, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::atomic<int64_t> now{1000};
    EngineOptions options;
    options.clockSeconds = [&] { return now.load(); };
    options.idleCheckInterval = 5ms;
    RecordingHandler h;
    Engine e(h, 2, c.given, options);
    Peer p = Peer::Connect(e.port);
    ASSERT_TRUE(waitUntil([&] { return h.accepts == 1; }));
    // For a given 3 the clock goes to 1005. Five seconds idle equals the limit and does not yet
    // exceed it, so the connection must survive.
    now = 1000 + c.effective;  // not yet beyond the time-out
    // Real time has to pass here: at an interval of 5 ms the checker gets many chances to close
    // the connection wrongly.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(h.closes, 0);
    EXPECT_TRUE(echoes(p, "ping"));  // activity moves the mark
    // The echo set the mark to 1005, so at 1010 the connection is again exactly 5 seconds idle. At
    // 1011 it is 6, and it must close.
    now = 1000 + 2 * c.effective;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(h.closes, 0);
    now = 1000 + 2 * c.effective + 1;
    EXPECT_TRUE(p.SeesClose());
    EXPECT_TRUE(waitUntil([&] { return e.service->FreeCount() == 2; }));
    // An idle close is reported through OnClose, exactly once.
    EXPECT_EQ(h.closes, 1);
  }
}

TEST(ServerService, NoIdleTimeOutStartsNoChecker) {
  std::atomic<int64_t> now{1000};
  EngineOptions options;
  options.clockSeconds = [&] { return now.load(); };
  options.idleCheckInterval = 5ms;
  RecordingHandler h;
  const size_t before = lhtest::threadCount();
  Engine e(h, 2, 0, options);
  // An idle time-out of 0 means no limit, so no fifth thread is started and even a huge jump of
  // the clock closes nothing.
  EXPECT_EQ(lhtest::threadCount(), before + 4);  // the working threads only
  Peer p = Peer::Connect(e.port);
  ASSERT_TRUE(waitUntil([&] { return h.accepts == 1; }));
  now = 1000000;
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(echoes(p, "still here"));
}

TEST(ServerService, NotificationsOfOneConnectionNeverOverlap) {
  RecordingHandler h;
  h.dwell = 200us;
  Engine e(h, 8);
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&] {
      Peer p = Peer::Connect(e.port);
      size_t sent = 0, got = 0;
      for (int i = 0; i < 100; ++i) {
        // Lengths run from 1 to 50 twice, so each client sends 2550 bytes in 100 messages.
        std::string msg(1 + i % 50, static_cast<char>('a' + i % 26));
        if (!p.Send(msg)) return;
        sent += msg.size();
        if (i % 10 == 9) {  // let a few sends pile up, then collect the echoes
          got += p.Recv(sent - got).size();
        }
      }
      got += p.Recv(sent - got).size();
      // Reached only if no send failed, and counted only if every byte came back.
      if (got == sent) ++good;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good, 8);
  EXPECT_EQ(h.overlaps, 0);
  EXPECT_GT(h.writes, 0);
}

TEST(ServerService, StopClosesEveryConnectionAndJoinsEveryThread) {
  const size_t before = lhtest::threadCount();
  RecordingHandler h;
  {
    std::atomic<int64_t> now{1000};
    EngineOptions options;
    options.clockSeconds = [&] { return now.load(); };
    // The clock stands still, so the 30-second limit starts the checker but cannot close anything;
    // the closes seen below come from Stop.
    Engine e(h, 5, 30, options);
    EXPECT_EQ(lhtest::threadCount(), before + 5);  // 4 working threads and the checker
    std::vector<Peer> peers;
    for (int i = 0; i < 5; ++i) peers.push_back(Peer::Connect(e.port));
    ASSERT_TRUE(waitUntil([&] { return h.accepts == 5; }));
    e.service->Stop();
    // Checked while the service still exists, which shows that Stop itself joins the threads and
    // does not leave that to the destructor.
    EXPECT_EQ(lhtest::threadCount(), before);
    for (auto& p : peers) EXPECT_TRUE(p.SeesClose());
    e.service->Stop();  // a second stop is harmless
  }
  EXPECT_EQ(lhtest::threadCount(), before);
}

}  // namespace
}  // namespace linkhelp::tcp
