#pragma once
// The message box a module shows when an exchange with the instrument
// failed, and the box texts' defaults, for modules whose language section
// "main" holds them under the same keys.
#include <QWidget>

#include <cstddef>
#include <functional>
#include <string>

namespace modkit_ui {

// The default of one of the box texts (captions "msgbox_*", errors
// "err_*"), nullptr for any other key; a module's own table of defaults
// falls back on this one.
const char* LinkErrorDefaultText(const char* key);

// The module's text for `key` from its language section "main", at most
// `size` characters.
using ModuleText = std::function<std::string(const char* key, std::size_t size)>;

// The box for the failure `code` of an instrument exchange, over `owner`.
// A stop by the user is told as information, an unknown code with its
// number. `openProblem` (CDeviceLink::OpenProblem of the link whose port did not
// open) goes on its own line under "Cannot open COM Port." and under
// "Cannot communicate with the instrument.", which is what a port that did
// not open usually ends in.
void ShowLinkErrorBox(QWidget* owner, int code, const ModuleText& text, const std::string& openProblem = {});

}  // namespace modkit_ui
