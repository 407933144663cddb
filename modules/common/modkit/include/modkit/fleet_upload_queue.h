#pragma once
// A module's upload queue to the fleet database service: records are copied
// in under one mutex, and one worker, started when the first record arrives
// and ended when it finds nothing left, sends them through one client.
//
// The order is the module's: first in first out, last in first out, or a
// single slot where a newer record replaces the waiting one and the worker
// sends it after a delay (so a burst of changes gives one upload).
//
// Shutdown() is for the module's unload: queued records are dropped (the
// waiting one of a delayed slot is sent at once instead), the worker is asked
// to stop between records, and the call returns once the record in flight is
// over, which corehelp's send time-outs bound.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "corehelp/input_module_data.h"
#include "corehelp/web_https_settings.h"
#include "modkit/fleet_client.h"
#include "platform/worker.h"

namespace modkit {

enum class FleetQueueOrder {
  Fifo,
  Lifo,
  LatestAfterDelay,
};

struct FleetServiceSettings {
  std::string url;  // empty: uploads are off
  HttpsSettings security{};
  FleetProgressSink progress;

  // The host's fleet-service URL and security record of a module's record.
  static FleetServiceSettings FromRecord(const InputModuleData& record, FleetProgressSink progress = {}) {
    FleetServiceSettings s;
    if (record.fleetServiceUrl) s.url = record.fleetServiceUrl;
    if (record.fleetSecurity) s.security = *record.fleetSecurity;
    s.progress = std::move(progress);
    return s;
  }
};

template <typename Record>
class FleetUploadQueue {
public:
  // The exchange of one record with the service on the worker's client. The
  // stop token is set by Shutdown; an exchange of several messages tests it
  // between them.
  using Exchange = std::function<void(CCommonDatabaseClient& client, Record& record, std::stop_token stop)>;

  static constexpr std::chrono::milliseconds kDefaultDelay = std::chrono::minutes(5);

  FleetUploadQueue(FleetQueueOrder order, FleetServiceSettings settings, Exchange exchange,
                   std::chrono::milliseconds delay = kDefaultDelay)
      : order_(order), settings_(std::move(settings)), exchange_(std::move(exchange)), delay_(delay) {}
  ~FleetUploadQueue() { Shutdown(); }
  FleetUploadQueue(const FleetUploadQueue&) = delete;
  FleetUploadQueue& operator=(const FleetUploadQueue&) = delete;

  // Takes the record and starts the worker when none runs. False (nothing
  // queued) when uploads are off or the queue was shut down.
  bool Queue(Record record) {
    if (settings_.url.empty()) return false;
    std::lock_guard lock(mutex_);
    if (shutdown_) return false;
    if (order_ == FleetQueueOrder::LatestAfterDelay) queue_.clear();
    queue_.push_back(std::move(record));
    if (!workerActive_) {
      // A worker that has just found the queue empty has left the lock for
      // good; only its end remains to be waited for.
      worker_.stopAndJoin();
      workerActive_ = worker_.start([this](std::stop_token stop, const velmora::Worker<int>::ProgressFn&) {
        return Run(stop);
      });
    }
    return true;
  }

  void Shutdown() {
    {
      std::lock_guard lock(mutex_);
      if (shutdown_) return;
      shutdown_ = true;
      if (order_ != FleetQueueOrder::LatestAfterDelay) queue_.clear();
    }
    // Without the lock: the worker needs it to find its way out.
    worker_.stopAndJoin();
    std::lock_guard lock(mutex_);
    queue_.clear();
    workerActive_ = false;
  }

  size_t Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  bool WorkerRunning() const {
    std::lock_guard lock(mutex_);
    return workerActive_;
  }

private:
  int Run(std::stop_token stop) {
    CCommonDatabaseClient client;
    client.SetSecurity(settings_.security);
    client.SetServiceUrl(settings_.url.c_str());
    client.SetWindow(settings_.progress);
    for (;;) {
      std::optional<Record> record;
      {
        std::unique_lock lock(mutex_);
        if (order_ == FleetQueueOrder::LatestAfterDelay)
          cv_.wait_for(lock, stop, delay_, [] { return false; });  // the delay, cut short by Shutdown
        const bool dropRest = stop.stop_requested() && order_ != FleetQueueOrder::LatestAfterDelay;
        // Deciding "empty" and leaving the worker slot happen under one lock,
        // so a record queued at any moment is taken here or starts a worker.
        if (queue_.empty() || dropRest) {
          workerActive_ = false;
          return 1;
        }
        if (order_ == FleetQueueOrder::Lifo) {
          record.emplace(std::move(queue_.back()));
          queue_.pop_back();
        } else {
          record.emplace(std::move(queue_.front()));
          queue_.pop_front();
        }
      }
      try {
        exchange_(client, *record, stop);
      } catch (const std::exception&) {
        // One record's failure must not end the worker with records left.
      }
    }
  }

  const FleetQueueOrder order_;
  const FleetServiceSettings settings_;
  const Exchange exchange_;
  const std::chrono::milliseconds delay_;

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<Record> queue_;
  bool workerActive_ = false;
  bool shutdown_ = false;
  velmora::Worker<int> worker_;
};

}  // namespace modkit
