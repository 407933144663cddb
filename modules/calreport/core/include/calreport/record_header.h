#pragma once
// The 80-byte header in front of a record's data (instrument) or in a
// station event's .hdr file, in its 'G', 'J' and 'L' forms.
#include <array>
#include <cstdint>
#include <span>

namespace calreport {

struct RecordHeader {
  static constexpr size_t kSize = 80;
  std::array<uint8_t, kSize> bytes{};
  bool hostOrder = false;  // ToHostOrder has run

  // The first 80 bytes (zeros where fewer are given).
  static RecordHeader From(std::span<const uint8_t> data);

  char Letter() const { return static_cast<char>(bytes[2]); }
  // Marker 0xFD 0xFD and G (byte 25 = 0), J (byte 27 = 0) or L (byte 61 = 2).
  bool IsValid() const;
  // Byte 3 = 0 marks big-endian fields: they are swapped, once. Byte 3
  // itself stays, as the header sum covers it.
  void ToHostOrder();
  // The record date as six packed bytes (year - 2000 first); zeros for a
  // letter without one.
  std::array<uint8_t, 6> Date() const;
  // 'L' only: the header sum (bytes 4 and 5 left out) and the body sum match
  // the two words at 4 and 6 (host order). Other letters carry no sums.
  bool VerifySums(std::span<const uint8_t> body) const;
};

// A packed 32-bit date: year - 2000 in bits 31..26, month 25..22, day
// 21..17, hour 16..12, minute 11..6, second 5..0.
std::array<uint8_t, 6> UnpackRecordDate(uint32_t packed);

}  // namespace calreport
