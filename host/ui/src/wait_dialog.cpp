/*
 * Shows a frameless modal box with a wait text and, a moment after it appears, posts one
 * caller-supplied message to a target object. ShowWaitDialog blocks in exec(), whose event loop
 * delivers the timer and the posted message. The box stays up until CloseWaitDialog sends
 * WM_WAIT_DIALOG_CLOSE, which event() turns into done(0). A file-wide pointer holds the dialog now
 * open, so the closing code needs no handle to it.
 */
#include "hostui/wait_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

#include "modkit/lang_text.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"

namespace hostui {

namespace {
QPointer<WaitDialog> openDialog;
}

WaitDialog::WaitDialog(QWidget* mainWindow, QObject* target, unsigned message, quintptr wParam, quintptr lParam,
                       const std::filesystem::path& langFile, int languageIndex)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint),
      target_(target), message_(message), wParam_(wParam), lParam_(lParam) {
  setModal(true);
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  text_ = new QLabel(this);
  text_->setProperty(modkit_ui::kControlIdProperty, 1040);
  text_->setText(QString::fromStdString(
      modkit::ReadLangString(langFile, languageIndex, "dlg_wait", "please_wait", "Please wait...", 40)));
  layout->addWidget(icon);
  layout->addWidget(text_);
  setFixedSize(sizeHint().expandedTo(QSize(220, 70)));

  timer_.setSingleShot(true);  // the message is posted once
  timer_.setInterval(kPostDelayMs);
  connect(&timer_, &QTimer::timeout, this, [this] { modkit_ui::PostHostMessage(target_, message_, wParam_, lParam_); });
  openDialog = this;
}

WaitDialog::~WaitDialog() {
  // Only the dialog still registered clears the pointer; a newer one may have taken its place.
  if (openDialog == this) openDialog = nullptr;
}

WaitDialog* WaitDialog::current() { return openDialog; }

void WaitDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (QWidget* main = parentWidget()) {
    // Right by half and down by a third of the size difference.
    QRect m = main->geometry();
    // For a main window of 800 x 600 at (0, 0) and a 220 x 70 box this gives (290, 176).
    move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 3);
  }
  timer_.start();
}

bool WaitDialog::event(QEvent* e) {
  if (e->type() == modkit_ui::HostMessage::eventType()) {
    auto* m = static_cast<modkit_ui::HostMessage*>(e);
    if (m->message() == WM_WAIT_DIALOG_CLOSE) {
      done(0);
      return true;
    }
  }
  return QDialog::event(e);
}

void ShowWaitDialog(QWidget* mainWindow, QObject* target, unsigned message, quintptr wParam, quintptr lParam,
                    const std::filesystem::path& langFile, int languageIndex) {
  // Ends the exec() of a dialog still open before the constructor below overwrites the pointer to
  // it.
  CloseWaitDialog();
  WaitDialog dlg(mainWindow, target, message, wParam, lParam, langFile, languageIndex);
  dlg.exec();
}

int CloseWaitDialog() {
  // With no dialog open this does nothing, so calling it twice is harmless.
  if (WaitDialog* d = WaitDialog::current()) modkit_ui::SendHostMessage(d, WM_WAIT_DIALOG_CLOSE);
  return 0;
}

}  // namespace hostui
