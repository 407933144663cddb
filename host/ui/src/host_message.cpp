/*
 * Carries numbered host messages to Qt objects as events, either queued or delivered at once with
 * a result.
 */
#include "hostui/host_message.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace hostui {

QEvent::Type HostMessage::eventType() {
  // Registered once, on first use; each further call returns the same type.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

bool PostHostMessage(QObject* receiver, unsigned message, quintptr wParam, quintptr lParam) {
  if (!receiver) return false;
  // Qt's queue owns and deletes the event.
  QCoreApplication::postEvent(receiver, new HostMessage(message, wParam, lParam));
  return true;
}

quintptr SendHostMessage(QObject* receiver, unsigned message, quintptr wParam, quintptr lParam) {
  if (!receiver) return 0;
  HostMessage m(message, wParam, lParam);
  QCoreApplication::sendEvent(receiver, &m);
  return m.result();
}

}  // namespace hostui
