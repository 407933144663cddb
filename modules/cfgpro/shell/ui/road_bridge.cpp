#include "road_bridge.h"

#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "modkit_ui/process_dlg.h"
#include "modkit_ui/queued_call.h"
#include "platform/manual_reset_event.h"

namespace cfgpro_shell {

namespace {
// One queued call: the worker may give up on it only before it began, since
// the function it points at lives on the worker's stack.
struct Call {
  enum class State { Pending, Running, Done, Abandoned };
  std::mutex lock;
  std::condition_variable changed;
  State state = State::Pending;
  const std::function<void()>* fn = nullptr;
};
}  // namespace

QtRoadBridge::QtRoadBridge(QWidget* window, const modkit_ui::ProcessJob* job, const velmora::ManualResetEvent* cancel)
    : window_(window), job_(job), cancel_(cancel) {}

bool QtRoadBridge::run(const std::function<void()>& fn) {
  if (!window_) return false;
  if (QThread::currentThread() == window_->thread()) {
    fn();
    return true;
  }
  auto call = std::make_shared<Call>();
  {
    // Set under the lock the window's thread takes before it calls it, so
    // that what the worker prepared for the call is seen there.
    std::lock_guard g(call->lock);
    call->fn = &fn;
  }
  // Queued with the hand-over marked: the call state was built on this
  // thread, and the window's thread may be the one that frees it.
  modkit_ui::QueueCall(window_.data(), [call] {
    {
      std::lock_guard g(call->lock);
      if (call->state != Call::State::Pending) return;
      call->state = Call::State::Running;
    }
    (*call->fn)();
    std::lock_guard g(call->lock);
    call->state = Call::State::Done;
    call->changed.notify_all();
  });
  std::unique_lock g(call->lock);
  for (;;) {
    if (call->changed.wait_for(g, std::chrono::milliseconds(50), [&] { return call->state == Call::State::Done; }))
      return true;
    // A window that went away or a cancel before the call began: the
    // call is dropped. Once it runs (a question on screen) it is waited for.
    if (call->state == Call::State::Pending && ((cancel_ && cancel_->isSet()) || !window_)) {
      call->state = Call::State::Abandoned;
      return false;
    }
  }
}

void QtRoadBridge::queue(std::function<void()> fn) {
  if (!window_) return;
  modkit_ui::QueueCall(window_.data(), std::move(fn));
}

void QtRoadBridge::post(cfgpro::UiPost p) {
  using Kind = cfgpro::UiPost::Kind;
  switch (p.kind) {
    case Kind::Status:
      if (job_) job_->SetStatusText(p.text);
      return;
    case Kind::Progress:
      if (job_) job_->SetProgressPos(p.value);
      return;
    case Kind::HostMessage:
      if (hostMessage) queue([f = hostMessage, v = p.value] { f(v); });
      return;
    case Kind::ModuleMessage:
      if (moduleMessage) queue([f = moduleMessage, v = p.value] { f(v); });
      return;
    case Kind::ModuleCommand:
      if (moduleCommand) queue([f = moduleCommand, v = p.value] { f(v); });
      return;
    case Kind::Finished:
      // The dialog ends with the worker's return, not with this post.
      return;
  }
}

}  // namespace cfgpro_shell
