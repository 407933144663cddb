#pragma once
// Every message box of the programmer goes through one prompt service, so
// tests can answer them and read what they said.
#include <QString>
#include <QWidget>

namespace flashtool::ui {

enum class PromptIcon { Information, Warning, Error, Question };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };

class PromptService {
public:
  virtual ~PromptService() = default;
  virtual PromptAnswer Ask(QWidget* parent, const QString& caption, const QString& text, PromptIcon icon,
                           PromptButtons buttons, PromptAnswer defaultAnswer) = 0;
};

// QMessageBox.
PromptService& DefaultPrompts();

}  // namespace flashtool::ui
