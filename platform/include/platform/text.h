#pragma once
// Text conversion between UTF-8 (our everyday text), UTF-16 (what records and
// files of the suite hold as wide text) and the "ANSI" code page, which is a
// process setting here rather than a property of the machine.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Malformed input never fails a conversion: each ill-formed UTF-8 sequence
// (overlong forms, surrogates, values above U+10FFFF, cut sequences) and each
// unpaired surrogate becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);
// Number of UTF-16 code units the UTF-8 text converts to.
size_t utf16Length(std::string_view utf8);

// The ANSI code page, as an iconv name. Default "WINDOWS-1252". Setting a name
// iconv does not know fails and keeps the old one. Safe to call from any thread.
bool setAnsiCodePage(std::string_view iconvName);
std::string ansiCodePage();

// UTF-8 <-> ANSI bytes. Characters the code page cannot hold become '?';
// bytes the code page does not define become U+FFFD.
std::string toAnsi(std::string_view utf8);
std::string fromAnsi(std::string_view ansi);
// The same between UTF-16 and ANSI.
std::string utf16ToAnsi(std::u16string_view utf16);
std::u16string ansiToUtf16(std::string_view ansi);

// The fixed-buffer rule of the suite's text functions: a buffer of `size`
// units receives at most size-1 units and a terminator. These give the text
// that fits, never splitting a UTF-8 sequence or a surrogate pair.
// cutToUtf16Units counts the UTF-16 units the UTF-8 text would take.
std::string cutToUtf16Units(std::string_view utf8, size_t bufferUnits);
std::string cutToBytes(std::string_view utf8, size_t bufferBytes);
std::u16string cutToUnits(std::u16string_view utf16, size_t bufferUnits);
// Copies into a caller's buffer the way the suite's text functions do: at most
// size-1 units and a terminator. Returns the units copied (without the
// terminator); nothing is written when size is 0. The char form cuts at a byte
// (ANSI text has no sequences to keep whole); the char16_t form keeps a
// surrogate pair whole.
size_t copyToBuffer(std::string_view text, char* buffer, size_t size);
size_t copyToBuffer(std::u16string_view text, char16_t* buffer, size_t size);

// Names in the suite's files (sections, keys, streams) compare without regard
// to the case of ASCII letters; other bytes compare as they are.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace velmora
