#pragma once
// Cuts web-service calls in flight from another thread: a program that
// closes while a service is silent ends its calls at once instead of at
// their deadlines.
#include <mutex>
#include <set>

struct soap;

namespace velmora::web {

class __attribute__((visibility("default"))) CallCanceller {
public:
  // Ends every call in flight under this canceller (their sockets are shut)
  // and every later one at its start. It stays cancelled.
  void Cancel();
  bool Cancelled() const;

  // For the clients: a call's context is known here while the call runs.
  void Enter(struct soap* soap);
  void Leave(struct soap* soap);

private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
  std::set<struct soap*> live_;
};

// Enter on construction, Leave on destruction; a null canceller does nothing.
class CallScope {
public:
  CallScope(CallCanceller* c, struct soap* s) : c_(c), s_(s) {
    if (c_) c_->Enter(s_);
  }
  ~CallScope() {
    if (c_) c_->Leave(s_);
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

private:
  CallCanceller* c_;
  struct soap* s_;
};

}  // namespace velmora::web
