/*
 * Reads the lamp type and the revision text from a copy of a gas library's header block. Both look
 * at the override word first and fall back on the revision word when it is 0 or 0xFFFF.
 */
#include "modkit/gas_library_header.h"

#include <algorithm>
#include <cstdio>

namespace modkit {

// A longer block is cut to kSize; a shorter one fills only the front of the header.
GasLibraryHeader GasLibraryHeader::From(std::span<const uint8_t> block) {
  GasLibraryHeader h;
  std::copy_n(block.begin(), std::min(block.size(), kSize), h.bytes.begin());
  return h;
}

uint16_t GasLibraryHeader::RevisionWord() const {
  // The low byte comes first: 0x34, 0x12 reads as 0x1234.
  return static_cast<uint16_t>(bytes[kRevisionWord] | (bytes[kRevisionWord + 1] << 8));
}

uint16_t GasLibraryHeader::OverrideWord() const {
  return static_cast<uint16_t>(bytes[kOverrideWord] | (bytes[kOverrideWord + 1] << 8));
}

bool GasLibraryHeader::HasOverride() const {
  const uint16_t w = OverrideWord();
  return w != 0 && w != 0xFFFF;
}

uint16_t GasLibraryHeader::GetLampType() const {
  if (!HasOverride()) return RevisionWord();
  switch (bytes[kTypeByte]) {
    case 3: return 5;
    case 4: return 1;
    case 6: return 3;
    default: return 4;
  }
}

std::string GasLibraryHeader::FormatRevision() const {
  char buf[32];
  if (HasOverride())
    std::snprintf(buf, sizeof buf, "Rev.%02X%02X", bytes[kTypeByte], bytes[kMinorByte]);
  else
    std::snprintf(buf, sizeof buf, "Rev.%u", unsigned(RevisionWord()));
  return buf;
}

}  // namespace modkit
