/*
 * Decodes the raw header bytes, whose layout depends on the model letter: the F, H and L
 * instruments keep their fields at other offsets than the rest, and H and L pack several modes
 * into one byte and each time into one word. The getters read multi-byte numbers low byte first,
 * so a header that arrived in the other order must go through ConvertHeaderByteOrder before they
 * are used. That function changes the bytes in place and keeps no mark of having run.
 */
#include "logbook/event_header.h"

#include <algorithm>
#include <cstring>

namespace logbook {

// From the top bit down: 6 bits of year, 4 of month, 5 of day, 5 of hour, 6 of minute and 6 of
// second. 0x60CA61C8 unpacks to {24, 3, 5, 6, 7, 8}.
EventTime UnpackDateTime32(uint32_t p) {
  return {static_cast<uint8_t>(p >> 26 & 0x3F), static_cast<uint8_t>(p >> 22 & 0x0F),
          static_cast<uint8_t>(p >> 17 & 0x1F), static_cast<uint8_t>(p >> 12 & 0x1F),
          static_cast<uint8_t>(p >> 6 & 0x3F),  static_cast<uint8_t>(p & 0x3F)};
}

// The inverse of UnpackDateTime32 for fields that fit their bits; a larger one loses its high
// bits, so year 64 packs as 0, but never spills into its neighbour.
uint32_t PackDateTime32(const EventTime& t) {
  return static_cast<uint32_t>(t[0] & 0x3F) << 26 | static_cast<uint32_t>(t[1] & 0x0F) << 22 |
         static_cast<uint32_t>(t[2] & 0x1F) << 17 | static_cast<uint32_t>(t[3] & 0x1F) << 12 |
         static_cast<uint32_t>(t[4] & 0x3F) << 6 | static_cast<uint32_t>(t[5] & 0x3F);
}

uint16_t EventHeader::u16(size_t off) const { return static_cast<uint16_t>(bytes[off] | bytes[off + 1] << 8); }

uint32_t EventHeader::u32(size_t off) const {
  return bytes[off] | bytes[off + 1] << 8 | bytes[off + 2] << 16 | static_cast<uint32_t>(bytes[off + 3]) << 24;
}

uint32_t EventHeader::u32be(size_t off) const {
  return static_cast<uint32_t>(bytes[off]) << 24 | bytes[off + 1] << 16 | bytes[off + 2] << 8 | bytes[off + 3];
}

void EventHeader::setU16(size_t off, uint16_t v) {
  bytes[off] = static_cast<uint8_t>(v);
  bytes[off + 1] = static_cast<uint8_t>(v >> 8);
}

void EventHeader::setU32(size_t off, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) bytes[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool EventHeader::HasMeasureColumns() const {
  switch (ModelLetter()) {
    case 'E': case 'F': case 'H': case 'K': case 'L': return true;
    default: return false;
  }
}

uint32_t EventHeader::GetRecordCount() const { return IsFHLFamily() ? u32(68) : u32(59); }

uint16_t EventHeader::GetSamplePeriod() const { return IsFHLFamily() ? u16(30) : u16(36); }

uint8_t EventHeader::GetRunningMode() const {
  if (ModelLetter() == 'F') return bytes[27];
  // Byte 27 of H and L holds three fields: running mode in bits 0..2, datalog mode in bits 3..6
  // and the diagnostic flag in bit 7.
  if (IsHLFamily()) return bytes[27] & 0x07;
  return bytes[69];
}

uint8_t EventHeader::GetDatalogMode() const {
  if (ModelLetter() == 'F') return bytes[25];
  if (IsHLFamily()) return bytes[27] >> 3 & 0x0F;
  return bytes[70];
}

bool EventHeader::IsDiagnosticMode() const {
  if (ModelLetter() == 'F') return bytes[26] == 1;
  if (IsHLFamily()) return (bytes[27] & 0x80) != 0;
  return (bytes[23] & 0x02) != 0;
}

bool EventHeader::IsSiteIdMode() const {
  if (ModelLetter() == 'F') return bytes[25] == 4;
  // Mask 0x78 picks the datalog mode bits in place; 0x20 there is mode 4, the same number 'F'
  // keeps in a byte of its own.
  if (IsHLFamily()) return (bytes[27] & 0x78) == 0x20;
  if (IsEKFamily()) return bytes[70] == 2;
  return false;
}

uint32_t EventHeader::GetInstrumentId() const {
  if (ModelLetter() == 'F' && bytes[3] == 0) {
    // These instruments send the id big-endian, and a lone model byte is
    // returned as it stands, not moved to bits 16..23.
    uint32_t v = u32be(8);
    uint32_t hi = v >> 24, lo = v >> 16 & 0xFF;
    if (lo == 0 && hi != 0) return hi;
    if (hi == 0 && lo != 0) return lo;
    return v & 0xFFFF7F0F;
  }
  if (IsFHLFamily()) {
    // Read low byte first, bytes 10 and 11 are the upper half of the id. When just one of them is
    // set it goes to bits 16..23, whichever place it came from.
    if (bytes[10] == 0 && bytes[11] != 0) return static_cast<uint32_t>(bytes[11]) << 16;
    if (bytes[11] == 0 && bytes[10] != 0) return static_cast<uint32_t>(bytes[10]) << 16;
    // The mask clears bit 15 and bits 4..7 of the lower half and leaves the upper half whole.
    return u32(8) & 0xFFFF7F0F;
  }
  // A 3 in byte 12 means the id goes on in bytes 77..79, the last two high byte first: 0x12, 0x85,
  // 0xF3 give 0x03120503.
  if (bytes[12] == 3) return (0x300u | bytes[77]) << 16 | ((bytes[78] << 8 | bytes[79]) & 0x7F0F);
  return static_cast<uint32_t>(bytes[12]) << 16;
}

// Follows the cases of GetInstrumentId, but a lone model byte comes back unshifted: 5 in byte 12
// is model code 5 and id 0x50000.
uint32_t EventHeader::GetModelCode() const {
  if (ModelLetter() == 'F' && bytes[3] == 0) return GetInstrumentId();
  if (IsFHLFamily()) {
    if (bytes[10] == 0 && bytes[11] != 0) return bytes[11];
    if (bytes[11] == 0 && bytes[10] != 0) return bytes[10];
    return u32(8) & 0xFFFF7F0F;
  }
  if (bytes[12] == 3) return GetInstrumentId();
  return bytes[12];
}

EventTime EventHeader::GetStartTime() const {
  EventTime t{};
  switch (ModelLetter()) {
    case 'F': std::copy_n(bytes.begin() + 50, 6, t.begin()); return t;
    case 'H': return UnpackDateTime32(u32(54));
    case 'L': return UnpackDateTime32(u32(52));
    default: std::copy_n(bytes.begin() + 24, 6, t.begin()); return t;
  }
}

EventTime EventHeader::GetEndTime() const {
  EventTime t{};
  switch (ModelLetter()) {
    case 'F': std::copy_n(bytes.begin() + 56, 6, t.begin()); return t;
    case 'H': return UnpackDateTime32(u32(58));
    case 'L': return UnpackDateTime32(u32(56));
    default: std::copy_n(bytes.begin() + 30, 6, t.begin()); return t;
  }
}

EventTimeKey EventHeader::GetTimeKey() const {
  EventTimeKey key{};
  EventTime start = GetStartTime(), end = GetEndTime();
  std::copy(start.begin(), start.end(), key.begin());
  std::copy(end.begin(), end.end(), key.begin() + 6);
  return key;
}

namespace {
std::string TextField(const EventHeader& h, size_t off, size_t n) {
  const char* p = reinterpret_cast<const char*>(h.bytes.data() + off);
  return std::string(p, strnlen(p, n));
}
}  // namespace

std::string EventHeader::GetSiteIdText() const { return IsFHLFamily() ? TextField(*this, 34, 8) : TextField(*this, 38, 9); }

std::string EventHeader::GetUserIdText() const { return IsFHLFamily() ? TextField(*this, 42, 8) : TextField(*this, 47, 9); }

void ConvertHeaderByteOrder(EventHeader& h) {
  auto swap = [&h](size_t off, size_t width) { std::reverse(h.bytes.begin() + off, h.bytes.begin() + off + width); };
  const char letter = h.ModelLetter();
  // Reversing twice restores the old order, so this must run once per header. Single-byte fields,
  // such as the six-byte times, need no swap.
  if (letter <= 'E' || letter == 'K') {
    swap(17, 4);
    swap(21, 2);
    swap(36, 2);
    swap(56, 2);
    swap(59, 4);
    return;
  }
  // For F, H and L a nonzero byte 3 leaves the header as it is. No swap touches byte 3, so
  // GetInstrumentId can still test it afterwards. The id of 'F' is not swapped here because that
  // method reads it high byte first.
  if (h.bytes[3] != 0 || (letter != 'F' && letter != 'H' && letter != 'L')) return;
  swap(64, 4);
  swap(32, 2);
  swap(30, 2);
  swap(68, 4);
  if (letter == 'H') {
    swap(54, 4);
    swap(58, 4);
    swap(8, 4);
  } else if (letter == 'L') {
    swap(52, 4);
    swap(56, 4);
    swap(8, 4);
  }
}

}  // namespace logbook
