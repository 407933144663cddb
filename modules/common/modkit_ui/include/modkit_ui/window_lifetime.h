#pragma once
// A module window runs its modal dialogs (a transfer's progress, a
// question) inside its own button handlers, and those dialogs run the
// host's event loop. The host may unload the module from within that loop.
// The window must then outlive the unload: it takes the module's data over
// (a running job still reads it), leaves the host's container so that the
// container's deletion does not take it along, and frees itself once the
// outermost dialog has returned to it.
#include <QWidget>

#include <memory>
#include <utility>

namespace modkit_ui {

template <class Module>
class WindowLifetime {
 public:
  explicit WindowLifetime(QWidget* window) : window_(window) {}
  WindowLifetime(const WindowLifetime&) = delete;
  WindowLifetime& operator=(const WindowLifetime&) = delete;

  bool DialogRunning() const { return dialogs_ > 0; }
  // After this the window's handlers must touch nothing but their locals
  // and the retired module, and show nothing more.
  bool Retired() const { return retired_ != nullptr; }

  void Retire(std::unique_ptr<Module> module) {
    window_->hide();
    window_->setParent(nullptr);
    retired_ = std::move(module);
  }

  // Runs one modal dialog (`run` returns its result). A window retired
  // meanwhile is deleted from the event loop once no dialog of it is left.
  template <class Run>
  auto RunModal(Run&& run) {
    ++dialogs_;
    auto r = std::forward<Run>(run)();
    if (--dialogs_ == 0 && retired_) window_->deleteLater();
    return r;
  }

 private:
  QWidget* window_;
  int dialogs_ = 0;
  std::unique_ptr<Module> retired_;
};

// InitModule and UninitModule: the old window goes at once, unless one of
// its dialogs is running; then it is retired with the module's data. Either
// way the module keeps neither.
template <class Window, class Module>
void ReleaseModuleWindow(Window*& window, std::unique_ptr<Module>& module) {
  if (window && window->Lifetime().DialogRunning()) window->Lifetime().Retire(std::move(module));
  else delete window;
  window = nullptr;
  module.reset();
}

}  // namespace modkit_ui
