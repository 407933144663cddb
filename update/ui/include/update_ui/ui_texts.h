#pragma once
// The program's texts: the string resources the windows show and the table
// of 23 texts per language behind GetUiText.
#include <string>

namespace velmora::update::ui {

// The text of string resource id (106 "Product Name" ...); empty for an id
// the program does not have.
std::string UiString(int id);
// Entry index of the text table in the language the settings choose; empty
// above 22.
std::string GetUiText(int index);
// printf-style "%s" of a table text with one argument.
std::string FormatUiText(int index, const std::string& arg);
// The line below the lists after a check that got no usable answer: what
// happened (a failure kind of the check) at the service url, with the
// detail in brackets.
std::string ServiceLineText(int kind, const std::string& detail, const std::string& url);

inline constexpr char kAboutVersionText[] = "Velmora Update V" VELMORA_VERSION_TEXT;
inline constexpr char kWindowTitle[] = "Velmora Update";

}  // namespace velmora::update::ui
