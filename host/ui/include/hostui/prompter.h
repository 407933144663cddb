#pragma once
// Message boxes of the host go through one prompter, so that tests can
// answer them from a script instead of a person.
#include <QMessageBox>
#include <QString>

#include <deque>
#include <string>
#include <vector>

class QWidget;

namespace hostui {

enum class PromptIcon { None, Information, Warning, Error, Question };

class Prompter {
public:
  virtual ~Prompter() = default;
  // Shows a message; answers the button pressed (QMessageBox::StandardButton).
  virtual int Show(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon,
                   QMessageBox::StandardButtons buttons) = 0;

  // The prompter in use; the QMessageBox one unless a test set another.
  static Prompter& current();
  static void setCurrent(Prompter* p);  // null restores the default
};

// Answers from a queue (Ok when it runs dry) and records every prompt.
class ScriptedPrompter : public Prompter {
public:
  struct Seen {
    QString text, caption;
    PromptIcon icon;
  };
  std::deque<int> answers;
  std::vector<Seen> seen;
  int Show(QWidget*, const QString& text, const QString& caption, PromptIcon icon,
           QMessageBox::StandardButtons buttons) override;
};

inline int ShowMessage(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
  return Prompter::current().Show(parent, text, caption, icon, buttons);
}

}  // namespace hostui
