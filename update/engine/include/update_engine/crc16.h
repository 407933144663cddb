#pragma once
#include <cstddef>
#include <cstdint>

namespace velmora::update {

// CRC-16/MODBUS: reflected polynomial 0xA001, initial 0xFFFF, no final XOR.
uint16_t Crc16(const void* data, size_t length);

}  // namespace velmora::update
