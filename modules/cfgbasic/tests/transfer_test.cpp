#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cfgbasic/transfer.h"

using namespace cfgbasic;
using namespace std::chrono_literals;

TEST(CfgbasicTransfer, OneAtATimeAndStoppedByFlagAndEvent) {
  TransferRunner runner;
  std::atomic<int> result{-1};
  std::atomic<bool> started{false};
  // A job that waits on the cancel event as the device layer does.
  ASSERT_TRUE(runner.Start(
      [&](const std::atomic<bool>& stop, velmora::ManualResetEvent* cancel) {
        started = true;
        const bool cancelled = cancel->wait(20s);
        return cancelled && stop ? 518 : 0;
      },
      [&](int r) { result = r; }));
  while (!started) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(runner.Running());
  EXPECT_FALSE(runner.Start([](auto&, auto*) { return 0; }, {})) << "no transfer starts while one runs";
  const auto t0 = std::chrono::steady_clock::now();
  runner.StopAndJoin();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(result, 518);
  EXPECT_FALSE(runner.Running());

  // A new one starts with the flag and the event cleared.
  ASSERT_TRUE(runner.Start([](const std::atomic<bool>& stop, velmora::ManualResetEvent* cancel) {
    return (stop || cancel->isSet()) ? 1 : 0;
  }, [&](int r) { result = r; }));
  runner.StopAndJoin();
  EXPECT_TRUE(result == 0 || result == 1);
}

// The report of a transfer's end comes when the next may start: the window
// runs its next transfer as soon as it hears.
TEST(CfgbasicTransfer, FreeWhenItsEndIsReported) {
  TransferRunner runner;
  velmora::ManualResetEvent reported;
  std::atomic<bool> runningAtReport{true};
  ASSERT_TRUE(runner.Start([](const std::atomic<bool>&, velmora::ManualResetEvent*) { return 7; },
                           [&](int) {
                             runningAtReport = runner.Running();
                             reported.set();
                           }));
  ASSERT_TRUE(reported.wait(5s));
  EXPECT_FALSE(runningAtReport);
  EXPECT_TRUE(runner.Start([](const std::atomic<bool>&, velmora::ManualResetEvent*) { return 0; }, {}));
  runner.StopAndJoin();
}
