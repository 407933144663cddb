#pragma once
// The 64-byte header a photo-ionisation instrument gives its gas library.
// The configuration module keeps it at the front of its 1024-byte header
// block, the gas library module stores it whole; both read the lamp code and
// the revision text from it here.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace modkit {

struct GasLibraryHeader {
  static constexpr size_t kSize = 64;
  static constexpr size_t kRevisionWord = 32;  // u16, also the library version
  static constexpr size_t kOverrideWord = 44;  // u16; 0 and 0xFFFF: not set
  static constexpr size_t kMinorByte = 46;
  static constexpr size_t kTypeByte = 47;

  std::array<uint8_t, kSize> bytes{};

  // The first 64 bytes of a longer block; missing bytes read as zero.
  static GasLibraryHeader From(std::span<const uint8_t> block);

  uint16_t RevisionWord() const;
  uint16_t OverrideWord() const;
  bool HasOverride() const;
  // The revision word without an override; else by the type byte: 3 -> 5,
  // 4 -> 1, 6 -> 3, anything else -> 4.
  uint16_t GetLampType() const;
  // "Rev.%02X%02X" of type and minor byte with an override, else "Rev.%d" of
  // the revision word.
  std::string FormatRevision() const;

  bool operator==(const GasLibraryHeader&) const = default;
};

}  // namespace modkit
