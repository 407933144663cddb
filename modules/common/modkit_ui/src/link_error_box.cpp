/*
 * Shows the user a message box for a numeric result code. The code selects the text key, the
 * caption and the icon, while the wording comes from the caller's text function. A table of
 * English defaults can be searched by key. The boxes are modal, so ShowLinkErrorBox returns only
 * after the user has closed one.
 */
#include "modkit_ui/link_error_box.h"

#include <QMessageBox>

#include <cstring>

#include "modkit/device_link.h"
#include "modkit/lang_text.h"

namespace modkit_ui {
namespace {

struct TextDefault {
  const char* key;
  const char* text;
};
constexpr TextDefault kTexts[] = {
    {"msgbox_prompt", "PROMPT"},
    {"msgbox_error", "ERROR"},
    {"msgbox_information", "INFORMATION"},
    {"err_sn_incorrect", "SN is incorrect. Please redetect the instrument."},
    {"err_recv_data", "Data received from the instrument is incorrect."},
    {"err_stop_by_user", "Stopped by user."},
    {"err_cannot_open_com", "Cannot open COM Port."},
    {"err_cannot_communicate", "Cannot communicate with the instrument."},
    {"err_communication_mode", "The communicatiom mode is wrong."},
    {"err_unknown", "Unknown Error(%d)."},
};

}  // namespace

// Returns a pointer to a string literal, valid for the whole run, or null for a key outside the
// table; check for null before building a string from it.
const char* LinkErrorDefaultText(const char* key) {
  for (const auto& t : kTexts)
    if (std::strcmp(t.key, key) == 0) return t.text;
  return nullptr;
}

void ShowLinkErrorBox(QWidget* owner, int code, const ModuleText& text, const std::string& openProblem) {
  const auto T = [&](const char* key, std::size_t size) { return QString::fromStdString(text(key, size)); };
  const QString error = T("msgbox_error", 20);
  switch (code) {
    case 516: QMessageBox::critical(owner, error, T("err_sn_incorrect", 100)); break;
    case 517: QMessageBox::critical(owner, error, T("err_recv_data", 100)); break;
    // A stop the user asked for is reported as information, not as an error.
    case 518: QMessageBox::information(owner, T("msgbox_information", 20), T("err_stop_by_user", 100)); break;
    case 519: QMessageBox::critical(owner, error, "INTERNAL ERROR: EC_UI_DATA_INCORRECT"); break;
    case 530: QMessageBox::critical(owner, error, T("err_communication_mode", 100)); break;
    case 769:
      // Only this case and 770 use openProblem; the text stays a std::string until WithOpenProblem
      // has taken it.
      QMessageBox::critical(owner, error,
                            QString::fromStdString(modkit::WithOpenProblem(text("err_cannot_open_com", 100), openProblem)));
      break;
    case 770:
      QMessageBox::critical(
          owner, error, QString::fromStdString(modkit::WithOpenProblem(text("err_cannot_communicate", 100), openProblem)));
      break;
    default:
      // Every code without a case of its own ends here, 0 included, so no call passes without a
      // box.
      QMessageBox::information(owner, T("msgbox_information", 20),
                               QString::fromStdString(modkit::FormatLangText(
                                   text("err_unknown", 100), LinkErrorDefaultText("err_unknown"), code)));
  }
}

}  // namespace modkit_ui
