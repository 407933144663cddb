#pragma once
// The host's way of running a long operation modally: the dialog shows
// itself, posts the given message to the given window after 500 ms, and
// closes when the operation tells it to. At most one is open at a time.
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <filesystem>

#include "modcontract/module_contract.h"

class QLabel;

namespace hostui {

inline constexpr unsigned WM_WAIT_DIALOG_CLOSE = modcontract::WM_WAIT_DIALOG_CLOSE;

class WaitDialog : public QDialog {
  Q_OBJECT
public:
  // Delay before the stored message is posted.
  static constexpr int kPostDelayMs = 500;

  WaitDialog(QWidget* mainWindow, QObject* target, unsigned message, quintptr wParam, quintptr lParam,
             const std::filesystem::path& langFile, int languageIndex);
  ~WaitDialog() override;

  // The wait dialog that is open now, or null.
  static WaitDialog* current();

protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  QPointer<QObject> target_;
  unsigned message_;
  quintptr wParam_;
  quintptr lParam_;
  QTimer timer_;
  QLabel* text_;
};

// Ends an open wait dialog first, then runs a new one modally over the main
// window; returns when it has ended.
void ShowWaitDialog(QWidget* mainWindow, QObject* target, unsigned message, quintptr wParam, quintptr lParam,
                    const std::filesystem::path& langFile, int languageIndex);
// Ends the open wait dialog, if any. Always 0.
int CloseWaitDialog();

}  // namespace hostui
