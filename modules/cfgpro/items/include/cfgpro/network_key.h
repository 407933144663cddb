#pragma once
// The security key of the Wi-Fi record as the pages show and take it. In
// mode 1 the key is 5 or 13 raw bytes, shown as lower-case hexadecimal; in
// the other modes it is a text.
#include <string>
#include <string_view>

#include "cfgpro/item_area.h"

namespace cfgpro {

// The key text (UTF-8). Mode 1 with no length yet stored takes 13 when any
// of key bytes 5..12 is set, else 5, and keeps that length in the record.
// Never reads past the 64 key bytes. The result is a secret: show it, never
// log it.
std::string FormatKeyText(NetworkConfig& n);
// Stores a typed key. Mode 1: 10 or 26 hexadecimal digits, else false with
// nothing changed; a pair that is not hexadecimal gives false with the
// pairs before it kept. Other modes: the text in the ANSI code page, at most
// 64 bytes; false when the mode is not 0 and the text is shorter than 8.
bool SetKeyFromText(NetworkConfig& n, std::string_view text);

}  // namespace cfgpro
