#pragma once
// Event blocks as an instrument sends them: the 80-byte header in the
// instrument's byte order, the sensor blocks and the records. The builder
// plays a Pellum3 ('F' events, big-endian fields and values).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace datalogsim {

using Bytes = std::vector<uint8_t>;
// year - 2000, month, day, hour, minute, second
using Time6 = std::array<uint8_t, 6>;

struct SensorSpec {
  uint8_t sensorId = 1;
  uint8_t subId = 0;
  std::string name = "CO";
  uint8_t unitCode = 0;  // ppm
  uint8_t measureMask = 0x08;  // one column: the real-time reading
  uint8_t limitMask = 0x06;    // low and high
  uint16_t low = 35, high = 200;
};

struct FEventSpec {
  Time6 start{24, 3, 1, 8, 0, 0};
  uint16_t samplePeriod = 60;
  uint32_t records = 10;
  uint32_t instrumentId = 0x05030000;
  std::vector<SensorSpec> sensors{SensorSpec{}};
  // Every n-th record of sensor s holds an invalid value (a gap); 0: none.
  uint32_t gapEvery = 0;
  uint16_t seed = 0;  // varies the values between events
  // The instrument's serial number in the header (10 characters at 12).
  std::string serial = "P3SIM00001";
};

// The time `seconds` after `t`, calendar arithmetic without a time zone.
Time6 AddSeconds(const Time6& t, int64_t seconds);
// The end time of the event as its header carries it.
Time6 EndTime(const FEventSpec& spec);

Bytes BuildFEvent(const FEventSpec& spec);
// The header bytes of a block (its first 80 bytes), the rest, and a block
// put together from the two.
Bytes HeaderOf(const Bytes& block);
Bytes BodyOf(const Bytes& block);
Bytes BlockOf(const Bytes& header, const Bytes& body);

// The serial number the simulated instrument answers (its 0x2020 reply).
inline constexpr const char* kSimulatorSerial = "123-456789";

// The events the simulator plays by default: `count` one-sensor events an
// hour apart, each with `records` records, recorded by the instrument of
// that serial number.
std::vector<Bytes> PlainEvents(size_t count, uint32_t records = 10, const std::string& serial = "P3SIM00001");
// Three sensors, 2,000 records a minute apart, with gaps: what the datalog
// window shows on its first run.
std::vector<Bytes> WindowFixture();

// An 'E' block (big-endian fields): header only, no sensors, `records`
// records of `recordSize` bytes; enough for the image and raw-file scans.
Bytes BuildEEvent(const Time6& start, uint32_t records, uint8_t recordSize = 2);

// A dump of `size` bytes of erased memory (0xFF) holding the blocks one after
// another from `offset`; the block at `zeroMarked` (an index) starts 00 00.
Bytes MemoryWithEvents(size_t size, const std::vector<Bytes>& blocks, size_t offset = 0x100, int zeroMarked = -1);

}  // namespace datalogsim
