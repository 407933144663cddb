#include "modkit_ui/queued_call.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

bool ProcessUntil(const std::function<bool()>& done, int limitMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Calls carrying heap data, queued from a worker while this thread runs them
// as they come: each arrives whole, in order, on this thread, whichever
// thread ends up freeing it (the thread checker sees every hand-over).
TEST(QueueCall, CallsFromAWorkerRunOnTheReceiversThreadInOrderWithWhatTheyCarry) {
  QObject receiver;
  std::vector<std::string> seen;
  std::atomic<int> wrongThread{0};
  std::atomic<bool> posted{false};
  constexpr int kCalls = 400;
  QThread* const window = QThread::currentThread();
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) {
      auto payload = std::make_shared<std::vector<int>>(16, i);
      std::string text = "call " + std::to_string(i) + std::string(40, 'x');
      const bool queued = modkit_ui::QueueCall(&receiver, [&, payload, text] {
        if (QThread::currentThread() != window) ++wrongThread;
        seen.push_back(text.substr(0, text.find('x')) + std::to_string(payload->back()));
      });
      EXPECT_TRUE(queued);
      if (i % 50 == 0) std::this_thread::yield();
    }
    posted = true;
  });
  EXPECT_TRUE(ProcessUntil([&] { return posted.load() && seen.size() == kCalls; }));
  worker.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[i], "call " + std::to_string(i) + std::to_string(i));
  EXPECT_EQ(wrongThread.load(), 0);
}

// A receiver gone before its turn: the call never runs and what it carried
// is released.
TEST(QueueCall, ACallForAReceiverThatWentIsDroppedAndReleased) {
  auto payload = std::make_shared<int>(7);
  bool ran = false;
  {
    QObject receiver;
    std::thread worker([&] { EXPECT_TRUE(modkit_ui::QueueCall(&receiver, [payload, &ran] { ran = *payload == 7; })); });
    worker.join();
    EXPECT_EQ(payload.use_count(), 2);
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_EQ(payload.use_count(), 1);
  EXPECT_FALSE(modkit_ui::QueueCall(nullptr, [] {}));
}

// The waiting form: the worker reads what the call wrote once it returns.
TEST(QueueCall, TheWaitingFormReturnsOnceTheCallRanAndItsResultIsTheWorkers) {
  QObject receiver;
  QThread* const window = QThread::currentThread();
  std::atomic<bool> done{false};
  std::vector<std::string> results;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      std::string answer;
      QThread* ranOn = nullptr;
      EXPECT_TRUE(modkit_ui::QueueCallAndWait(&receiver, [&answer, &ranOn, i] {
        answer = "answer " + std::to_string(i);
        ranOn = QThread::currentThread();
      }));
      EXPECT_EQ(ranOn, window);
      results.push_back(answer);
    }
    done = true;
  });
  EXPECT_TRUE(ProcessUntil([&] { return done.load(); }));
  worker.join();
  ASSERT_EQ(results.size(), 50u);
  EXPECT_EQ(results.front(), "answer 0");
  EXPECT_EQ(results.back(), "answer 49");
}

}  // namespace
