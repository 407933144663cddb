/*
 * Computes a CRC-16 bit by bit, low bit first, starting from 0xFFFF, which is also the result for
 * no data.
 */
#include "update_engine/crc16.h"

namespace velmora::update {

uint16_t Crc16(const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
  }
  return crc;
}

}  // namespace velmora::update
