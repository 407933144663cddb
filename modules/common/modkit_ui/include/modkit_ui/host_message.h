#pragma once
// The private messages that pass between the host's main window and the
// module windows, and within each program: a message number (as the system
// defines them, above WM_USER) with two parameters, posted or sent to a
// widget. A widget that takes part handles HostMessage in its event().
#include <QEvent>
#include <QtGlobal>

class QObject;

namespace modkit_ui {

class HostMessage : public QEvent {
public:
  HostMessage(unsigned message, quintptr wParam, quintptr lParam)
      : QEvent(eventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

  static QEvent::Type eventType();

  unsigned message() const { return message_; }
  quintptr wParam() const { return wParam_; }
  quintptr lParam() const { return lParam_; }
  // The answer of a sent message.
  quintptr result() const { return result_; }
  void setResult(quintptr r) { result_ = r; }

private:
  unsigned message_;
  quintptr wParam_;
  quintptr lParam_;
  quintptr result_ = 0;
};

// Queues the message for the receiver's thread; safe from any thread. False
// when there is no receiver.
bool PostHostMessage(QObject* receiver, unsigned message, quintptr wParam = 0, quintptr lParam = 0);
// Delivers the message at once on the calling thread (the receiver's own
// thread) and returns its answer; 0 when there is no receiver.
quintptr SendHostMessage(QObject* receiver, unsigned message, quintptr wParam = 0, quintptr lParam = 0);

}  // namespace modkit_ui
