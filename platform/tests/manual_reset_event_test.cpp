/*
 * Checks the event and the worker under real threads and real time. The event tests go from a
 * single thread, through a waiter woken by another thread, to waitAny over several events. The
 * worker tests start a lambda, let it report through the progress callback, and collect its result
 * or exception with get().
 */
#include "platform/manual_reset_event.h"
#include "platform/worker.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using velmora::ManualResetEvent;

TEST(ManualResetEvent, StaysSetUntilReset) {
  ManualResetEvent e;
  EXPECT_FALSE(e.wait(1ms));
  e.set();
  EXPECT_TRUE(e.wait(0ms));
  EXPECT_TRUE(e.wait(0ms));
  e.reset();
  EXPECT_FALSE(e.isSet());
}

TEST(ManualResetEvent, SetFromAnotherThreadWakesWaiter) {
  ManualResetEvent e;
  std::thread t([&] { std::this_thread::sleep_for(20ms); e.set(); });
  EXPECT_TRUE(e.wait(5s));
  t.join();
}

TEST(ManualResetEvent, WaitAnyReturnsTheSetOne) {
  ManualResetEvent a, b, c;
  EXPECT_FALSE(ManualResetEvent::waitAny({&a, &b, &c}, 5ms).has_value());
  std::thread t([&] { std::this_thread::sleep_for(20ms); c.set(); });
  auto i = ManualResetEvent::waitAny({&a, &b, &c}, 5s);
  t.join();
  ASSERT_TRUE(i.has_value());
  EXPECT_EQ(*i, 2u);
  b.set();
  // c is still set from the thread above, so two events are set here; the answer is 1, the lower
  // index, not 2.
  EXPECT_EQ(ManualResetEvent::waitAny({&a, &b, &c}, 0ms), 1u);
}

TEST(Worker, ReportsProgressAndStopsCooperatively) {
  velmora::Worker<int> w;
  std::atomic<int> last{-1};
  ASSERT_TRUE(w.start(
      [](std::stop_token st, const auto& progress) {
        int steps = 0;
        while (!st.stop_requested()) {
          progress({steps % 1000, "working"});
          ++steps;
          std::this_thread::sleep_for(1ms);
        }
        return steps;
      },
      [&](const velmora::Progress& p) { last = p.position; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(w.running());
  w.requestStop();
  // steps grows once per pass before the sleep, so a single pass already gives a result above 0.
  EXPECT_GT(w.get(), 0);
  EXPECT_GE(last.load(), 0);
}

TEST(Worker, ResultAndException) {
  velmora::Worker<int> w;
  w.start([](std::stop_token, const auto&) { return 42; });
  EXPECT_EQ(w.get(), 42);
  // The worker is reused once get() has collected the first result; the exception thrown inside
  // the job comes out of get().
  w.start([](std::stop_token, const auto&) -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(w.get(), std::runtime_error);
}

TEST(Worker, VoidJobs) {
  velmora::Worker<void> w;
  std::atomic<bool> ran{false};
  w.start([&](std::stop_token, const auto&) { ran = true; });
  w.get();
  EXPECT_TRUE(ran);
}

TEST(ManualResetEvent, LongestTimeoutsDoNotOverflow) {
  velmora::ManualResetEvent e(true);
  // Adding this timeout to the current time would overflow the clock's count, so it needs its own
  // handling even when the event is already set.
  EXPECT_TRUE(e.wait(std::chrono::milliseconds::max()));
  velmora::ManualResetEvent other;
  EXPECT_EQ(velmora::ManualResetEvent::waitAny({&other, &e}, std::chrono::milliseconds::max()), 1u);
}
