/*
 * Builds event blocks byte by byte: an 80-byte header, for 'F' events one block per sensor, then
 * records of a fixed size. Lengths, record size and end time are worked out from the spec, so the
 * parts of a block agree with each other. The values come from a formula without chance or clock,
 * so equal specs give equal bytes. Finished blocks can be split, joined again or laid into a
 * memory image.
 */
#include "datalog_sim/event_blocks.h"

#include <algorithm>

namespace datalogsim {
namespace {

// Days since 1970-01-01. Years are counted from March, which puts the leap day at the very end of
// a year, and grouped into eras of 400 years, or 146097 days. 2024-03-01 has era 5, year 24 and
// day 0 of that year, so 730485 + 8766 - 719468 = 19783.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: 19783 gives era 5 and day 8766 within it, hence year 24, day 0,
// and so 2024-03-01 again.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year and belong to the next calendar year.
  y += m <= 2;
}

// Overwrites bytes in place and never grows b, so at + width must lie within it.
void PutBE(Bytes& b, size_t at, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

void AppendBE(Bytes& b, uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Each step clears the lowest set bit: 0x06, 0x04, 0 makes 2.
int Bits(uint8_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

}  // namespace

Time6 AddSeconds(const Time6& t, int64_t seconds) {
  int64_t s = (DaysFromCivil(2000 + t[0], t[1], t[2]) * 86400) + t[3] * 3600 + t[4] * 60 + t[5] + seconds;
  // Rounds down for negative values too, so the rest stays between 0 and 86399: s = -1 gives day
  // -1 and 23:59:59.
  int64_t days = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  int64_t rest = s - days * 86400;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  return {static_cast<uint8_t>(y - 2000), static_cast<uint8_t>(m), static_cast<uint8_t>(d),
          static_cast<uint8_t>(rest / 3600), static_cast<uint8_t>(rest / 60 % 60), static_cast<uint8_t>(rest % 60)};
}

Time6 EndTime(const FEventSpec& spec) {
  // Widened before the multiplication, as a large record count times the period can exceed 32
  // bits. Ten records of 60 seconds from 08:00:00 end at 08:10:00.
  return AddSeconds(spec.start, static_cast<int64_t>(spec.records) * spec.samplePeriod);
}

// Sensors come first because the header states their total length and the record size. The default
// spec has a sensor block of 35 + 4 bytes for two limits, a header length of 119 and ten records
// of 2 bytes, which makes 139 bytes.
Bytes BuildFEvent(const FEventSpec& spec) {
  constexpr size_t kSensorBlock = 35;
  Bytes sensors;
  size_t recordSize = 0;
  for (const auto& s : spec.sensors) {
    Bytes b(kSensorBlock, 0);
    b[0] = s.sensorId;
    b[1] = s.subId;
    std::string serial = "S" + std::to_string(s.sensorId) + "-0001";
    std::copy_n(serial.begin(), std::min<size_t>(serial.size(), 10), b.begin() + 2);
    // Cut to 10 bytes so that a long name cannot run into the fields from 22 on.
    std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), 10), b.begin() + 12);
    b[22] = 1;     // two-byte values, unsigned
    b[23] = 0;     // divisor and decimals 10^0
    b[24] = 1;     // resolution 1
    b[25] = 0;
    b[26] = s.measureMask;
    b[27] = s.unitCode;
    b[29] = s.limitMask;
    b[30] = 24, b[31] = 1, b[32] = 15, b[33] = 9, b[34] = 30;
    // Limits follow in bit order, so mask 0x06 appends low and then high; the other bits get 100.
    for (int bit = 0; bit < 7; ++bit) {
      if (!(s.limitMask & (1 << bit))) continue;
      uint16_t v = bit == 1 ? s.low : bit == 2 ? s.high : 100;
      AppendBE(b, v, 2);
    }
    sensors.insert(sensors.end(), b.begin(), b.end());
    // A sensor without any measure bit still takes one column. The record loop below uses the same
    // rule; if the two differ, the records no longer match the size in the header.
    recordSize += 2u * static_cast<size_t>(std::max(1, Bits(s.measureMask)));
  }
  const size_t headerLength = 80 + sensors.size();
  Bytes block(80, 0);
  block[0] = block[1] = 0xFD;
  block[2] = 'F';
  block[3] = 0;
  PutBE(block, 8, spec.instrumentId, 4);
  const std::string serial = spec.serial.substr(0, 10);
  std::copy(serial.begin(), serial.end(), block.begin() + 12);
  block[22] = 1, block[23] = 23, block[24] = 'A';  // firmware V1.23A
  block[28] = static_cast<uint8_t>(spec.sensors.size());
  block[29] = static_cast<uint8_t>(recordSize);
  PutBE(block, 30, spec.samplePeriod, 2);
  PutBE(block, 32, static_cast<uint32_t>(headerLength), 2);
  const std::string site = "SITE01", user = "USER01";
  std::copy(site.begin(), site.end(), block.begin() + 34);
  std::copy(user.begin(), user.end(), block.begin() + 42);
  std::copy(spec.start.begin(), spec.start.end(), block.begin() + 50);
  Time6 end = EndTime(spec);
  std::copy(end.begin(), end.end(), block.begin() + 56);
  PutBE(block, 68, spec.records, 4);
  block.insert(block.end(), sensors.begin(), sensors.end());
  block.reserve(block.size() + recordSize * spec.records);
  for (uint32_t r = 0; r < spec.records; ++r) {
    for (size_t s = 0; s < spec.sensors.size(); ++s) {
      int columns = std::max(1, Bits(spec.sensors[s].measureMask));
      for (int c = 0; c < columns; ++c) {
        // Record 1 of sensor 1 with seed 0 holds 7 + 31 = 38. Values stay below 400 and so never
        // look like the gap value.
        uint16_t v = static_cast<uint16_t>((r * 7 + s * 31 + c * 3 + spec.seed) % 400);
        // Each sensor has its gaps one record earlier than the one before: with 97, sensor 0
        // misses records 96 and 193, sensor 1 records 95 and 192.
        if (spec.gapEvery && r % spec.gapEvery == spec.gapEvery - 1 - s) v = 0xFFF0;
        AppendBE(block, v, 2);
      }
    }
  }
  return block;
}

// A block shorter than 80 bytes comes back whole, and BodyOf then gives nothing.
Bytes HeaderOf(const Bytes& block) { return Bytes(block.begin(), block.begin() + std::min<size_t>(80, block.size())); }

Bytes BodyOf(const Bytes& block) { return Bytes(block.begin() + std::min<size_t>(80, block.size()), block.end()); }

Bytes BlockOf(const Bytes& header, const Bytes& body) {
  Bytes out = header;
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<Bytes> PlainEvents(size_t count, uint32_t records, const std::string& serial) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < count; ++i) {
    FEventSpec spec;
    spec.serial = serial;
    // With the default period of 60 seconds, more than 60 records make an event run past the start
    // of the next one.
    spec.start = AddSeconds(spec.start, static_cast<int64_t>(i) * 3600);
    spec.records = records;
    spec.seed = static_cast<uint16_t>(i * 11);
    out.push_back(BuildFEvent(spec));
  }
  return out;
}

std::vector<Bytes> WindowFixture() {
  FEventSpec spec;
  spec.records = 2000;
  spec.gapEvery = 97;
  // The simulated instrument's own serial number (the node's 0x2020
  // answer reads 123-456789), and oxygen as the station's records know it:
  // sensor 4 SubID 1 in %VOL.
  spec.serial = kSimulatorSerial;
  spec.sensors = {SensorSpec{1, 0, "CO", 0, 0x08, 0x06, 35, 200}, SensorSpec{2, 0, "H2S", 0, 0x08, 0x06, 10, 15},
                  SensorSpec{4, 1, "O2", 1, 0x08, 0x06, 195, 235}};
  return {BuildFEvent(spec)};
}

Bytes BuildEEvent(const Time6& start, uint32_t records, uint8_t recordSize) {
  Bytes block(80, 0);
  block[0] = block[1] = 0xFD;
  block[2] = 'E';
  block[12] = 0x21;
  PutBE(block, 21, 80, 2);
  std::copy(start.begin(), start.end(), block.begin() + 24);
  // Uses the same 60 seconds that the header states as a number below; change both together.
  Time6 end = AddSeconds(start, static_cast<int64_t>(records) * 60);
  std::copy(end.begin(), end.end(), block.begin() + 30);
  PutBE(block, 36, 60, 2);
  block[58] = recordSize;
  PutBE(block, 59, records, 4);
  // Fills only the added record bytes with 0x11; the header keeps its contents.
  block.resize(80 + static_cast<size_t>(records) * recordSize, 0x11);
  return block;
}

Bytes MemoryWithEvents(size_t size, const std::vector<Bytes>& blocks, size_t offset, int zeroMarked) {
  Bytes memory(size, 0xFF);
  size_t at = offset;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The first block that does not fit ends the filling, even if a later one would be small
    // enough.
    if (at + blocks[i].size() > size) break;
    std::copy(blocks[i].begin(), blocks[i].end(), memory.begin() + static_cast<long>(at));
    // Done after the copy, so it replaces the block's FD FD start; the default index -1 matches no
    // block.
    if (static_cast<int>(i) == zeroMarked) memory[at] = memory[at + 1] = 0x00;
    // Leaves 64 bytes of 0xFF between blocks: after a 139-byte block at 0x100 the next starts at
    // 0x1CB.
    at += blocks[i].size() + 0x40;
  }
  return memory;
}

}  // namespace datalogsim
