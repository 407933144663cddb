#include "platform/manual_reset_event.h"

#include <algorithm>

namespace velmora {

namespace {
// A caller meaning "as long as it takes" may pass milliseconds::max(); added
// to a clock reading that would overflow, so waits are capped at a year.
std::chrono::milliseconds capped(std::chrono::milliseconds t) {
  constexpr std::chrono::milliseconds kLongest = std::chrono::hours(24 * 365);
  return t > kLongest ? kLongest : t;
}
}  // namespace

// A waitAny() caller registers one of these with every event it waits on, so
// that set() on any of them wakes it.
struct ManualResetEvent::Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
};

ManualResetEvent::ManualResetEvent(bool initiallySet) : set_(initiallySet) {}
ManualResetEvent::~ManualResetEvent() = default;

void ManualResetEvent::set() {
  std::vector<std::shared_ptr<Waiter>> toWake;
  {
    std::lock_guard lock(mutex_);
    set_ = true;
    toWake = waiters_;
  }
  cv_.notify_all();
  for (auto& w : toWake) {
    {
      std::lock_guard lk(w->mutex);
      w->signalled = true;
    }
    w->cv.notify_all();
  }
}

void ManualResetEvent::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::isSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool ManualResetEvent::wait(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, capped(timeout), [this] { return set_; });
}

void ManualResetEvent::wait() const {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
}

void ManualResetEvent::addWaiter(const std::shared_ptr<Waiter>& w) const {
  std::lock_guard lock(mutex_);
  waiters_.push_back(w);
}

void ManualResetEvent::removeWaiter(const std::shared_ptr<Waiter>& w) const {
  std::lock_guard lock(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

std::optional<size_t> ManualResetEvent::waitAny(const std::vector<const ManualResetEvent*>& events,
                                                std::chrono::milliseconds timeout) {
  auto firstSet = [&]() -> std::optional<size_t> {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] && events[i]->isSet()) return i;
    return std::nullopt;
  };
  if (auto i = firstSet()) return i;
  auto waiter = std::make_shared<Waiter>();
  for (auto* e : events)
    if (e) e->addWaiter(waiter);
  const auto deadline = std::chrono::steady_clock::now() + capped(timeout);
  std::optional<size_t> result;
  for (;;) {
    if ((result = firstSet())) break;
    std::unique_lock lk(waiter->mutex);
    if (!waiter->signalled &&
        !waiter->cv.wait_until(lk, deadline, [&] { return waiter->signalled; })) {
      lk.unlock();
      result = firstSet();  // one last look: a set() may have raced the deadline
      break;
    }
    waiter->signalled = false;
  }
  for (auto* e : events)
    if (e) e->removeWaiter(waiter);
  return result;
}

}  // namespace velmora
