#pragma once
// One event of the datalog: the raw header, sensors, measurement slots,
// site-ID snapshots, GPS fixes and per-record intervals, as the instrument
// sent them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logbook/event_header.h"
#include "logbook/sensor_info.h"
#include "logbook/sheet_data.h"

namespace logbook {

class TextMeasurer;

constexpr size_t kSnapshotSize = 15;
constexpr size_t kSnapshotKSize = 22;
constexpr size_t kGpsSize = 12;
constexpr size_t kListEntrySize = 384;
constexpr size_t kStoredListEntrySize = 128;
constexpr size_t kEventNameLength = 15;

// One raw measurement; only the sensor's dataLen low bytes mean anything.
using RecordInfoData = uint64_t;

// Site ID text at 0 (9 bytes, not always terminated), record time at 9.
struct RecordInfoSnapshot {
  std::array<uint8_t, kSnapshotSize> bytes{};
  std::string SiteIdText() const;
  EventTime Time() const;
  bool operator==(const RecordInfoSnapshot&) const = default;
};

// As RecordInfoSnapshot, then relative humidity (32-bit at 15),
// temperature + 100 (16-bit at 19) and a status byte at 21.
struct RecordInfoSnapshotK {
  std::array<uint8_t, kSnapshotKSize> bytes{};
  std::string SiteIdText() const;
  EventTime Time() const;
  uint32_t Humidity() const;
  uint16_t TemperaturePlus100() const;
  uint8_t Status() const { return bytes[21]; }
  bool operator==(const RecordInfoSnapshotK&) const = default;
};

struct GPS {
  float latitude = 0;
  float longitude = 0;
  int32_t satellites = 0;  // negative: no fix
  // Part 0 the longitude ("%.5f"), 1 the latitude, 2 the satellite count,
  // 3 all three ("%g;%g;%d"); "N/A" for every part without a fix.
  std::u16string FormatPart(int part) const;
};

class EventAll {
public:
  EventHeader header;
  std::vector<SensorInfo> sensors;
  std::vector<RecordInfoSnapshot> snapshots;
  std::vector<RecordInfoSnapshotK> snapshotsK;
  // Record-major: record r, column c is slot r * GetMeasureColumnCount() + c.
  std::vector<RecordInfoData> records;
  int32_t downloaded = 0;
  std::array<char16_t, kEventNameLength> name{};  // the last unit stays 0
  std::array<uint8_t, kListEntrySize> listEntry{};
  std::vector<GPS> gps;
  int32_t gpsFlag = 0;
  std::vector<uint16_t> timeList;
  // Built by the sheet, never stored; Reset leaves it alone.
  EventSheetData sheet;

  void Reset();

  uint32_t GetRecordCount() const { return header.GetRecordCount(); }
  uint16_t GetSamplePeriod() const { return header.GetSamplePeriod(); }
  uint8_t GetRunningMode() const { return header.GetRunningMode(); }
  bool IsTubeMode() const { return header.IsTubeMode(); }
  bool IsSiteIdMode() const { return header.IsSiteIdMode(); }
  bool IsKSiteIdMode() const { return header.IsKSiteIdMode(); }
  bool IsDiagnosticMode() const { return header.IsDiagnosticMode(); }
  bool IsEKFamily() const { return header.IsEKFamily(); }
  uint32_t GetInstrumentId() const { return header.GetInstrumentId(); }
  uint32_t GetModelCode() const { return header.GetModelCode(); }
  EventTime GetStartTime() const { return header.GetStartTime(); }
  EventTime GetEndTime() const { return header.GetEndTime(); }

  // Writes the start-time text into name; returns 0.
  int FormatStartTime();
  std::u16string NameText() const;
  void SetNameText(std::u16string_view text);  // cut to 14 units
  bool IsSameEvent(const EventHeader& other) const;
  // Same downloaded flag, name text, header and every record array
  // (model_compare.cpp).
  bool IsEqual(const EventAll& other) const;
  uint32_t GetMeasureColumnCount() const;
  // The rows the sheet, the export and the upload show: the header's record
  // count, but never more than the event holds (stored slots over the
  // columns, rounded up; snapshots in site-ID mode; GPS fixes), so one bad
  // count cannot make billions of rows.
  uint32_t GetRowCount() const;
  // Pads timeList with the sample period up to GetRowCount() entries;
  // existing entries stay.
  void FillTimeList();
  // Record column names by measure mask (value_decode.cpp).
  std::u16string GetMeasureName(int n, uint8_t mask) const;
  // The measurement bit of column n, 255 where the name is "ERR".
  uint8_t GetMeasureBit(int n, uint8_t mask) const;
  std::u16string FormatMeasureType(uint8_t code) const;
  // Identity and setting texts (identity_texts.cpp).
  std::u16string FormatFirmware(const SensorContext& ctx = {}) const;
  std::u16string FormatUnitSerial() const;
  // One setting row of the summary's sensor table: per sensor a TAB and the
  // setting's text ("N/A" where the sensor lacks the bit), then CR LF.
  std::u16string FormatSensorRow(uint16_t bit, const SensorContext& ctx) const;
  std::string GetSiteIdText() const { return header.GetSiteIdText(); }
  std::string GetUserIdText() const { return header.GetUserIdText(); }
  // The event sheet, the TWA/STEL sheet, their filters and the per-sensor
  // peak, valley and average texts (sheet.cpp). Built once per event object;
  // a later call returns at once while recordSheet has columns.
  void BuildSheet(const SensorContext& ctx = {});
  // The peak, valley and average cells of a measurement column of the built
  // record sheet over the record rows keep marks (the rows a time filter
  // lets through), made as the sheet's own closing rows are; none for a
  // column that is no measurement.
  std::optional<std::array<DatalogItem, 3>> ClosingCells(size_t sheetColumn, const std::vector<bool>& keep,
                                                         const SensorContext& ctx = {}) const;
  // The record list: title items, then every sheet cell row by row; groups
  // receives the sizes of the heading's column groups.
  void BuildRecordColumns(std::vector<DatalogItem>& items, std::vector<int>& groups, const SensorContext& ctx = {});
  // The record list's heads (as BuildRecordColumns gives them) without the
  // cells; true when rows of recordSheet follow them.
  bool BuildRecordHeads(std::vector<DatalogItem>& items, std::vector<int>& groups, const SensorContext& ctx = {});

  // The summary text and the width of each of its columns in twips
  // (summary.cpp); widths stay 0 without a measurer.
  void FormatSummary(std::u16string& out, std::vector<uint32_t>& widths, const SensorContext& ctx = {},
                     const TextMeasurer* measurer = nullptr);
  void FormatSummaryL(std::u16string& out, std::vector<uint32_t>& widths, const SensorContext& ctx = {},
                      const TextMeasurer* measurer = nullptr);
  // Appends the TWA/STEL table: one message cell, or the heads and every
  // cell of twaStelSheet row by row; spans group the heads.
  void BuildTwaStelColumns(std::vector<DatalogItem>& cells, std::vector<int>& spans, const SensorContext& ctx = {});
  // The heads of the TWA/STEL table alone; true when rows of twaStelSheet
  // follow them.
  bool BuildTwaStelHeads(std::vector<DatalogItem>& cells, std::vector<int>& spans, const SensorContext& ctx = {});
  // Recomputes every sensor's derived part from the header.
  void PrepareSensors(const SensorContext& ctx = {});
};

}  // namespace logbook
