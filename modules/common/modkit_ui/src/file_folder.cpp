/*
 * Decides which folder the file dialogs open in and remembers the one the user last chose from.
 * FileDialogStart supplies the start path, and NoteFileDialogChoice records the result for the
 * next dialog. The folder is held in memory only, so each process begins with the documents folder
 * or the home folder.
 */
#include "modkit_ui/file_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace modkit_ui {

namespace {

// One folder for every dialog of the program: the host's and its modules'.
QString& lastFolder() {
  static QString folder;
  return folder;
}

QString startFolder() {
  const QString& last = lastFolder();
  // Checked on every use, since the folder can vanish after it was noted.
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

}  // namespace

QString FileDialogStart(const QString& suggested) {
  if (suggested.isEmpty()) return startFolder();
  QFileInfo info(suggested);
  // With "/data/a.txt" the path is kept while /data exists; otherwise only "a.txt" survives,
  // placed in the start folder.
  if (info.isAbsolute() && info.absoluteDir().exists()) return suggested;
  return QDir(startFolder()).filePath(info.fileName());
}

QString NoteFileDialogChoice(const QString& chosen) {
  // A cancelled dialog yields an empty string, which must not overwrite the folder.
  if (!chosen.isEmpty()) lastFolder() = QFileInfo(chosen).absolutePath();
  return chosen;
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
  return NoteFileDialogChoice(QFileDialog::getOpenFileName(parent, caption, FileDialogStart(suggested), filter));
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
  return NoteFileDialogChoice(QFileDialog::getSaveFileName(parent, caption, FileDialogStart(suggested), filter));
}

void StartFileDialog(QFileDialog& dialog, const QString& suggested) {
  const QString start = FileDialogStart(suggested);
  if (suggested.isEmpty()) {
    dialog.setDirectory(start);
  } else {
    QFileInfo info(start);
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
  QObject::connect(&dialog, &QFileDialog::fileSelected, &dialog, [](const QString& f) { NoteFileDialogChoice(f); });
}

}  // namespace modkit_ui
