#pragma once
// Tells when a Qt program has settled after a step: no modal dialog is open
// and, for a quiet spell, none of the events that mean work in flight has
// been seen (queued calls, private messages, windows shown, hidden or
// closed, clicks, deferred deletes). Timers, paints and layout requests go
// on forever in a live window and do not count. Header-only, Qt alone: the
// UI driver inside VEL2 and the module harness share it.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace uidriver {

class EventSettle : public QObject {
public:
  explicit EventSettle(int quietMs = 200) : quietMs_(quietMs) {
    QCoreApplication::instance()->installEventFilter(this);
    quiet_.start();
  }
  ~EventSettle() override {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  }

  bool settled() const { return !QApplication::activeModalWidget() && quiet_.elapsed() >= quietMs_; }
  // Starts a new quiet spell, e.g. right after a click.
  void restart() { quiet_.restart(); }

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MetaCall:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Close:
      case QEvent::DeferredDelete:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        quiet_.restart();
        break;
      default:
        // The private messages between host and modules are user events.
        if (e->type() >= QEvent::User && e->type() <= QEvent::MaxUser) quiet_.restart();
        break;
    }
    return false;
  }

private:
  int quietMs_;
  QElapsedTimer quiet_;
};

}  // namespace uidriver
