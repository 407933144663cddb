#pragma once
// The ".idx" file beside a download in progress: a CRC-guarded header with
// the server's modification text and the total size, then one 32-byte
// record per section whose bytes-done value is kept twice (copies A and B),
// written in turn so that a torn write can spoil at most one of them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora::update {

struct SectionProgress {
  uint64_t start = 0;
  uint64_t length = 0;
  uint64_t done = 0;
  // 1: the next progress write goes to copy A; 2: to copy B.
  uint32_t selector = 1;
};

struct SectionIndex {
  std::string modification;
  uint64_t total = 0;
  std::vector<SectionProgress> sections;
};

inline constexpr size_t kIndexHeaderSize = 24;
inline constexpr size_t kIndexRecordSize = 32;
inline constexpr uint32_t kMaxNameArea = 1024;
// A sane cap on the records taken from a file before anything is allocated.
inline constexpr uint32_t kMaxSections = 65536;

// Length of the zero-padded name area for a text of m bytes.
uint32_t NameAreaLength(size_t m);
// Offset of section record i in an index with name area L.
inline uint64_t RecordOffset(uint32_t nameArea, uint32_t i) {
  return kIndexHeaderSize + uint64_t(nameArea) + uint64_t(kIndexRecordSize) * i;
}

// The whole file for a fresh layout: both copies hold each section's done.
// Empty when the modification text is empty or too long.
std::vector<uint8_t> EncodeSectionIndex(const SectionIndex& index);

// Reads a whole index file back. nullopt for a damaged one: header CRCs,
// size other than 24 + L + 32n, L above 1024, a record whose copies are both
// bad, lengths not adding up to the total, done beyond a length.
std::optional<SectionIndex> DecodeSectionIndex(std::span<const uint8_t> bytes);

// The 12 bytes of one progress copy: CRC-16 as u32, then the u64 value.
void EncodeProgressCopy(uint64_t done, uint8_t out[12]);

}  // namespace velmora::update
