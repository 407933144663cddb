#pragma once
// The one transfer (download or upload) the module runs at a time, on its
// own thread. Stopping it never kills the thread: the stop flag and the
// cancel event (which the device layer watches while it waits) are set and
// the thread is joined.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/manual_reset_event.h"

namespace cfgbasic {

class TransferRunner {
public:
  using Job = std::function<int(const std::atomic<bool>& stop, velmora::ManualResetEvent* cancel)>;

  TransferRunner() = default;
  ~TransferRunner() { StopAndJoin(); }
  TransferRunner(const TransferRunner&) = delete;
  TransferRunner& operator=(const TransferRunner&) = delete;

  // False, and nothing started, while a transfer runs. done is called on
  // the transfer's thread with the job's result; the window queues it to
  // its own thread.
  bool Start(Job job, std::function<void(int)> done);
  // Asks the running transfer to stop; it ends at its next entry or as soon
  // as the device layer sees the cancel event.
  void Cancel();
  // Cancel, then wait for the thread.
  void StopAndJoin();
  bool Running() const { return running_; }

private:
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
  velmora::ManualResetEvent cancel_;
};

}  // namespace cfgbasic
