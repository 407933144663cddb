#include "modkit_ui/host_message.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "modkit_ui/queued_call.h"

namespace modkit_ui {

// A fixed number, not one handed out by registerEventType: the host and every
// module library carry their own copy of this code, and all of them must
// agree on the type. registerEventType hands out numbers from the top of the
// user range down, so this one, near its bottom, does not meet them.
QEvent::Type HostMessage::eventType() { return static_cast<QEvent::Type>(QEvent::User + 0x0978); }

bool PostHostMessage(QObject* receiver, unsigned message, quintptr wParam, quintptr lParam) {
  // The message is built on the receiver's thread when its turn comes, so
  // no event object written by the sender's thread is read on the other.
  return QueueCall(receiver, [receiver, message, wParam, lParam] { SendHostMessage(receiver, message, wParam, lParam); });
}

quintptr SendHostMessage(QObject* receiver, unsigned message, quintptr wParam, quintptr lParam) {
  if (!receiver) return 0;
  HostMessage m(message, wParam, lParam);
  QCoreApplication::sendEvent(receiver, &m);
  return m.result();
}

}  // namespace modkit_ui
