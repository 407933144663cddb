/*
 * Turns the state of the sections into the bytes of the index file and back. Numbers are
 * little-endian: a header with count, total and name area length, then the padded modification
 * text, then one record per section. A record keeps its done count twice, each copy with its own
 * checksum, so one torn write leaves the other readable. Decoding gives nothing at all when a
 * checksum, size or sum does not fit.
 */
#include "update_engine/section_index.h"

#include <cstring>

#include "update_engine/crc16.h"

namespace velmora::update {
namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

}  // namespace

// Goes to the next multiple of 4 above m, so at least one zero byte ends the text: 5 gives 8, and
// 8 gives 12.
uint32_t NameAreaLength(size_t m) { return uint32_t(m - (m % 4) + 4); }

void EncodeProgressCopy(uint64_t done, uint8_t out[12]) {
  put64(out + 4, done);
  put32(out, Crc16(out + 4, 8));
}

std::vector<uint8_t> EncodeSectionIndex(const SectionIndex& index) {
  const size_t m = index.modification.size();
  // A text this long would pad past the limit the decoder accepts. The empty result is the failure
  // signal.
  if (m == 0 || m >= kMaxNameArea) return {};
  const uint32_t L = NameAreaLength(m);
  const uint32_t n = uint32_t(index.sections.size());
  std::vector<uint8_t> out(RecordOffset(L, n), 0);
  put32(&out[4], n);
  put64(&out[8], index.total);
  put32(&out[20], L);
  // The length has its own checksum because the decoder needs it before it knows how far the
  // header checksum reaches.
  put32(&out[16], Crc16(&out[20], 4));
  std::memcpy(&out[24], index.modification.data(), m);
  // Comes after the other header fields, since it covers them and the name area. The records lie
  // outside, so progress updates leave it valid.
  put32(&out[0], Crc16(&out[4], 20 + L));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* r = &out[RecordOffset(L, i)];
    put64(r, index.sections[i].length);
    EncodeProgressCopy(index.sections[i].done, r + 8);
    EncodeProgressCopy(index.sections[i].done, r + 20);
  }
  return out;
}

std::optional<SectionIndex> DecodeSectionIndex(std::span<const uint8_t> b) {
  if (b.size() < kIndexHeaderSize) return std::nullopt;
  if (get32(&b[16]) != Crc16(&b[20], 4)) return std::nullopt;
  const uint32_t n = get32(&b[4]);
  const uint32_t L = get32(&b[20]);
  if (L > kMaxNameArea || n == 0 || n > kMaxSections) return std::nullopt;
  // 64-bit arithmetic: n and L come from the file.
  if (b.size() != RecordOffset(L, n)) return std::nullopt;
  if (get32(&b[0]) != Crc16(&b[4], 20 + size_t(L))) return std::nullopt;
  SectionIndex index;
  index.total = get64(&b[8]);
  const char* name = reinterpret_cast<const char*>(&b[24]);
  index.modification.assign(name, strnlen(name, L));
  index.sections.resize(n);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* r = &b[RecordOffset(L, i)];
    SectionProgress& s = index.sections[i];
    s.length = get64(r);
    const bool aOk = get32(r + 8) == Crc16(r + 12, 8);
    const bool bOk = get32(r + 20) == Crc16(r + 24, 8);
    const uint64_t a = get64(r + 12), c = get64(r + 24);
    // The larger valid copy wins. With 300 and 200 both valid, 300 is taken and the next write
    // replaces 200, so the newest count survives a torn write.
    if (aOk && (!bOk || a >= c)) {
      s.done = a;
      s.selector = 2;  // the next write goes to the copy not taken
    } else if (bOk) {
      s.done = c;
      s.selector = 1;
    } else {
      return std::nullopt;
    }
    // Write subtracts done from length and would wrap if this did not hold.
    if (s.done > s.length) return std::nullopt;
    s.start = sum;
    // A sum that wrapped round could otherwise match the total by chance.
    if (sum + s.length < sum) return std::nullopt;
    sum += s.length;
  }
  if (sum != index.total) return std::nullopt;
  return index;
}

}  // namespace velmora::update
