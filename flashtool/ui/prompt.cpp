/*
 * Shows a prompt as a modal QMessageBox and turns the button that closed it back into a
 * PromptAnswer. The implementation stays private here, and callers reach it only through the
 * PromptService reference handed out at the end. A call blocks in a nested event loop until the
 * user answers, so it belongs on the GUI thread.
 */
#include "prompt.h"

#include <QMessageBox>

namespace flashtool::ui {

namespace {

class BoxPrompts : public PromptService {
public:
  PromptAnswer Ask(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon, PromptButtons buttons,
                   PromptAnswer def) override {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(icon == PromptIcon::Information ? QMessageBox::Information
                : icon == PromptIcon::Warning   ? QMessageBox::Warning
                : icon == PromptIcon::Error     ? QMessageBox::Critical
                                                : QMessageBox::Question);
    QMessageBox::StandardButtons set = buttons == PromptButtons::Ok         ? QMessageBox::Ok
                                       : buttons == PromptButtons::OkCancel ? (QMessageBox::Ok | QMessageBox::Cancel)
                                                                            : (QMessageBox::Yes | QMessageBox::No);
    box.setStandardButtons(set);
    // Has to follow setStandardButtons: Qt ignores a default button that the box does not hold.
    box.setDefaultButton(def == PromptAnswer::Cancel ? QMessageBox::Cancel
                         : def == PromptAnswer::Yes  ? QMessageBox::Yes
                         : def == PromptAnswer::No   ? QMessageBox::No
                                                     : QMessageBox::Ok);
    switch (box.exec()) {
      case QMessageBox::Ok: return PromptAnswer::Ok;
      case QMessageBox::Yes: return PromptAnswer::Yes;
      case QMessageBox::No: return PromptAnswer::No;
      // Cancel lands here with every unlisted result, so an unexpected one never counts as
      // consent.
      default: return PromptAnswer::Cancel;
    }
  }
};

}  // namespace

PromptService& DefaultPrompts() {
  static BoxPrompts p;
  return p;
}

}  // namespace flashtool::ui
