#pragma once
// A docking station's topology as the host keeps it: the System part with its
// slot map, the controller, cradle and instrument lists of 128-byte station
// records, and one sub-module block per slot. It travels with a detected
// station, lives in the host core and is stored in the project file.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostcore {

constexpr size_t kStationHeaderSize = 128;
constexpr size_t kSlotMapRecordSize = 84;
constexpr size_t kStationRecordSize = 128;
constexpr size_t kSubModuleBlockSize = 4224;
constexpr size_t kSubModuleBlocks = 10;

using StationRecord = std::array<uint8_t, kStationRecordSize>;
using SubModuleBlock = std::array<uint8_t, kSubModuleBlockSize>;

struct StationPart {
  std::array<uint8_t, kStationHeaderSize> header{};
  std::vector<uint8_t> records;  // whole records, back to back
  size_t recordSize = kStationRecordSize;

  size_t count() const { return recordSize ? records.size() / recordSize : 0; }
  const uint8_t* record(size_t index) const { return records.data() + index * recordSize; }
  uint8_t* record(size_t index) { return records.data() + index * recordSize; }
  uint32_t headerU32(size_t offset) const;
  void setHeaderU32(size_t offset, uint32_t v);
};

struct StationTopology {
  std::optional<StationPart> system;       // 84-byte slot-map records
  std::optional<StationPart> controllers;  // 128-byte records each
  std::optional<StationPart> cradles;
  std::optional<StationPart> instruments;
  std::optional<std::vector<SubModuleBlock>> subModules;  // ten blocks

  bool present() const { return system && controllers && cradles && instruments; }
  bool hasControllerRecords() const { return present() && controllers->count() > 0; }
  void clear() { *this = StationTopology{}; }
  // Slot-map values of the first slot-map record (0 when there is none).
  uint32_t controllerIndex() const;
  uint32_t cradleIndex(int slot) const;      // slot 1..10
  uint32_t instrumentIndex(int slot) const;  // slot 1..10
};

// A fresh header or block: 0 in its first u32, 1 in its second, zeros after.
std::array<uint8_t, kStationHeaderSize> FreshStationHeader();
SubModuleBlock FreshSubModuleBlock();

// Serial text present and product name present, both printable 7-bit ASCII.
bool IsValidStationRecord(const uint8_t* record);

// The stored layout of a topology (project stream "TOPOLOGY"): each part's
// 128-byte header and 4 unread bytes, its records, then the ten blocks. False
// and no bytes when the topology is not present.
bool SerializeTopology(const StationTopology& t, std::vector<uint8_t>& out);
// Reads what the payload holds; parts that do not fit stay absent. False when
// the payload is shorter than one part header.
bool ParseTopology(const uint8_t* data, size_t length, StationTopology& t);

// Firmware bytes of a station record <-> firmware number.
uint32_t FirmwareNumberFromBytes(uint8_t major, uint8_t minor, uint8_t letter);
void FirmwareNumberToBytes(uint32_t number, uint8_t& major, uint8_t& minor, uint8_t& letter);
// "V%d.%02d%c"
std::string FirmwareText(uint8_t major, uint8_t minor, uint8_t letter);

}  // namespace hostcore
