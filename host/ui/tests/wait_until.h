#pragma once
// Keeps the event loop turning until a condition holds, for UI tests that
// wait on queued messages and worker threads.
#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace hostui::test_support {

inline bool waitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace hostui::test_support
