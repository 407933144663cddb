#pragma once
// Calls `act` once, a little after the first modal dialog that `wanted`
// accepts has shown: the host unloading a module from inside the loop that
// dialog runs, for example.
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

namespace modhost {

class OnModalShown : public QObject {
public:
  OnModalShown(std::function<bool(QObject*)> wanted, std::function<void()> act, int delayMs)
      : wanted_(std::move(wanted)), act_(std::move(act)), delayMs_(delayMs) {
    QApplication::instance()->installEventFilter(this);
  }
  ~OnModalShown() override { QApplication::instance()->removeEventFilter(this); }
  bool done() const { return done_; }

protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!started_ && e->type() == QEvent::Show && wanted_(o)) {
      started_ = true;
      QTimer::singleShot(delayMs_, this, [this] {
        act_();
        done_ = true;
      });
    }
    return false;
  }

private:
  std::function<bool(QObject*)> wanted_;
  std::function<void()> act_;
  int delayMs_;
  bool started_ = false, done_ = false;
};

}  // namespace modhost
