#pragma once
// A manual-reset event: once set it stays set, waking every waiter, until it
// is reset. waitAny() waits on several events at once, as the instrument
// workers wait for "data arrived" or "stop".
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

class ManualResetEvent {
public:
  explicit ManualResetEvent(bool initiallySet = false);
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;
  ~ManualResetEvent();

  void set();
  void reset();
  bool isSet() const;
  // Waits until set; returns false when the time ran out.
  bool wait(std::chrono::milliseconds timeout) const;
  void wait() const;

  // Returns the index of the first event found set, or nullopt on time-out.
  static std::optional<size_t> waitAny(const std::vector<const ManualResetEvent*>& events,
                                       std::chrono::milliseconds timeout);

private:
  struct Waiter;
  void addWaiter(const std::shared_ptr<Waiter>& w) const;
  void removeWaiter(const std::shared_ptr<Waiter>& w) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool set_;
  mutable std::vector<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace velmora
