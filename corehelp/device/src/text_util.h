#pragma once
// Small helpers for the bounded UTF-16 text outputs of the exported helpers.
#include <cstdint>
#include <string>
#include <string_view>

namespace corehelp {

inline std::u16string widen(std::string_view s) {
  // Single bytes widen as Latin-1; the texts here are ASCII or already checked.
  std::u16string out;
  for (unsigned char ch : s) out.push_back(ch);
  return out;
}

// Writes text into out[size] cut to size-1 units and zero-ended.
inline void putText(char16_t* out, int size, std::u16string_view text) {
  if (!out || size <= 0) return;
  size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
  for (size_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
}

inline std::u16string fieldText(const char16_t* field, size_t units) {
  std::u16string s;
  for (size_t i = 0; i < units && field[i]; ++i) s.push_back(field[i]);
  return s;
}

inline uint32_t normalisedInstrumentId(uint32_t id) {
  uint32_t b2 = (id >> 16) & 0xFF, b3 = id >> 24;
  if (b2 && !b3) return b2;
  if (b3 && !b2) return b3;
  return id & ~uint32_t(0x80F0);
}

}  // namespace corehelp
