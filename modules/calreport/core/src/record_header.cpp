/*
 * Wraps the fixed-size header of a record: From copies the raw bytes in, ToHostOrder brings its
 * numbers into little-endian order once, and Date and VerifySums then decode them. VerifySums on
 * an 'L' header depends on that conversion, because it compares two stored 16-bit sums.
 */
#include "calreport/record_header.h"

#include <algorithm>
#include <utility>

#include "calreport/records.h"

namespace calreport {

RecordHeader RecordHeader::From(std::span<const uint8_t> data) {
  RecordHeader h;
  std::copy_n(data.begin(), std::min(data.size(), kSize), h.bytes.begin());
  return h;
}

bool RecordHeader::IsValid() const {
  if (bytes[0] != 0xFD || bytes[1] != 0xFD) return false;
  switch (Letter()) {
    case 'G': return bytes[25] == 0;
    case 'J': return bytes[27] == 0;
    case 'L': return bytes[61] == 2;
    default: return false;
  }
}

// The hostOrder flag makes a second call harmless, since swapping again would undo the first. Byte
// 3 being nonzero means the numbers need no swap.
void RecordHeader::ToHostOrder() {
  if (hostOrder) return;
  hostOrder = true;
  if (bytes[3] != 0) return;
  auto swap16 = [&](size_t off) { std::swap(bytes[off], bytes[off + 1]); };
  auto swap32 = [&](size_t off) {
    std::swap(bytes[off], bytes[off + 3]);
    std::swap(bytes[off + 1], bytes[off + 2]);
  };
  const char letter = Letter();
  if (letter == 'G' || letter == 'J' || letter == 'L') {
    swap32(8);
    swap16(32);
    swap32(64);
  }
  if (letter == 'J') swap32(54);
  if (letter == 'L') {
    swap16(4);
    swap16(6);
  }
}

// Bit widths from the top are 6, 4, 5, 5, 6 and 6. For example 0x60DEA785 gives {24, 3, 15, 10,
// 30, 5}: year 2024, March 15, 10:30:05.
std::array<uint8_t, 6> UnpackRecordDate(uint32_t p) {
  return {static_cast<uint8_t>(p >> 26), static_cast<uint8_t>(p >> 22 & 0x0F), static_cast<uint8_t>(p >> 17 & 0x1F),
          static_cast<uint8_t>(p >> 12 & 0x1F), static_cast<uint8_t>(p >> 6 & 0x3F), static_cast<uint8_t>(p & 0x3F)};
}

std::array<uint8_t, 6> RecordHeader::Date() const {
  switch (Letter()) {
    case 'G': {
      std::array<uint8_t, 6> d;
      std::copy_n(bytes.begin() + 50, 6, d.begin());
      return d;
    }
    case 'J': return UnpackRecordDate(U32(bytes, 54));
    case 'L': return UnpackRecordDate(U32(bytes, 52));
    default: return {};
  }
}

// Both sums wrap at 16 bits. Bytes 4 and 5 hold the header sum and are left out of it, while the
// data sum in bytes 6 and 7 is counted.
bool RecordHeader::VerifySums(std::span<const uint8_t> body) const {
  if (Letter() != 'L') return true;
  uint16_t head = 0, data = 0;
  for (size_t i = 0; i < kSize; ++i)
    if (i != 4 && i != 5) head = static_cast<uint16_t>(head + bytes[i]);
  for (uint8_t b : body) data = static_cast<uint16_t>(data + b);
  return head == U16(bytes, 4) && data == U16(bytes, 6);
}

}  // namespace calreport
