#pragma once
// Where the host's and the modules' file dialogs start: in the folder the
// user chose a file in last, else in the user's documents folder (the
// desktop's setting, as xdg-user-dir DOCUMENTS gives it), never in the
// program's folder, which is the working folder when started from a menu.
#include <QString>

class QFileDialog;
class QWidget;

namespace modkit_ui {

// The path a dialog proposes for `suggested`: an absolute path whose folder
// exists stays as it is; a bare name goes into the start folder; nothing
// gives the start folder itself.
QString FileDialogStart(const QString& suggested = QString());
// Notes the folder of a path the user chose, for the next dialog; returns
// the path unchanged (an empty one, a cancelled dialog, is not noted).
QString NoteFileDialogChoice(const QString& chosen);

// QFileDialog's static dialogs, starting and noting as above.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);
// For a dialog object: starts it at `suggested` and notes what it accepts.
void StartFileDialog(QFileDialog& dialog, const QString& suggested = QString());

}  // namespace modkit_ui
