#pragma once
// The small windows around the main dialog: the pane that covers the tabs
// while a check runs, the modeless wait box, the About box, the clickable
// "Check for Updates" label, and the hand-over handler that takes the host's
// two requests off the program's channel.
#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/app_channel.h"

namespace velmora::update::ui {

class CAnProgress : public QWidget {
public:
  // activeTab 1 (firmware) changes the text.
  CAnProgress(QWidget* parent, int activeTab);
  QString text() const;
  int activeTab() const { return activeTab_; }

protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;

private:
  QLabel* label_;
  int activeTab_;
};

class CDlgPleaseWait : public QDialog {
public:
  explicit CDlgPleaseWait(QWidget* parent, const std::string& message = {});
  // Shown modeless and painted at once, then a short pause so it is seen.
  void Show();
  void Close();
  QString text() const;

private:
  QLabel* label_;
};

class CAboutDlg : public QDialog {
public:
  explicit CAboutDlg(QWidget* parent);
};

// Sends 1028 to its window on a left press.
class CMyStatic : public QLabel {
public:
  CMyStatic(const QString& text, QWidget* parent, QObject* dialog);

protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

private:
  QObject* dialog_;
};

// The host's side reaches the running program through its per-user channel
// (same-user peers only). Only "come forward" and "select product 1-3" pass;
// they are forwarded to the dialog's thread in the order they came.
class CMessageDlg {
public:
  explicit CMessageDlg(QObject* dialog) : dialog_(dialog) {}
  // Called on the channel's thread.
  void Deliver(const velmora::AppMessage& m);
  void Detach();
  size_t dropped() const { return dropped_.load(); }

private:
  std::mutex lock_;
  QObject* dialog_;
  std::atomic<size_t> dropped_{0};
};

}  // namespace velmora::update::ui
