#include "cfgbasic/transfer.h"

namespace cfgbasic {

bool TransferRunner::Start(Job job, std::function<void(int)> done) {
  std::lock_guard lock(mutex_);
  if (running_) return false;
  if (thread_.joinable()) thread_.join();  // a finished one
  stop_ = false;
  cancel_.reset();
  running_ = true;
  thread_ = std::thread([this, job = std::move(job), done = std::move(done)] {
    const int result = job(stop_, &cancel_);
    // Free before the report: the window may start the next transfer as
    // soon as it hears of this one's end.
    running_ = false;
    if (done) done(result);
  });
  return true;
}

void TransferRunner::Cancel() {
  stop_ = true;
  cancel_.set();
}

void TransferRunner::StopAndJoin() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  Cancel();
  thread_.join();
}

}  // namespace cfgbasic
