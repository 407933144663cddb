#pragma once
// Runs a call on a receiver's thread through its event queue, from any
// thread: the call is dropped when the receiver is gone before its turn.
// What the call carries was written by the sender before queueing and is
// read by the receiver after; the hand-over is marked for the thread checker,
// which cannot see inside Qt's queue.
#include <QMetaObject>
#include <QObject>

#include <utility>

#include "platform/handover.h"

namespace modkit_ui {

namespace detail {
inline char queuedCallKey;
}

template <typename F>
bool QueueCall(QObject* receiver, F&& call) {
  if (!receiver) return false;
  velmora::HandOverRelease(&detail::queuedCallKey);
  return QMetaObject::invokeMethod(
      receiver,
      [call = std::forward<F>(call)]() mutable {
        velmora::HandOverAcquire(&detail::queuedCallKey);
        call();
      },
      Qt::QueuedConnection);
}

}  // namespace modkit_ui
