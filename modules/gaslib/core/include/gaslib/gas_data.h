#pragma once
// The gas library of a photo-ionisation instrument as the module keeps it:
// the records (each a little-endian byte image, read and written at fixed
// offsets), the module's record CModuleData with its comparisons and blob,
// and the built-in gas tables that stand in for the instrument's own table.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modkit/gas_library_header.h"

namespace gaslib {

using modkit::GasLibraryHeader;

inline constexpr size_t kCustomSlots = 8;
inline constexpr size_t kCalEntries = 8;
inline constexpr size_t kListEntries = 10;
inline constexpr size_t kCustomGasSize = 104;
inline constexpr size_t kCustomGasExSize = 128;
inline constexpr size_t kCalEntrySize = 230;
inline constexpr size_t kGasRecordSize = 128;
inline constexpr size_t kNameField = 48;
inline constexpr size_t kMaxName = 47;
inline constexpr size_t kFullTableRows = 227;
inline constexpr size_t kShortTableRows = 222;
// The blob: u32 length, the records, and the extended block from version 4.
inline constexpr size_t kBlobBase = 2719;
inline constexpr size_t kBlobExtended = kBlobBase + kCustomSlots * kCustomGasExSize;  // 3743
inline constexpr uint16_t kCustomBit = 0x8000;

using CustomGasEntry = std::array<uint8_t, kCustomGasSize>;
using CustomGasEntryEx = std::array<uint8_t, kCustomGasExSize>;
using GasCalEntry = std::array<uint8_t, kCalEntrySize>;
using GasLibraryRecord = std::array<uint8_t, kGasRecordSize>;
using GasRef = uint16_t;

// The fields a custom-gas grid row shows, in grid column order 1 to 11:
// name, MW, CF 9.8, CF 10.6, CF 11.7, high, low, TWA, STEL alarm, span,
// span 2. The two layouts keep them at different offsets.
struct GasLayout {
  size_t mw;      // then the three CFs, 4 bytes apart
  size_t alarms;  // the six integers, 4 bytes apart
};
inline constexpr GasLayout kCustomLayout{64, 80};
inline constexpr GasLayout kCustomExLayout{80, 104};

// A name or formula field read within its width (a device or file may leave
// out the zero), as the record's ANSI bytes.
std::string FieldText(std::span<const uint8_t> record, size_t offset, size_t width);
void SetFieldText(std::span<uint8_t> record, size_t offset, size_t width, std::string_view ansi);
float GetF32(std::span<const uint8_t> record, size_t offset);
int32_t GetI32(std::span<const uint8_t> record, size_t offset);
void PutF32(std::span<uint8_t> record, size_t offset, float v);
void PutI32(std::span<uint8_t> record, size_t offset, int32_t v);

class CModuleData {
public:
  CModuleData() = default;
  virtual ~CModuleData() = default;
  CModuleData(const CModuleData&) = default;
  CModuleData& operator=(const CModuleData&) = default;

  int32_t dataPresent = 0;
  std::array<CustomGasEntry, kCustomSlots> customGas{};
  std::array<CustomGasEntryEx, kCustomSlots> customGasEx{};
  std::array<GasCalEntry, kCalEntries> calReference{};
  std::array<GasRef, kListEntries> myGasList{};
  std::array<GasRef, kListEntries> lastTenGasList{};
  uint16_t libraryVersion = 0;
  uint8_t calRefIndex = 0;
  std::vector<GasLibraryRecord> gasTable;
  GasLibraryHeader header;

  // Every field but dataPresent.
  void CopyFrom(const CModuleData& source);
  bool HasExtendedEntries() const { return libraryVersion > 3; }

  // The custom-gas entry in force for a slot: its bytes and layout.
  std::span<const uint8_t> EntryInForce(size_t slot) const;
  std::span<uint8_t> EntryInForce(size_t slot);
  GasLayout LayoutInForce() const { return HasExtendedEntries() ? kCustomExLayout : kCustomLayout; }
  // After an edit of the extended entries: the first 104 bytes of each go to
  // the plain entry of the same slot.
  void MirrorExtendedEntries();

  // The record blob of the project storage.
  std::vector<uint8_t> Pack() const;
  // Reads a blob into this record. Refused (false, nothing changed): under
  // 2719 bytes, a length word that promises more than the blob holds, and a
  // version of 4 or more without the whole extended block.
  bool Unpack(std::span<const uint8_t> blob);

  bool IsSameAs(const CModuleData& other) const;
  // kind 0 the whole edit, 1 calRefIndex, 2 one custom-gas cell (row 1..8,
  // column 1..11), 3 one My Gas List entry (row 1..10).
  bool IsSameEdit(const CModuleData& other, int kind, int row, int column) const;
};

// --- custom-gas field texts (grid columns 1..11)
// Column 1 the name (ANSI bytes, within the field), 2..5 "%.3f", 6..11 "%d".
std::string CustomFieldText(std::span<const uint8_t> entry, GasLayout layout, int column);
// Stores a checked cell text: the name cut to 47 bytes, reals and integers
// as the C library reads them.
void SetCustomField(std::span<uint8_t> entry, GasLayout layout, int column, std::string_view text);
bool SameCustomField(std::span<const uint8_t> a, std::span<const uint8_t> b, GasLayout layout, int column);

// --- the built-in tables
// Full table 1 or 2: 227 rows of 128 bytes.
std::span<const GasLibraryRecord> BuiltInFullTable(int which);
// The short table: 222 rows, 104-byte custom-gas layout padded to 128.
std::span<const GasLibraryRecord> BuiltInShortTable();
// gasTable = full table 1 for lamp types 2, 3 and 4, else full table 2.
void ResetGasTable(CModuleData& record);

// --- which table is in force
size_t RowCountInForce(const CModuleData& d);
// Name and formula of a row of the table in force (ANSI bytes); empty past
// the row count.
std::string RowName(const CModuleData& d, size_t row);
std::string RowFormula(const CModuleData& d, size_t row);

}  // namespace gaslib
