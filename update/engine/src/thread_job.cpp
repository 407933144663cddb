#include "update_engine/thread_job.h"

#include <map>
#include <mutex>

namespace velmora::update {

// The process-wide record of running job threads. Exit waits on `idle`,
// which is set while no job thread runs.
struct JobRegistry {
  std::mutex mutex;
  std::map<std::thread::id, std::shared_ptr<CThreadJob::StopState>> running;
  ManualResetEvent idle{true};
  bool closing = false;

  static JobRegistry& instance() {
    // Never destroyed: job threads may still leave it during static
    // destruction; ShutdownAll is the orderly end.
    static JobRegistry* registry = new JobRegistry;
    return *registry;
  }
};

namespace {

// At exit the process stops every job and waits for its thread, so no job
// runs on into static destruction. Jobs observe the stop in every wait; the
// limit only guards against a job that does not.
struct ExitGuard {
  ~ExitGuard() { CThreadJob::ShutdownAll(std::chrono::seconds(30)); }
} exitGuard;

}  // namespace

CThreadJob::CThreadJob(std::shared_ptr<JobMessageSink> sink) : sink_(std::move(sink)) {}

CThreadJob::~CThreadJob() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      // The thread dropped the last reference: it only leaves the registry
      // after this, touching nothing of the job.
      thread_.detach();
    } else {
      stop_->request();
      thread_.join();
    }
  }
}

int CThreadJob::Start() {
  if (started_) return 0;
  JobRegistry& reg = JobRegistry::instance();
  std::lock_guard lock(reg.mutex);
  if (reg.closing) return 0;
  AddRef();  // the thread's reference
  try {
    thread_ = std::jthread([this] { ThreadProc(); });
  } catch (...) {
    refs_.fetch_sub(1);
    return 0;
  }
  // Registered here rather than by the thread, so an exit that starts right
  // after Start still sees the job and stops it.
  reg.running.emplace(thread_.get_id(), stop_);
  reg.idle.reset();
  started_ = true;
  return 1;
}

void CThreadJob::ThreadProc() {
  {
    // Start registers under this lock; taking it here makes sure the entry
    // is in place before the thread can remove it.
    std::lock_guard lock(JobRegistry::instance().mutex);
  }
  const std::thread::id self = std::this_thread::get_id();
  int r = Run();
  exitCode_ = r;
  if (completionMessage_ != 0) PostToOwner(completionMessage_, reinterpret_cast<uintptr_t>(this), r);
  done_.set();
  Release();
  JobRegistry& reg = JobRegistry::instance();
  std::lock_guard lock(reg.mutex);
  reg.running.erase(self);
  if (reg.running.empty()) reg.idle.set();
}

void CThreadJob::AddRef() { refs_.fetch_add(1); }

void CThreadJob::Release() {
  if (refs_.fetch_sub(1) == 1) delete this;
}

bool CThreadJob::PostToOwner(uint32_t message, uint64_t wParam, int64_t lParam, std::any payload) {
  if (message == 0 || refs_.load() <= 1 || !sink_) return false;
  sink_->post(JobMessage{message, wParam, lParam, std::move(payload)});
  return true;
}

void CThreadJob::Wait() {
  if (!started_) return;
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool CThreadJob::Wait(std::chrono::milliseconds timeout) {
  if (!started_) return true;
  if (!done_.wait(timeout)) return false;
  Wait();
  return true;
}

void CThreadJob::RequestStop() { stop_->request(); }

bool CThreadJob::WaitObservingStop(const ManualResetEvent& event, std::chrono::milliseconds timeout) const {
  auto hit = ManualResetEvent::waitAny({&event, &stop_->event}, timeout);
  return hit && *hit == 0;
}

bool CThreadJob::SleepObservingStop(std::chrono::milliseconds duration) const {
  return !stop_->event.wait(duration);
}

namespace {

JobRegistry& stopAll() {
  JobRegistry& reg = JobRegistry::instance();
  std::lock_guard lock(reg.mutex);
  reg.closing = true;
  for (auto& [id, stop] : reg.running) stop->request();
  return reg;
}

}  // namespace

bool CThreadJob::ShutdownAll(std::chrono::milliseconds limit) { return stopAll().idle.wait(limit); }

void CThreadJob::ShutdownAll() { stopAll().idle.wait(); }

size_t CThreadJob::RunningCount() {
  JobRegistry& reg = JobRegistry::instance();
  std::lock_guard lock(reg.mutex);
  return reg.running.size();
}

}  // namespace velmora::update
