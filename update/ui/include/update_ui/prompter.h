#pragma once
// Every message box of the update program goes through one prompter, so
// tests answer them without a desktop.
#include <QUrl>

#include <functional>
#include <string>

class QWidget;

namespace velmora::update::ui {

enum class PromptIcon { Information, Error, Question };
enum class PromptButtons { Ok, YesNo };
enum class PromptAnswer { Ok, Yes, No };

class Prompter {
public:
  virtual ~Prompter() = default;
  virtual PromptAnswer Ask(QWidget* parent, const std::string& text, const std::string& caption, PromptIcon icon,
                           PromptButtons buttons);
};

// QDesktopServices::openUrl.
bool OpenUrlOnDesktop(const QUrl& url);

}  // namespace velmora::update::ui
