#pragma once
// The host's text conversions between the ANSI code page, UTF-8 and UTF-16
// in the suite's C form: functions that allocate hand a new zero-terminated
// buffer back through an out-pointer, freed with SafeDeleteArray; buffer
// functions write at most size - 1 units and a terminator. Every conversion
// stops at the source's terminator. The conversions themselves are the
// platform's (platform/text.h); the ANSI code page is its process setting.
#include <cstddef>
#include <cstdint>

namespace hostcore {

// Frees the buffer when set and sets the pointer to null.
template <typename T>
void SafeDeleteArray(T** buffer) {
  if (buffer && *buffer) {
    delete[] *buffer;
    *buffer = nullptr;
  }
}

int AnsiToWideBuffer(const char* ansi, char16_t* buffer, int size);
int AnsiToWide(const char* ansi, char16_t** out);
int WideToAnsiBuffer(const char16_t* wide, char* buffer, int size);
int WideToAnsi(const char16_t* wide, char** out);
int Utf8ToWide(const char* utf8, char16_t** out);
int Utf8ToAnsi(const char* utf8, char** out);
// The first n bytes of the text (all of it when n <= 0) made ANSI; an
// earlier buffer in *out is released first; *out stays null when nothing
// could be made.
void Utf8PrefixToAnsi(const char* utf8, char** out, int n);
// An earlier buffer in *out is released first.
void WideToUtf8(const char16_t* wide, char** out);
// A copy of the text; an empty text for null.
int DupWideString(const char16_t* wide, char16_t** out);
// Two characters per byte: '0'-'9' count 0-9, letters of either case 10-35,
// each byte (first * 16 + second) mod 256. 0 (out length 0, *out null) for an
// odd length or any other character.
int HexToBytes(const char* text, uint8_t** out, int* outLength);
// The hexadecimal number at the start of the text, its low 16 bits; 0 when
// there is none.
uint16_t HexStrToWord(const char* text);

}  // namespace hostcore
