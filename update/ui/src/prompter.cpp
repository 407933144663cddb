/*
 * Shows a modal message box with the icon and buttons asked for and returns the user's answer; web
 * and folder addresses go to the desktop's own handler.
 */
#include "update_ui/prompter.h"

#include <QDesktopServices>
#include <QMessageBox>

namespace velmora::update::ui {

PromptAnswer Prompter::Ask(QWidget* parent, const std::string& text, const std::string& caption, PromptIcon icon,
                           PromptButtons buttons) {
  QMessageBox box(parent);
  box.setText(QString::fromStdString(text));
  box.setWindowTitle(QString::fromStdString(caption));
  box.setIcon(icon == PromptIcon::Error ? QMessageBox::Critical
              : icon == PromptIcon::Question ? QMessageBox::Question
                                             : QMessageBox::Information);
  box.setStandardButtons(buttons == PromptButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  const int r = box.exec();
  // A Yes/No box closed with Escape reports No; a result other than Yes or No counts as Ok.
  return r == QMessageBox::Yes ? PromptAnswer::Yes : r == QMessageBox::No ? PromptAnswer::No : PromptAnswer::Ok;
}

bool OpenUrlOnDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace velmora::update::ui
