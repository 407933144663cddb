#pragma once
// What the window asks the user: question and message boxes and the save
// dialog. The window asks through this face, so tests script the answers.
#include <QString>

class QWidget;

namespace calreport::ui {

struct SaveRequest {
  QString defaultName;
  QString defaultSuffix;  // without the dot
  QString filter;         // "CSV (*.csv);;RTF (*.rtf)"
};

class Prompts {
public:
  virtual ~Prompts() = default;
  // True for Yes.
  virtual bool Ask(QWidget* owner, const QString& caption, const QString& text) = 0;
  virtual void Tell(QWidget* owner, const QString& caption, const QString& text, bool error) = 0;
  // The chosen path, or empty when cancelled.
  virtual QString SaveFile(QWidget* owner, const SaveRequest& request) = 0;
};

// Qt's boxes and file dialog.
class QtPrompts : public Prompts {
public:
  bool Ask(QWidget* owner, const QString& caption, const QString& text) override;
  void Tell(QWidget* owner, const QString& caption, const QString& text, bool error) override;
  QString SaveFile(QWidget* owner, const SaveRequest& request) override;
};

}  // namespace calreport::ui
