#pragma once
// The frame of every slow operation of the update program: a reference-counted
// job that owns one worker thread, reports only through messages handed to a
// sink, and deletes itself when the last reference is dropped.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <thread>

#include "platform/manual_reset_event.h"

namespace velmora::update {

// Message numbers the jobs post; the download ones are offset by the row's Index.
inline constexpr uint32_t WM_DOWNLOAD_PROGRESS = 1042;
inline constexpr uint32_t WM_DOWNLOAD_SIZE = 1296;
inline constexpr uint32_t WM_PRODUCTS_READY = 1312;

// One posted message. Where the message used to carry a pointer into the job
// (a product list, a size record), payload holds the receiver's own copy, so
// nothing it reads can go away with the job.
struct JobMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  std::any payload;
};

// Where a job's messages go; the UI adapts it to its main window. Called on
// the job's thread, so an implementation only queues.
class JobMessageSink {
public:
  virtual ~JobMessageSink() = default;
  virtual void post(JobMessage message) = 0;
};

class CThreadJob {
public:
  explicit CThreadJob(std::shared_ptr<JobMessageSink> sink = {});
  CThreadJob(const CThreadJob&) = delete;
  CThreadJob& operator=(const CThreadJob&) = delete;

  // 1 started, 0 refused (already started, the thread could not be made, or
  // the program is closing).
  virtual int Start();
  // Drops one reference; the job deletes itself at 0.
  virtual void Release();
  void AddRef();
  long RefCount() const { return refs_.load(); }

  // Posts only while someone besides the thread holds the job: a job whose
  // owner released it stays silent.
  bool PostToOwner(uint32_t message, uint64_t wParam, int64_t lParam, std::any payload = {});

  // Waits for the thread to end (nothing when never started). Every wait
  // inside a job observes the stop request, so a stopped job ends in bounded
  // time; the timed form lets a caller keep its own limit as well.
  void Wait();
  bool Wait(std::chrono::milliseconds timeout);
  bool Started() const { return started_; }
  bool Finished() const { return done_.isSet(); }
  // The thread's exit code; meaningful once Finished().
  int ExitCode() const { return exitCode_.load(); }

  // Asks the job to stop; every wait inside Run observes it.
  void RequestStop();
  bool StopRequested() const { return stop_->source.stop_requested(); }
  // Stop and gate waits share this event so they wake at once on a stop.
  const ManualResetEvent& StopEvent() const { return stop_->event; }

  void SetCompletionMessage(uint32_t message) { completionMessage_ = message; }

  // Sets the closing flag, asks every running job to stop and waits until no
  // job thread is left, at most `limit`. True when they all ended. The
  // process calls it at exit; later Start calls are refused.
  static bool ShutdownAll(std::chrono::milliseconds limit);
  // The same without a limit: the program's end, where every call a job
  // can be in has a deadline of its own.
  static void ShutdownAll();
  static size_t RunningCount();

protected:
  virtual ~CThreadJob();
  virtual int Run() = 0;
  // Waits on an event for at most `timeout`, giving up early on a stop
  // request. True when the event was set.
  bool WaitObservingStop(const ManualResetEvent& event, std::chrono::milliseconds timeout) const;
  // Sleeps, ending early on a stop request; false when stopped.
  bool SleepObservingStop(std::chrono::milliseconds duration) const;
  // For work that takes a stop_token: it is stopped with the job.
  std::stop_token StopToken() const { return stop_->source.get_token(); }

private:
  void ThreadProc();

  std::shared_ptr<JobMessageSink> sink_;
  uint32_t completionMessage_ = 0;
  std::atomic<long> refs_{1};
  struct StopState {
    std::stop_source source;
    ManualResetEvent event{false};
    void request() {
      source.request_stop();
      event.set();
    }
  };
  friend struct JobRegistry;
  // Shared with the registry, which may still ask a job to stop while that
  // job's own thread is deleting it.
  std::shared_ptr<StopState> stop_ = std::make_shared<StopState>();
  ManualResetEvent done_{false};
  std::atomic<int> exitCode_{0};
  bool started_ = false;
  std::jthread thread_;
};

}  // namespace velmora::update
