#pragma once
// Calibration and bump-test records as the station and the instrument send
// them: 384-byte blocks (record entry, sensor results, source entry) and
// 128-byte gas items, kept byte for byte so that what no one reads is stored
// as it came. Fields are read through the accessors below, never through a
// struct overlay.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace calreport {

constexpr size_t kEntrySize = 384;
constexpr size_t kGasItemSize = 128;
constexpr size_t kStoredSourceSize = 128;
constexpr size_t kDateTextUnits = 20;

using Block384 = std::array<uint8_t, kEntrySize>;
using Block128 = std::array<uint8_t, kGasItemSize>;
using BumpCaliResDat = Block384;  // one sensor's result entry
using BumpCaliRptGas = Block128;  // one gas item: 4-byte head + Gas_Report + 4 bytes

// Where a record came from (source entry byte 3).
enum RecordSource : uint8_t {
  kSourceNone = 0,
  kSourceStationList = 1,
  kSourceStationEvent = 8,
  kSourceInstrument = 16,
};

// Offsets of the fields the module reads.
namespace entry {
constexpr size_t kKindFlags = 0;
constexpr size_t kStationFlags = 4;
constexpr size_t kFormat = 5;
constexpr size_t kControllerSerial = 8, kControllerId = 24, kControllerModel = 28, kControllerProduct = 44,
                 kControllerFirmware = 76;
constexpr size_t kCradleSerial = 92, kCradleId = 108, kCradleModel = 112, kCradleProduct = 128, kCradleFirmware = 160;
constexpr size_t kInstrumentSerial = 172, kInstrumentId = 188, kInstrumentModel = 192, kInstrumentProduct = 208,
                 kInstrumentFirmware = 240;
constexpr size_t kResults = 332;  // six 16-bit results: overall, fresh air, span, zero, span 2, bump
constexpr size_t kEnabledMask = 344;
constexpr size_t kAlarmsTested = 356, kAlarmsPassed = 357;
constexpr size_t kGasCount = 358;
constexpr size_t kBumpDate = 360;
constexpr size_t kBypass = 369;
constexpr size_t kCalPolicy = 370, kBumpPolicy = 371;
constexpr size_t kCalDate = 372;
}  // namespace entry

namespace result {
constexpr size_t kKindFlags = 0;
constexpr size_t kSensorId = 4, kSubId = 5;
constexpr size_t kName = 6, kSerial = 16;
constexpr size_t kUnit = 26, kFormatByte = 28, kScaleByte = 29, kAlarmSet = 30;
constexpr size_t kResolution = 34, kExponent = 35;
constexpr size_t kSpanGas = 36, kSpan2Gas = 40;
constexpr size_t kAlarmLow = 44, kAlarmHigh = 48, kAlarmStel = 64, kAlarmTwa = 68;
constexpr size_t kBumpInterval = 80, kCalInterval = 82, kWarrantyDays = 84, kWarrantyStart = 86;
constexpr size_t kSlot = 89;
constexpr size_t kLastCalDate = 92, kLastBumpDate = 100;
constexpr size_t kTestsDone = 132, kTestsPassed = 134;
constexpr size_t kFailureBits = 136;  // four words, then the bump word at 144
constexpr size_t kBumpFailure = 144;
constexpr size_t kCountNumber = 147;
constexpr size_t kBumpCountsAfter = 156, kBumpReading = 180;
constexpr size_t kTemperatures = 192;
constexpr size_t kCountsAfter = 196;   // three blocks of six
constexpr size_t kReadingsBefore = 268, kReadingsAfter = 280;
constexpr size_t kSensorCalDate = 292;
constexpr size_t kCountsBefore = 304;  // three blocks of six
}  // namespace result

namespace gas {  // offsets inside the 128-byte item (Gas_Report starts at 4)
constexpr size_t kReport = 4;
constexpr size_t kLot = 4, kName = 20, kConc = 68, kUnit = 72, kFormat = 73, kParam = 76, kParamFormat = 80;
constexpr size_t kMasks = 88;  // four 16-bit masks: fresh air, span, zero, span 2
constexpr size_t kInlet = 98, kExpiry = 99;
constexpr size_t kReportSize = 120;
}  // namespace gas

namespace source {
constexpr size_t kFlags = 0, kSource = 3, kDate = 4, kIndex = 16, kEventKey = 16, kEventKeySize = 36;
}

// Little-endian reads of a block; an offset past the end reads 0.
uint16_t U16(std::span<const uint8_t> b, size_t off);
uint32_t U32(std::span<const uint8_t> b, size_t off);
void PutU16(std::span<uint8_t> b, size_t off, uint16_t v);
void PutU32(std::span<uint8_t> b, size_t off, uint32_t v);

// A fixed-width ANSI text field as UTF-8, up to its first NUL.
std::string FixedText(std::span<const uint8_t> b, size_t off, size_t width);

// Six packed bytes (year - 2000, month, day, hour, minute, second) that make
// a calendar date and time.
bool IsValidRecordDate(const uint8_t* date6);
// Three packed bytes (year - 2000, month, day) that make a calendar date.
bool IsValidDate3(const uint8_t* date3);

struct EventAll {
  EventAll();
  void Reset();

  Block384 entry{};
  std::vector<BumpCaliResDat> results;
  std::vector<BumpCaliRptGas> gases;
  Block384 source{};
  uint32_t detailsPresent = 0;
  std::array<char16_t, kDateTextUnits> dateText{};

  uint8_t Source() const { return source[source::kSource]; }
  const uint8_t* RecordDate() const { return source.data() + source::kDate; }
  std::u16string DateText() const;

  // date6 null: the later valid one of the calibration and bump dates (the
  // bump date on a tie), the calibration bytes when neither is valid.
  void SetRecordDate(const uint8_t* date6);
  // Record date and the two bytes after it.
  bool IsSameDate(const EventAll& other) const;
  // Everything stored but the source entry; gas items up to their first 68
  // bytes.
  bool IsSameRecord(const EventAll& other) const;

  // Slot bit (slot & 31) in the 16-bit enabled-sensor mask.
  bool IsEnabled(const BumpCaliResDat& r) const;
  bool HasCalibrationResults() const;
  bool HasBumpResults() const;
  bool HasPolicyViolation() const;
};

// A test of a sensor that the user let be aborted or bypassed.
bool IsTestMissed(const BumpCaliResDat& r, int testBit);

// The record set: the kept one (shown, stored) and the download one.
class CModuleData {
public:
  int modified = 0;
  std::vector<EventAll> records;

  void Reset();
  std::vector<uint8_t> SaveModelStream() const;
  // Parses into a fresh set and takes it over only when the whole image
  // parsed; false leaves this set as it was.
  bool LoadModelStream(std::span<const uint8_t> image);
  bool IsSameDateList(const CModuleData& other) const;
  bool ContainsDate(const EventAll& record) const;
  // Takes the downloaded records over the kept ones (see the source).
  void MergeDownloaded(const CModuleData& downloaded);
  // Start or count out of range: false, nothing removed.
  bool RemoveAt(size_t start, size_t count);
};

// A fresh set parsed from a record-set image; nullopt when it ends early or
// announces more than it holds.
std::optional<CModuleData> ParseModelImage(std::span<const uint8_t> image);

}  // namespace calreport
