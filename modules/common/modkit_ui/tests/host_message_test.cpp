/*
 * Checks the two ways to give a QObject a numbered message: sending runs the receiver at once and
 * returns the result it set, while posting queues the message until events are processed.
 */
#include "modkit_ui/host_message.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class Receiver : public QObject {
public:
  std::vector<unsigned> seen;
  bool event(QEvent* e) override {
    if (e->type() == modkit_ui::HostMessage::eventType()) {
      auto* m = static_cast<modkit_ui::HostMessage*>(e);
      seen.push_back(m->message());
      // The sum proves that both parameters arrived and that the answer travels back in the event:
      // 40 and 2 give 42.
      m->setResult(m->wParam() + m->lParam());
      return true;
    }
    return QObject::event(e);
  }
};

}  // namespace

TEST(HostMessage, SendAnswersAtOncePostArrivesLater) {
  Receiver r;
  EXPECT_EQ(modkit_ui::SendHostMessage(&r, 2525, 40, 2), 42u);
  std::thread worker([&] { modkit_ui::PostHostMessage(&r, 2424, 1, 0); });
  worker.join();
  EXPECT_EQ(r.seen, (std::vector<unsigned>{2525}));
  QCoreApplication::processEvents();
  EXPECT_EQ(r.seen, (std::vector<unsigned>{2525, 2424}));
  EXPECT_FALSE(modkit_ui::PostHostMessage(nullptr, 1));
  EXPECT_EQ(modkit_ui::SendHostMessage(nullptr, 1), 0u);
}
