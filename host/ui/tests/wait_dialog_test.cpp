#include "hostui/wait_dialog.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "modkit_ui/host_message.h"
#include "wait_until.h"

namespace {

// A main window stand-in that runs an "operation" when the wait dialog's
// message arrives and then closes the dialog, as the host's roads do.
class Target : public QWidget {
public:
  std::vector<unsigned> seen;
  bool closeOnMessage = true;
  std::function<void(unsigned)> onMessage;
  bool event(QEvent* e) override {
    if (e->type() == modkit_ui::HostMessage::eventType()) {
      auto* m = static_cast<modkit_ui::HostMessage*>(e);
      seen.push_back(m->message());
      EXPECT_NE(hostui::WaitDialog::current(), nullptr);  // the operation runs inside the dialog
      if (closeOnMessage) hostui::CloseWaitDialog();
      if (onMessage) onMessage(m->message());
      return true;
    }
    return QWidget::event(e);
  }
};

}  // namespace

TEST(WaitDialog, PostsOnceThenClosesWhenTold) {
  Target main;
  main.resize(800, 600);
  hostui::ShowWaitDialog(&main, &main, 2526, 1, 2, "/nonexistent/lang.ini", 0);
  EXPECT_EQ(main.seen, (std::vector<unsigned>{2526}));
  EXPECT_EQ(hostui::WaitDialog::current(), nullptr);
  EXPECT_EQ(hostui::CloseWaitDialog(), 0);  // none open: nothing happens
}

TEST(WaitDialog, NewDialogEndsTheOpenOne) {
  Target main;
  main.closeOnMessage = false;
  int shown = 0;
  // While the first dialog waits (its operation never closes it), a second
  // one is asked for; the first ends, the second posts its own message. The
  // second is asked for once the first has posted, so a slow machine cannot
  // reorder the two.
  main.onMessage = [&](unsigned message) {
    if (message != 2526) return;
    QTimer::singleShot(0, [&] {
      ++shown;
      main.closeOnMessage = true;
      hostui::ShowWaitDialog(&main, &main, 2527, 0, 0, "", 0);
    });
  };
  hostui::ShowWaitDialog(&main, &main, 2526, 0, 0, "", 0);
  EXPECT_TRUE(hostui::test_support::waitFor([&] { return main.seen.size() >= 2; }, 10000));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(main.seen, (std::vector<unsigned>{2526, 2527}));
  EXPECT_EQ(hostui::WaitDialog::current(), nullptr);
}
