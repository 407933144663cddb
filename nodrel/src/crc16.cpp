/*
 * Computes the 16-bit check one byte at a time from a 256-entry table built at compile time, so
 * each lookup stands in for eight shift-and-xor steps.
 */
#include "nodrel/nodrel.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> makeTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : (c << 1));
    t[i] = c;
  }
  return t;
}
constexpr auto kTable = makeTable();

}  // namespace

extern "C" uint16_t nodrel_crc16(const uint8_t* data, int length) {
  uint16_t crc = 0xFFFF;
  // A null pointer gives 0xFFFF, the same as a length of zero.
  if (!data) return crc;
  for (int i = 0; i < length; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}
