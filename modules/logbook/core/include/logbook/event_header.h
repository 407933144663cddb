#pragma once
// The instrument's 80-byte event header, held byte for byte. Multi-byte
// fields are kept least significant byte first (the download swaps the
// big-endian ones once, ConvertHeaderByteOrder); every family-dependent read
// goes through the accessors here so no other code interprets header bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace logbook {

constexpr size_t kEventHeaderSize = 80;

// year - 2000, month, day, hour, minute, second: one byte each.
using EventTime = std::array<uint8_t, 6>;
// Start time followed by end time: what tells two events apart.
using EventTimeKey = std::array<uint8_t, 12>;

// year - 2000 in bits 31..26, month 25..22, day 21..17, hour 16..12,
// minute 11..6, second 5..0.
EventTime UnpackDateTime32(uint32_t packed);
uint32_t PackDateTime32(const EventTime& t);

struct EventHeader {
  std::array<uint8_t, kEventHeaderSize> bytes{};

  uint8_t u8(size_t off) const { return bytes[off]; }
  uint16_t u16(size_t off) const;
  uint32_t u32(size_t off) const;
  uint32_t u32be(size_t off) const;
  void setU16(size_t off, uint16_t v);
  void setU32(size_t off, uint32_t v);

  char ModelLetter() const { return static_cast<char>(bytes[2]); }
  uint8_t ModelSubCode() const { return bytes[3]; }
  bool IsEKFamily() const { return ModelLetter() == 'E' || ModelLetter() == 'K'; }
  bool IsHLFamily() const { return ModelLetter() == 'H' || ModelLetter() == 'L'; }
  // 'F', 'H' and 'L' share one layout of the common fields.
  bool IsFHLFamily() const { return ModelLetter() == 'F' || IsHLFamily(); }
  // The families whose sensors carry their own measure mask and columns.
  bool HasMeasureColumns() const;

  uint32_t GetRecordCount() const;
  uint16_t GetSamplePeriod() const;
  uint8_t GetRunningMode() const;
  uint8_t GetDatalogMode() const;
  bool IsTubeMode() const { return GetRunningMode() == 2; }
  bool IsDiagnosticMode() const;
  // The snapshot datalog mode: every record carries a site ID and a time.
  bool IsSiteIdMode() const;
  bool IsKSiteIdMode() const { return ModelLetter() == 'K' && bytes[70] == 2; }
  uint32_t GetInstrumentId() const;
  uint32_t GetModelCode() const;

  EventTime GetStartTime() const;
  EventTime GetEndTime() const;
  EventTimeKey GetTimeKey() const;

  // 8-bit texts as the instrument wrote them, up to the first zero byte.
  std::string GetSiteIdText() const;
  std::string GetUserIdText() const;

  bool operator==(const EventHeader&) const = default;
};

// Swaps the header's word and double-word fields from the instrument's
// big-endian order into ours, by family.
void ConvertHeaderByteOrder(EventHeader& header);

}  // namespace logbook
