#pragma once
// A fixed set of threads taking runnables from a priority queue (the highest
// priority number first). The engine's long-running loops each hold one
// thread for the life of the pool; they watch the stop flag they are given.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace linkhelp::tcp {

class CSimpleThreadPool {
public:
  using Runnable = std::function<void(const std::atomic<bool>& stop)>;

  // Raises "Invalid number of threads supplied." or "Invalid capacity supplied.".
  CSimpleThreadPool(int threads, size_t capacity);
  CSimpleThreadPool(const CSimpleThreadPool&) = delete;
  CSimpleThreadPool& operator=(const CSimpleThreadPool&) = delete;
  ~CSimpleThreadPool();

  void Submit(Runnable runnable, int priority);
  // Raises "Failed to call CreateThread(). Thread not started." when a thread cannot be made.
  void Start();
  // Sets every thread's stop flag and waits until each has left.
  void Stop();

private:
  struct Item {
    int priority;
    size_t order;
    Runnable run;
    bool operator<(const Item& o) const { return priority < o.priority; }
  };
  void Loop();

  const int threadCount_;
  std::vector<std::thread> threads_;
  std::priority_queue<Item> queue_;
  size_t submitted_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<bool> stop_{false};
};

}  // namespace linkhelp::tcp
