#pragma once
// The instrument road's way to the module's windows while a worker runs it:
// calls that touch widgets are queued to the window thread and waited for,
// status and progress go to the progress dialog, messages are posted.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "cfgpro/ui_bridge.h"

namespace modkit_ui {
class ProcessJob;
}
namespace velmora {
class ManualResetEvent;
}

namespace cfgpro_shell {

class QtRoadBridge : public cfgpro::UiBridge {
public:
  // window: a widget of the window thread; job: the dialog's side, null when
  // the road runs without a dialog; cancel: ends waits for calls not begun.
  QtRoadBridge(QWidget* window, const modkit_ui::ProcessJob* job, const velmora::ManualResetEvent* cancel);

  bool run(const std::function<void()>& fn) override;
  void post(cfgpro::UiPost p) override;

  // Where HostMessage, ModuleMessage and ModuleCommand posts go; each is
  // called on the window thread.
  std::function<void(int)> hostMessage, moduleMessage, moduleCommand;

private:
  void queue(std::function<void()> fn);

  QPointer<QWidget> window_;
  const modkit_ui::ProcessJob* job_;
  const velmora::ManualResetEvent* cancel_;
};

}  // namespace cfgpro_shell
