#pragma once
// Text conversions of the web-service families. Their texts travel as BSTRs
// that pass through the ANSI code page (a process setting, Windows-1252 by
// default) on the way to and from UTF-8, so a character the code page lacks
// arrives as '?'.
#include <string>
#include <string_view>

#include "corehelp/web_bstr.h"

// Visible so that the tests can check them directly.
#pragma GCC visibility push(default)
namespace velmora::web {

// BSTR -> ANSI -> UTF-8; a null BSTR gives an empty text.
std::string bstrToUtf8(const char16_t* text);
// UTF-8 -> UTF-16 -> ANSI -> new BSTR; an empty text gives a null BSTR.
BSTR utf8ToBstr(std::string_view utf8);
// ANSI bytes -> new BSTR; an empty text gives a null BSTR.
BSTR ansiToBstr(std::string_view ansi);

}  // namespace velmora::web
#pragma GCC visibility pop
