#pragma once
// Text helpers at linkhelp's edges: records hold UTF-16, the file system and
// the dump log take bytes.
#include <string>
#include <string_view>

#include "platform/text.h"

namespace linkhelp {

inline std::string toUtf8(std::u16string_view text) { return velmora::utf16ToUtf8(text); }
inline std::u16string fromUtf8(std::string_view text) { return velmora::utf8ToUtf16(text); }
// Compares ASCII letters without regard to case, as instance texts and
// client addresses are compared.
bool equalsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace linkhelp
