/*
 * Checks that a progress sink made for a window can be called from a worker thread, with the steps
 * reaching the window as private messages on its own thread. Delivery waits until the test
 * processes events, which lets the tests look at the window, or delete it, between sending and
 * delivery.
 */
#include "modkit_ui/fleet_progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "modkit/module_messages.h"
#include "modkit_ui/host_message.h"

namespace {

using Step = std::pair<uintptr_t, uintptr_t>;

// Stands for the host main window: logs every private message it is given.
class HostWindow : public QWidget {
public:
  struct Seen {
    unsigned message;
    Step step;
    QThread* thread;
  };
  std::vector<Seen> seen;
  bool event(QEvent* e) override {
    if (e->type() == modkit_ui::HostMessage::eventType()) {
      auto* m = static_cast<modkit_ui::HostMessage*>(e);
      seen.push_back({m->message(), {m->wParam(), m->lParam()}, QThread::currentThread()});
      return true;
    }
    return QWidget::event(e);
  }
};

// The steps {1, 1} and {0, 3} occur twice, so a sink that merged equal steps would fail the count.
const std::vector<Step> kEverySend = {{1, 1}, {1, 2}, {1, 3}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {0, 3}};

// Joins the worker before returning, so by then each step has been handed to the sink and the
// captured references are no longer in use.
void SendFromWorker(const FleetProgressSink& sink, const std::vector<Step>& steps) {
  std::thread worker([&] {
    for (auto [w, l] : steps) sink(w, l);
  });
  worker.join();
}

// Gives up after 5 seconds without saying so; the callers assert the count themselves afterwards.
void ProcessUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(FleetProgressPoster, WorkerStepsArriveInOrderOnTheWindowThread) {
  HostWindow host;
  FleetProgressSink sink = modkit_ui::MakeFleetProgressPoster(&host);
  SendFromWorker(sink, kEverySend);
  EXPECT_TRUE(host.seen.empty()) << "posted, never delivered on the sender's thread";

  ProcessUntil([&] { return host.seen.size() >= kEverySend.size(); });
  // One more pass lets a surplus message arrive, which the exact count below would then catch.
  QCoreApplication::processEvents();
  ASSERT_EQ(host.seen.size(), kEverySend.size());
  for (size_t i = 0; i < kEverySend.size(); ++i) {
    EXPECT_EQ(host.seen[i].message, modkit::WM_FLEET_UPLOAD_PROGRESS);
    EXPECT_EQ(host.seen[i].message, 2466u);
    EXPECT_EQ(host.seen[i].step, kEverySend[i]) << "message " << i;
    // Together with the empty log checked before events ran, this shows that the worker never
    // entered the window's event handler.
    EXPECT_EQ(host.seen[i].thread, host.thread());
  }
}

TEST(FleetProgressPoster, WindowGoneDropsStepsInFlightAndLater) {
  auto* host = new HostWindow;
  FleetProgressSink sink = modkit_ui::MakeFleetProgressPoster(host);
  // Steps queued while the window still exists, then the window goes before
  // they are delivered: none may reach the freed window.
  SendFromWorker(sink, kEverySend);
  // Qt discards the events still posted to an object when it is destroyed. The sink itself lives
  // on and has to notice that its window is gone when it is called again below.
  delete host;
  QCoreApplication::processEvents();
  // And steps sent after it has gone do nothing either.
  SendFromWorker(sink, kEverySend);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();

  HostWindow witness;  // the sink still works for nobody else, and nothing broke
  FleetProgressSink other = modkit_ui::MakeFleetProgressPoster(&witness);
  other(1, 3);
  ProcessUntil([&] { return !witness.seen.empty(); });
  ASSERT_EQ(witness.seen.size(), 1u);
  EXPECT_EQ(witness.seen[0].step, Step(1, 3));
}

TEST(FleetProgressPoster, NoReceiverGivesASinkThatDoesNothing) {
  FleetProgressSink sink = modkit_ui::MakeFleetProgressPoster(nullptr);
  // The sink holds a callable even without a receiver, so calling it does not throw as an empty
  // std::function would.
  ASSERT_TRUE(sink);
  SendFromWorker(sink, kEverySend);
  QCoreApplication::processEvents();
}
