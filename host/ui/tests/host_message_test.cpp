/*
 * Checks that a sent message is handled before the call returns and brings back the receiver's
 * result, while a posted one waits for the receiver's event loop.
 */
#include "hostui/host_message.h"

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
    if (e->type() == hostui::HostMessage::eventType()) {
      auto* m = static_cast<hostui::HostMessage*>(e);
      seen.push_back(m->message());
      // The sum shows that both parameters arrived and that the result travels back: 40 and 2 give
      // 42.
      m->setResult(m->wParam() + m->lParam());
      return true;
    }
    return QObject::event(e);
  }
};

}  // namespace

TEST(HostMessage, SendAnswersAtOncePostArrivesLater) {
  Receiver r;
  EXPECT_EQ(hostui::SendHostMessage(&r, 2525, 40, 2), 42u);
  std::thread worker([&] { hostui::PostHostMessage(&r, 2424, 1, 0); });
  worker.join();
  // The worker has finished, so the message is already queued, yet it is not handled until this
  // thread processes its events.
  EXPECT_EQ(r.seen, (std::vector<unsigned>{2525}));
  QCoreApplication::processEvents();
  EXPECT_EQ(r.seen, (std::vector<unsigned>{2525, 2424}));
  // A null receiver is reported, not dereferenced: false for a post, 0 for a send.
  EXPECT_FALSE(hostui::PostHostMessage(nullptr, 1));
  EXPECT_EQ(hostui::SendHostMessage(nullptr, 1), 0u);
}
