/*
 * Asks, tells and picks a save path through Qt dialogs that block until the user answers, keeping
 * no state between calls.
 */
#include "prompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "modkit_ui/file_folder.h"

namespace calreport::ui {

// Only a click on Yes gives true; Escape counts as No.
bool QtPrompts::Ask(QWidget* owner, const QString& caption, const QString& text) {
  return QMessageBox::question(owner, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtPrompts::Tell(QWidget* owner, const QString& caption, const QString& text, bool error) {
  if (error) QMessageBox::critical(owner, caption, text);
  else QMessageBox::information(owner, caption, text);
}

QString QtPrompts::SaveFile(QWidget* owner, const SaveRequest& request) {
  QFileDialog dlg(owner, QString(), request.defaultName, request.filter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(request.defaultSuffix);
  // Runs before the overwrite option is set, so that setting has the last word.
  modkit_ui::StartFileDialog(dlg, request.defaultName);
  // Both exports ask before they replace a file.
  dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
  // An empty string tells the caller that no file was chosen.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().front();
}

}  // namespace calreport::ui
