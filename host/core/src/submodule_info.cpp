/*
 * Copies sub-module information to and from a fixed byte layout, field by field, so struct padding
 * and the machine's byte order do not reach the bytes.
 */
#include "hostcore/submodule_info.h"

#include <algorithm>
#include <cstring>

namespace hostcore {

void EncodeSubModuleInfo(const SubModuleInfo& s, uint8_t out[kSubModuleInfoSize]) {
  std::memset(out, 0, kSubModuleInfoSize);
  out[0] = s.flags0;
  out[1] = s.flags1;
  for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<uint8_t>(s.id >> (8 * i));
  std::memcpy(out + 6, s.serial, 20);
  out[26] = s.hasSerial;
  out[27] = s.kind;
  std::memcpy(out + 28, s.name, 27);
}

void DecodeSubModuleInfo(const uint8_t* b, size_t size, SubModuleInfo& s) {
  // Input shorter than the layout is filled up with zeros, so its missing fields decode as 0;
  // longer input is cut.
  uint8_t buf[kSubModuleInfoSize] = {};
  std::memcpy(buf, b, std::min(size, kSubModuleInfoSize));
  s.flags0 = buf[0];
  s.flags1 = buf[1];
  s.id = buf[2] | (buf[3] << 8) | (buf[4] << 16) | (static_cast<uint32_t>(buf[5]) << 24);
  std::memcpy(s.serial, buf + 6, 20);
  s.hasSerial = buf[26];
  s.kind = buf[27];
  std::memcpy(s.name, buf + 28, 27);
}

}  // namespace hostcore
