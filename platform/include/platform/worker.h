#pragma once
// A job on its own thread with a progress callback, a cooperative stop and a
// result. No thread is ever killed: stop() asks, join() waits.
#include <atomic>
#include <functional>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>

namespace velmora {

struct Progress {
  int position = 0;  // 0..1000
  std::string status;
};

template <typename Result>
class Worker {
public:
  using ProgressFn = std::function<void(const Progress&)>;
  using Job = std::function<Result(std::stop_token, const ProgressFn&)>;

  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { stopAndJoin(); }

  // Starts the job; a worker runs one job at a time.
  bool start(Job job, ProgressFn progress = {}) {
    if (running()) return false;
    if (thread_.joinable()) thread_.join();
    std::promise<Result> promise;
    result_ = promise.get_future();
    done_ = false;
    thread_ = std::jthread([this, job = std::move(job), progress = std::move(progress),
                            promise = std::move(promise)](std::stop_token st) mutable {
      ProgressFn report = progress ? progress : ProgressFn([](const Progress&) {});
      try {
        if constexpr (std::is_void_v<Result>) {
          job(st, report);
          promise.set_value();
        } else {
          promise.set_value(job(st, report));
        }
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
      done_ = true;
    });
    return true;
  }
  bool running() const { return thread_.joinable() && !done_; }
  void requestStop() { thread_.request_stop(); }
  void stopAndJoin() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
  }
  // Waits for the job and returns its result (rethrows what the job threw).
  Result get() {
    if (thread_.joinable()) thread_.join();
    return result_.get();
  }

private:
  std::jthread thread_;
  std::future<Result> result_;
  std::atomic<bool> done_{true};
};

}  // namespace velmora
