/*
 * Tests the life of a CThreadJob: start, messages to its owner, stop, release and shutdown.
 * GatedJob lets each test hold the thread at an event, and its exit code tells how it ended: 5
 * through the gate, 7 through a stop. Owner and running thread each keep the object alive, so
 * releasing it early does not destroy it under the thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "message_log.h"
#include "update_engine/thread_job.h"

using namespace velmora::update;
using namespace std::chrono_literals;

namespace {

// Posts one message once its gate opens, and waits only as the jobs must:
// a stop request ends the wait.
class GatedJob : public CThreadJob {
public:
  // Gate and flag are held by reference and must outlive the job, also after the owner has
  // released it.
  GatedJob(std::shared_ptr<JobMessageSink> sink, velmora::ManualResetEvent& gate, std::atomic<bool>& destroyed)
      : CThreadJob(std::move(sink)), gate_(gate), destroyed_(destroyed) {}
  ~GatedJob() override { destroyed_ = true; }

protected:
  int Run() override {
    while (!WaitObservingStop(gate_, 50ms)) {
      if (StopRequested()) return 7;
    }
    PostToOwner(1000, 1, 2);
    return 5;
  }

private:
  velmora::ManualResetEvent& gate_;
  std::atomic<bool>& destroyed_;
};

bool waitUntil(auto pred, std::chrono::milliseconds limit = 5000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  // Tests the condition before the time, so one that already holds succeeds even with a limit of
  // zero.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

TEST(ThreadJob, SecondStartIsRefusedAndExitCodeIsRunsResult) {
  auto log = std::make_shared<test::MessageLog>();
  velmora::ManualResetEvent gate(true);
  std::atomic<bool> destroyed{false};
  auto* job = new GatedJob(log, gate, destroyed);
  EXPECT_EQ(job->Start(), 1);
  EXPECT_EQ(job->Start(), 0);
  job->Wait();
  EXPECT_EQ(job->ExitCode(), 5);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ(log->messages()[0].message, 1000u);
  // Once the thread has ended, only the owner's reference is left, and the Release below destroys
  // the job.
  EXPECT_EQ(job->RefCount(), 1);
  job->Release();
  EXPECT_TRUE(destroyed);
}

TEST(ThreadJob, ReleasedJobPostsNothingAndDeletesItself) {
  auto log = std::make_shared<test::MessageLog>();
  velmora::ManualResetEvent gate(false);
  std::atomic<bool> destroyed{false};
  auto* job = new GatedJob(log, gate, destroyed);
  ASSERT_EQ(job->Start(), 1);
  job->Release();  // the owner lets go while the thread still runs
  EXPECT_FALSE(destroyed);
  gate.set();
  EXPECT_TRUE(waitUntil([&] { return destroyed.load(); }));
  // The flag is set inside the derived destructor, before the base part is destroyed, so the
  // running count is waited for separately.
  EXPECT_TRUE(waitUntil([] { return CThreadJob::RunningCount() == 0; }));
  EXPECT_EQ(log->size(), 0u);
}

TEST(ThreadJob, StopEndsAWaitingJob) {
  velmora::ManualResetEvent gate(false);
  std::atomic<bool> destroyed{false};
  auto* job = new GatedJob(nullptr, gate, destroyed);
  ASSERT_EQ(job->Start(), 1);
  job->RequestStop();
  EXPECT_TRUE(job->Wait(2000ms));
  EXPECT_EQ(job->ExitCode(), 7);
  job->Release();
}

TEST(ThreadJobDeathTest, ExitStopsRunningJobsAndRefusesNewOnes) {
  // The child runs the test program anew instead of continuing a fork, which matters when threads
  // are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        velmora::ManualResetEvent gate(false);  // never opened
        std::atomic<bool> destroyed{false};
        auto* job = new GatedJob(nullptr, gate, destroyed);
        job->Start();
        job->Release();
        bool ended = CThreadJob::ShutdownAll(5000ms);
        auto* late = new GatedJob(nullptr, gate, destroyed);
        int started = late->Start();
        late->Release();
        std::exit(ended && started == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
