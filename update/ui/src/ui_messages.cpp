/*
 * Carries job messages to a window as queued Qt events, so a worker thread can report without
 * touching widgets; the sink's lock keeps its window pointer from being cleared in the middle of a
 * post.
 */
#include "update_ui/ui_messages.h"

#include <QCoreApplication>

namespace velmora::update::ui {

QEvent::Type UpdateMessageEvent::eventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void PostUpdateMessage(QObject* receiver, JobMessage message) {
  if (!receiver) return;
  QCoreApplication::postEvent(receiver, new UpdateMessageEvent(std::move(message)));
}

void WindowMessageSink::post(JobMessage message) {
  std::lock_guard<std::mutex> hold(lock_);
  PostUpdateMessage(window_, std::move(message));
}

void WindowMessageSink::detach() {
  std::lock_guard<std::mutex> hold(lock_);
  window_ = nullptr;
}

}  // namespace velmora::update::ui
