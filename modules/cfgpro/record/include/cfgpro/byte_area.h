#pragma once
// Fixed byte records kept as the instrument and older project files lay
// them out: little-endian fields at fixed offsets, read and written through
// named fields. A field that does not lie inside the area reads as zero and
// is never written, so a wrong offset cannot reach past the record.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "corehelp/input_module_data.h"  // SystemTime

namespace cfgpro {

struct Field {
  uint32_t offset;
  uint32_t width;
};

// Double to an unsigned 32-bit count the way the records need it: NaN and
// negative values give 0, values past the range give the largest value.
uint32_t SaturateToU32(double v);
int32_t SaturateToI32(double v);

template <size_t N>
class ByteArea {
public:
  static constexpr size_t kSize = N;

  ByteArea() { bytes_.fill(0); }

  std::span<uint8_t> bytes() { return bytes_; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  void clear() { bytes_.fill(0); }

  static constexpr bool Inside(uint32_t offset, uint32_t width) {
    return offset <= N && width <= N - offset;
  }

  // Fields of width 1, 2 or 4 as unsigned numbers, little-endian.
  uint32_t Get(Field f) const {
    if (!Inside(f.offset, f.width) || f.width == 0) return 0;
    uint32_t w = std::min<uint32_t>(f.width, 4);
    uint32_t v = 0;
    for (uint32_t i = 0; i < w; ++i) v |= static_cast<uint32_t>(bytes_[f.offset + i]) << (8 * i);
    return v;
  }
  void Set(Field f, uint32_t v) {
    if (!Inside(f.offset, f.width) || f.width == 0) return;
    uint32_t w = std::min<uint32_t>(f.width, 4);
    for (uint32_t i = 0; i < w; ++i) bytes_[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  int32_t GetSigned(Field f) const {
    uint32_t v = Get(f);
    if (f.width == 1) return static_cast<int8_t>(v);
    if (f.width == 2) return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
  }
  float GetFloat(Field f) const {
    uint32_t raw = Get({f.offset, 4});
    float v;
    std::memcpy(&v, &raw, 4);
    return v;
  }
  void SetFloat(Field f, float v) {
    uint32_t raw;
    std::memcpy(&raw, &v, 4);
    Set({f.offset, 4}, raw);
  }

  // Narrow (8-bit) text: the bytes up to the first zero inside the field.
  std::string GetNarrow(Field f) const {
    if (!Inside(f.offset, f.width)) return {};
    const char* p = reinterpret_cast<const char*>(bytes_.data() + f.offset);
    return std::string(p, strnlen(p, f.width));
  }
  // Cut to width-1 bytes and zero-filled, so the field is always terminated.
  void SetNarrow(Field f, std::string_view text) {
    if (!Inside(f.offset, f.width) || f.width == 0) return;
    size_t n = std::min<size_t>(text.size(), f.width - 1);
    std::memset(bytes_.data() + f.offset, 0, f.width);
    if (n) std::memcpy(bytes_.data() + f.offset, text.data(), n);
  }
  // Raw bytes copied as they are, at most the field width; the rest zero.
  void SetRaw(Field f, std::span<const uint8_t> src) {
    if (!Inside(f.offset, f.width)) return;
    size_t n = std::min<size_t>(src.size(), f.width);
    std::memset(bytes_.data() + f.offset, 0, f.width);
    if (n) std::memcpy(bytes_.data() + f.offset, src.data(), n);
  }
  std::span<const uint8_t> Raw(Field f) const {
    if (!Inside(f.offset, f.width)) return {};
    return std::span<const uint8_t>(bytes_.data() + f.offset, f.width);
  }
  std::span<uint8_t> Raw(Field f) {
    if (!Inside(f.offset, f.width)) return {};
    return std::span<uint8_t>(bytes_.data() + f.offset, f.width);
  }

  // Wide (UTF-16LE) text of width/2 units, given and taken as UTF-8.
  std::u16string GetWide16(Field f) const {
    std::u16string out;
    if (!Inside(f.offset, f.width)) return out;
    for (uint32_t i = 0; 2 * i + 1 < f.width; ++i) {
      char16_t c = static_cast<char16_t>(bytes_[f.offset + 2 * i] | (bytes_[f.offset + 2 * i + 1] << 8));
      if (!c) break;
      out.push_back(c);
    }
    return out;
  }
  void SetWide16(Field f, std::u16string_view text) {
    if (!Inside(f.offset, f.width) || f.width < 2) return;
    size_t units = f.width / 2;
    size_t n = std::min(text.size(), units - 1);
    // A surrogate pair is never split by the cut.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::memset(bytes_.data() + f.offset, 0, f.width);
    for (size_t i = 0; i < n; ++i) {
      bytes_[f.offset + 2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      bytes_[f.offset + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
  }
  std::string GetWide(Field f) const;
  void SetWide(Field f, std::string_view utf8);

  // Eight u16: year, month, day of week, day, hour, minute, second, ms.
  SystemTime GetTime(uint32_t offset) const {
    SystemTime t;
    uint16_t* parts[] = {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond,
                         &t.wMilliseconds};
    for (uint32_t i = 0; i < 8; ++i) *parts[i] = static_cast<uint16_t>(Get({offset + 2 * i, 2}));
    return t;
  }
  void SetTime(uint32_t offset, const SystemTime& t) {
    const uint16_t parts[] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                              t.wMilliseconds};
    for (uint32_t i = 0; i < 8; ++i) Set({offset + 2 * i, 2}, parts[i]);
  }

  void CopyFrom(std::span<const uint8_t> src, uint32_t offset) {
    if (!Inside(offset, static_cast<uint32_t>(std::min<size_t>(src.size(), N)))) return;
    if (src.size() > N - offset) return;
    if (!src.empty()) std::memcpy(bytes_.data() + offset, src.data(), src.size());
  }

  bool operator==(const ByteArea& o) const { return bytes_ == o.bytes_; }

private:
  std::array<uint8_t, N> bytes_;
};

std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

template <size_t N>
std::string ByteArea<N>::GetWide(Field f) const {
  return WideToUtf8(GetWide16(f));
}
template <size_t N>
void ByteArea<N>::SetWide(Field f, std::string_view utf8) {
  SetWide16(f, Utf8ToWide(utf8));
}

}  // namespace cfgpro
