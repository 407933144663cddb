#include "update_ui/ui_texts.h"

#include <cstdio>
#include <map>

#include "corehelp/vel2register.h"
#include "update_engine/app_descriptor.h"
#include "update_engine/checks.h"

namespace velmora::update::ui {

namespace {

const std::map<int, const char*>& strings() {
  static const std::map<int, const char*> table = {
      {106, "Product Name"},
      {109, "Size"},
      {111, "Release Date"},
      {112, "Software"},
      {113, "Firmware"},
      {118, "Cancel"},
      {120, "Action"},
      {121, "New Features"},
      {122, "Installed Version"},
      {123, "Install"},
      {124, "Re-Install"},
      {125, "Network parameter is not correct."},
      {129, "Latest Version"},
      {200, "Failed to find the local software information."},
      {203, "Download"},
      {204, "None"},
      {207, "The update service at %s cannot be reached."},
      {208, "The update service at %s did not answer in time."},
      {209, "The answer of the update service at %s is too large."},
      {210, "The update service at %s refused the query."},
      {211, "The certificate of the update service at %s is not trusted."},
      {212, "The answer of the update service at %s cannot be used."},
  };
  return table;
}

constexpr const char* kEnglish[23] = {
    "Start update program failed.",
    "Checking version update...",
    "Download product information failed.",
    "Download product information incorrect.",
    "Your product is latest version.",
    "Product Name: %s\nProduct Description: %s\nVersion Name: %s\nVersion Description: %s",
    "Information of product:",
    "Wait download",
    "Cancel",
    "Download",
    "Pause",
    "Resume",
    "Install",
    "<a>Open Download Folder</a>",
    "Download of %s has failed.",
    "Download of %s has finished.",
    "Downloading %s...",
    "Installation of %s has failed.",
    "Velmora Update",
    "Please ensure %s is closed and not running on this computer.",
    "Information",
    "Error",
    "Prompt",
};

}  // namespace

std::string UiString(int id) {
  auto it = strings().find(id);
  return it == strings().end() ? std::string() : it->second;
}

std::string ServiceLineText(int kind, const std::string& detail, const std::string& url) {
  int id = 207;
  switch (kind) {
    case VEL2REGISTER_FAIL_DEADLINE: id = 208; break;
    case VEL2REGISTER_FAIL_TOO_LARGE: id = 209; break;
    case velmora::update::kRefusedByService: id = 210; break;
    case VEL2REGISTER_FAIL_TLS: id = 211; break;
    case VEL2REGISTER_FAIL_ANSWER: id = 212; break;
    default: break;
  }
  std::string text = UiString(id);
  text.replace(text.find("%s"), 2, url);
  // The engine's own words after the sentence: what a support person asks
  // for (the refusal's code, the certificate check that failed).
  std::string why = detail;
  // The engine names its own function after the reason ("Connection
  // refused: connect failed in tcp_connect()"); the user needs the reason.
  if (kind == VEL2REGISTER_FAIL_UNREACHABLE) why = why.substr(0, why.find(':'));
  if (!why.empty() && !text.empty() && text.back() == '.') text.insert(text.size() - 1, " (" + why + ")");
  return text;
}

std::string GetUiText(int index) {
  if (index < 0 || index > 22) return {};
  // The second language's column waits for its translations; until then it
  // shows the English texts.
  (void)GetLanguageIndex();
  return kEnglish[index];
}

std::string FormatUiText(int index, const std::string& arg) {
  const std::string format = GetUiText(index);
  std::string out;
  // One "%s" only: the table's format is ours, the argument is not.
  const size_t at = format.find("%s");
  if (at == std::string::npos) return format;
  out = format.substr(0, at) + arg + format.substr(at + 2);
  return out;
}

}  // namespace velmora::update::ui
