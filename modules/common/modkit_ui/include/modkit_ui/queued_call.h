#pragma once
// Runs a call on a receiver's thread through its event queue, from any
// thread: the call is dropped when the receiver is gone before its turn.
// What the call carries was written by the sender before queueing and is
// read by the receiver after; the hand-over is marked for the thread checker,
// which cannot see inside Qt's queue.
//
// Qt moves the call into an object of its own on the sender's thread, inside
// the queueing, and either thread may be the one that frees that object (the
// sender's share is dropped after posting, when the receiver may already have
// run it). So the hand-over is marked where the call lands in Qt's object,
// after everything the sender writes, back once the call has run, and again
// before what the call carries is destroyed.
#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

#include "platform/handover.h"

namespace modkit_ui {

namespace detail {
inline char queuedCallKey;

template <typename F>
class HandedOverCall {
public:
  explicit HandedOverCall(F call) : call_(std::move(call)) { velmora::HandOverRelease(&queuedCallKey); }
  // The last move is into Qt's object, once it is built: what the sender
  // wrote up to here is what the receiver may read.
  HandedOverCall(HandedOverCall&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : call_(std::move(other.call_)) {
    velmora::HandOverRelease(&queuedCallKey);
  }
  HandedOverCall(const HandedOverCall&) = delete;
  HandedOverCall& operator=(const HandedOverCall&) = delete;
  HandedOverCall& operator=(HandedOverCall&&) = delete;
  // Runs before the members go, on whichever thread frees the call.
  ~HandedOverCall() { velmora::HandOverAcquire(&queuedCallKey); }

  void operator()() {
    velmora::HandOverAcquire(&queuedCallKey);
    call_();
    velmora::HandOverRelease(&queuedCallKey);
  }

private:
  F call_;
};
}  // namespace detail

template <typename F>
bool QueueCall(QObject* receiver, F&& call) {
  if (!receiver) return false;
  using Call = std::decay_t<F>;
  return QMetaObject::invokeMethod(receiver, detail::HandedOverCall<Call>(Call(std::forward<F>(call))),
                                  Qt::QueuedConnection);
}

// The same, the sender waiting until the receiver has run the call (never
// from the receiver's own thread): what the call wrote is then the sender's
// to read.
template <typename F>
bool QueueCallAndWait(QObject* receiver, F&& call) {
  if (!receiver) return false;
  using Call = std::decay_t<F>;
  const bool queued = QMetaObject::invokeMethod(
      receiver, detail::HandedOverCall<Call>(Call(std::forward<F>(call))), Qt::BlockingQueuedConnection);
  velmora::HandOverAcquire(&detail::queuedCallKey);
  return queued;
}

}  // namespace modkit_ui
