/*
 * Turns a docking station's topology into one flat byte image and back, and converts firmware
 * numbers between packed, byte and text forms. The image holds the system part, then controllers,
 * cradles and instruments, each as a header, four zero bytes and its records, and last a fixed run
 * of sub-module blocks. SerializeTopology and ParseTopology walk that order in step, so a change
 * to one needs the same change in the other.
 */
#include "hostcore/station_topology.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_io.h"

namespace hostcore {

uint32_t StationPart::headerU32(size_t offset) const {
  return header[offset] | (header[offset + 1] << 8) | (header[offset + 2] << 16) |
         (static_cast<uint32_t>(header[offset + 3]) << 24);
}
void StationPart::setHeaderU32(size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) header[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {
// A missing or empty system part reads as 0, so callers cannot tell it from a stored zero.
uint32_t SlotValue(const StationTopology& t, size_t offset) {
  if (!t.system || t.system->count() == 0) return 0;
  const uint8_t* r = t.system->record(0);
  return r[offset] | (r[offset + 1] << 8) | (r[offset + 2] << 16) | (static_cast<uint32_t>(r[offset + 3]) << 24);
}
}  // namespace

uint32_t StationTopology::controllerIndex() const { return SlotValue(*this, 0); }
// The controller's word comes first, then 8 bytes per slot, cradle before instrument. Slot 3 has
// its cradle at 4 + 16 = 20 and its instrument at 24.
uint32_t StationTopology::cradleIndex(int slot) const {
  return slot >= 1 && slot <= 10 ? SlotValue(*this, 4 + 8 * (slot - 1)) : 0;
}
uint32_t StationTopology::instrumentIndex(int slot) const {
  return slot >= 1 && slot <= 10 ? SlotValue(*this, 8 + 8 * (slot - 1)) : 0;
}

std::array<uint8_t, kStationHeaderSize> FreshStationHeader() {
  std::array<uint8_t, kStationHeaderSize> h{};
  h[4] = 1;
  return h;
}
SubModuleBlock FreshSubModuleBlock() {
  SubModuleBlock b{};
  b[4] = 1;
  return b;
}

// Both text fields must be printable ASCII and not empty. Bytes behind the first zero are not
// looked at.
bool IsValidStationRecord(const uint8_t* r) {
  auto ok = [](const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0) {
      if (p[len] < 0x20 || p[len] > 0x7E) return false;
      ++len;
    }
    return len > 0 && len < n + 1;
  };
  // Within 16 (or 32) bytes, at least one character before a zero byte.
  return ok(r, 16) && ok(r + 36, 32);
}

bool SerializeTopology(const StationTopology& t, std::vector<uint8_t>& out) {
  out.clear();
  if (!t.present()) return false;
  velmora::ByteWriter w;
  // System part: the record count is header byte 32 (one byte).
  StationPart sys = *t.system;
  // The header byte decides, not the records held: with a count of 3 and two records, the third is
  // written as zeros, and records past the count are left out.
  size_t sysCount = sys.header[32];
  w.bytes(sys.header.data(), kStationHeaderSize);
  w.zeros(4);
  for (size_t i = 0; i < sysCount; ++i) {
    if (i < sys.count()) w.bytes(sys.record(i), kSlotMapRecordSize);
    else w.zeros(kSlotMapRecordSize);
  }
  for (const auto* part : {&*t.controllers, &*t.cradles, &*t.instruments}) {
    auto header = part->header;
    uint32_t n = static_cast<uint32_t>(part->count());
    // The count is set from the records held, in a copy of the header, so the topology stays
    // unchanged and the reader finds as many records as it is told.
    for (int i = 0; i < 4; ++i) header[32 + i] = static_cast<uint8_t>(n >> (8 * i));
    w.bytes(header.data(), kStationHeaderSize);
    w.zeros(4);
    w.bytes(part->records.data(), n * kStationRecordSize);
  }
  for (size_t k = 0; k < kSubModuleBlocks; ++k) {
    if (t.subModules && k < t.subModules->size()) w.bytes((*t.subModules)[k].data(), kSubModuleBlockSize);
    else {
      auto b = FreshSubModuleBlock();
      w.bytes(b.data(), b.size());
    }
  }
  out = w.take();
  return true;
}

// Fails only when the system header and its four bytes do not fit. Input that ends later still
// returns true, with the parts read up to there.
bool ParseTopology(const uint8_t* data, size_t length, StationTopology& t) {
  t.clear();
  velmora::ByteReader r(data, length);
  if (length < kStationHeaderSize + 4) return false;
  StationPart sys;
  sys.recordSize = kSlotMapRecordSize;
  r.bytes(sys.header.data(), kStationHeaderSize);
  r.skip(4);
  size_t sysCount = sys.header[32];
  if (r.has(sysCount * kSlotMapRecordSize)) r.bytes(sys.records, sysCount * kSlotMapRecordSize);
  t.system = std::move(sys);
  for (auto* slot : {&t.controllers, &t.cradles, &t.instruments}) {
    if (!r.has(kStationHeaderSize + 4)) return true;
    StationPart part;
    r.bytes(part.header.data(), kStationHeaderSize);
    r.skip(4);
    // Kept in 64 bits and compared by division below, so a huge count cannot overflow the byte
    // size.
    uint64_t n = part.headerU32(32);
    // The count comes from the file: only records that are all there are taken.
    if (n <= r.remaining() / kStationRecordSize) r.bytes(part.records, static_cast<size_t>(n) * kStationRecordSize);
    *slot = std::move(part);
  }
  // The blocks are read all together or not at all; short input gives fresh ones.
  std::vector<SubModuleBlock> blocks(kSubModuleBlocks, FreshSubModuleBlock());
  if (r.has(kSubModuleBlocks * kSubModuleBlockSize))
    for (auto& b : blocks) r.bytes(b.data(), b.size());
  t.subModules = std::move(blocks);
  return true;
}

// The letter counts from 'A' as 1, so 1, 23, 'A' gives 10000 + 2300 + 1 = 12301. The minor number
// must stay below 100 to come back unchanged.
uint32_t FirmwareNumberFromBytes(uint8_t major, uint8_t minor, uint8_t letter) {
  return major * 10000u + minor * 100u + (letter > 64 ? letter - 64u : 0u);
}

void FirmwareNumberToBytes(uint32_t number, uint8_t& major, uint8_t& minor, uint8_t& letter) {
  major = static_cast<uint8_t>(number / 10000);
  minor = static_cast<uint8_t>(number % 10000 / 100);
  uint32_t rest = number % 100;
  letter = rest > 0 ? static_cast<uint8_t>(rest + 64) : ' ';
}

// A zero letter drops the last character, so 1, 2, 0 gives "V1.02", while a space letter stays as
// a trailing space.
std::string FirmwareText(uint8_t major, uint8_t minor, uint8_t letter) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "V%d.%02d%c", major, minor, letter ? letter : ' ');
  std::string s = buf;
  if (!letter) s.pop_back();
  return s;
}

}  // namespace hostcore
