/*
 * Sends message prompts through one replaceable Prompter, either a modal message box or a script
 * that records each prompt and answers from a queue.
 */
#include "hostui/prompter.h"

namespace hostui {

namespace {

class BoxPrompter : public Prompter {
public:
  int Show(QWidget* parent, const QString& text, const QString& caption, PromptIcon icon,
           QMessageBox::StandardButtons buttons) override {
    QMessageBox::Icon i = QMessageBox::NoIcon;
    switch (icon) {
      case PromptIcon::Information: i = QMessageBox::Information; break;
      case PromptIcon::Warning: i = QMessageBox::Warning; break;
      case PromptIcon::Error: i = QMessageBox::Critical; break;
      case PromptIcon::Question: i = QMessageBox::Question; break;
      case PromptIcon::None: break;
    }
    QMessageBox box(i, caption, text, buttons, parent);
    return box.exec();
  }
};

BoxPrompter boxPrompter;
Prompter* active = &boxPrompter;

}  // namespace

Prompter& Prompter::current() { return *active; }
// Null brings the message box back. The pointer is not owned, so a prompter must stay alive until
// another one replaces it.
void Prompter::setCurrent(Prompter* p) { active = p ? p : &boxPrompter; }

int ScriptedPrompter::Show(QWidget*, const QString& text, const QString& caption, PromptIcon icon,
                           QMessageBox::StandardButtons) {
  seen.push_back({text, caption, icon});
  // An exhausted script answers Ok, whatever buttons the caller offered.
  if (answers.empty()) return QMessageBox::Ok;
  int a = answers.front();
  answers.pop_front();
  return a;
}

}  // namespace hostui
