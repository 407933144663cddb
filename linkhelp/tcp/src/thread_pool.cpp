/*
 * Runs submitted work on a fixed number of threads sharing one mutex-guarded queue. Submit may
 * come before or after Start. Stop raises a flag that is not lowered again, so work still queued
 * is left unrun.
 */
#include "thread_pool.h"

#include <stdexcept>
#include <system_error>

namespace linkhelp::tcp {

CSimpleThreadPool::CSimpleThreadPool(int threads, size_t capacity) : threadCount_(threads) {
  if (threads <= 0) throw std::runtime_error("Invalid number of threads supplied.");
  if (capacity == 0) throw std::runtime_error("Invalid capacity supplied.");
  // Reserving only avoids early reallocations; the queue can grow past capacity.
  std::vector<Item> reserved;
  reserved.reserve(capacity);
  queue_ = std::priority_queue<Item>(std::less<Item>(), std::move(reserved));
}

CSimpleThreadPool::~CSimpleThreadPool() { Stop(); }

void CSimpleThreadPool::Submit(Runnable runnable, int priority) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push(Item{priority, submitted_++, std::move(runnable)});
  }
  cv_.notify_one();
}

void CSimpleThreadPool::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (static_cast<int>(threads_.size()) < threadCount_) {
    try {
      threads_.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      throw std::runtime_error("Failed to call CreateThread(). Thread not started.");
    }
  }
}

void CSimpleThreadPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void CSimpleThreadPool::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (queue_.empty()) {
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      continue;
    }
    // top() is const, but moving out only the runnable leaves the priority intact for pop().
    Runnable run = std::move(const_cast<Item&>(queue_.top()).run);
    queue_.pop();
    // Runnables may last as long as the pool, so holding the mutex here would block Submit and
    // Stop.
    lock.unlock();
    run(stop_);
    lock.lock();
  }
}

}  // namespace linkhelp::tcp
