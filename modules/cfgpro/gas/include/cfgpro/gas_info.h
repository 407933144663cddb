#pragma once
// The gas library of one configuration record: gas tables, IGT gas lists,
// custom gases, calibration references and calibration gas bottles. Two
// record formats exist, told apart everywhere by the header's
// size_allocated (at most 128: the first, 128-byte records).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cfgpro/byte_area.h"
#include "modkit/gas_library_header.h"

namespace cfgpro {

class ItemChannel;

enum IGT_Type : int32_t {
  kIgtPid106_7R = 0,
  kIgtPid98_7R = 1,
  kIgtPid117_7R = 2,
  kIgtLel = 3,
  kIgtCustom = 4,
  kIgtPid106_4R = 5,
  kIgtPid98_4R = 6,
  kIgtPid117_4R = 7,
};

struct IGT_Table {
  int32_t type = 0;
  std::vector<uint16_t> table;
  bool operator==(const IGT_Table&) const = default;
};

inline constexpr size_t kGasRecordSize = 128;
inline constexpr size_t kGasRecordExSize = 144;
inline constexpr size_t kBuiltInGasCount = 227;
inline constexpr size_t kGasTable1Size = kBuiltInGasCount * kGasRecordSize;  // 29056
inline constexpr size_t kCalRefInfoSize = 2872;
inline constexpr size_t kCalRefInfoSizeA = 1432;
inline constexpr size_t kGasBottleSize = 6365;
inline constexpr size_t kHeaderBlockSize = 1024;
inline constexpr size_t kCgsListSize = 80;

using GasRecord = ByteArea<kGasRecordSize>;
using GasSlot = ByteArea<kGasRecordExSize>;
using CalRefInfo = ByteArea<kCalRefInfoSize>;
using GasBottle = ByteArea<kGasBottleSize>;

namespace gasrec {
inline constexpr Field Name{0, 48}, Formula{48, 16}, Cas{64, 16}, MassWeight{80, 4}, Cf98{84, 4}, Cf106{88, 4},
    Cf117{92, 4}, CfLel{96, 4}, Carried100{100, 4}, CfLel2{104, 4};
// The second format's factor columns.
inline constexpr Field Cf98_7R{84, 4}, Cf106_7R{88, 4}, Cf117_7R{92, 4}, Cf98_4R{96, 4}, Cf106_4R{100, 4},
    Cf117_4R{104, 4}, CfLelEx{108, 4};
}  // namespace gasrec

namespace header {
inline constexpr Field Checksum{0, 4}, Date{4, 12}, Time{16, 12}, Address{28, 4}, Version{32, 2}, Total{34, 2},
    SizeAllocated{36, 2}, SizeUsed{38, 2}, ChecksumMw{40, 4}, Reserved{44, 20}, LampOverride{44, 2},
    LampKind{47, 1}, LampMinor{46, 1};
}

namespace calref {
inline constexpr Field Index{0, 1}, CalRefIndex{1, 1}, FormFlag{2820, 1};
constexpr uint32_t kBlocksA = 4, kBlockASize = 172, kBlocksB = 1380, kBlockBSize = 180, kBlockCount = 8;
}  // namespace calref

namespace bottle {
inline constexpr Field Status{0, 2}, GasCount{2, 1}, LotNumber{3, 16}, Configurable{19, 1}, Group{20, 1};
constexpr uint32_t kGasesOffset = 21, kGas2TypeSize = 793, kGasTypeSize = 68, kMatchSize = 24, kMatchCount = 29;
constexpr uint32_t GasOffset(uint32_t j) { return kGasesOffset + kGas2TypeSize * j; }
constexpr uint32_t MatchOffset(uint32_t j, uint32_t k) { return GasOffset(j) + kGasTypeSize + kMatchSize * k; }
constexpr uint32_t IndexInLibraryOffset(uint32_t j) { return GasOffset(j) + 764; }
}  // namespace bottle

class CGasInfo {
public:
  CGasInfo();

  // -- contents
  std::vector<IGT_Table> igtTables;
  std::array<GasRecord, 8> customGas1;
  uint16_t gas_lib_ver = 0;
  std::array<uint8_t, kCgsListSize> my_gas_list{};
  std::array<uint8_t, kCgsListSize> last_gas_list{};
  std::vector<CalRefInfo> calRefs;
  ByteArea<kHeaderBlockSize> headerBlock;
  std::vector<GasBottle> bottles;
  std::vector<SystemTime> bottleDates;
  std::vector<uint8_t> gasTable1 = std::vector<uint8_t>(kGasTable1Size, 0);  // 227 first-format slots
  std::vector<GasSlot> gasTable;
  std::array<GasSlot, 8> customGas2;

  bool operator==(const CGasInfo& o) const;

  // -- format and header
  bool IsFirstFormat() const { return headerBlock.Get(header::SizeAllocated) <= 128; }
  // The first 64 bytes of the header block.
  modkit::GasLibraryHeader LibraryHeader() const;
  uint16_t GetLampType() const;
  std::string FormatRevision() const;

  // -- lookups (texts UTF-8, narrow record texts read in the ANSI code page)
  uint16_t GetSensorGasIndex(int position, int type) const;
  int FindSensorGasPosition(int type, uint16_t gasIndex) const;
  std::string GetGasName(uint32_t gasIndex) const;
  std::string GetSensorGasName(int position, int type) const;   // "name (formula)"
  std::string GetSensorGasLabel(int position, int type) const;  // name alone
  bool GetGasProperty(int type, uint32_t gasIndex, float* out, bool lelVariant) const;
  bool GetGasPropertyEx(int type, uint32_t gasIndex, float* out) const;
  int FindIgtType(std::string_view name) const;
  int FindCalRefIndex(uint8_t sensorByte) const;
  std::vector<std::string> GetCustomGasList() const;
  std::vector<std::string> FillGasList(int type) const;
  std::string IgtTypeName(int type) const;

  // Both gas tables from the built-in table of the lamp code.
  void ResetToBuiltInTable();
  // Empties lists, custom gases, references and bottles (not the tables).
  void ClearLists();

  // -- transfer with the instrument. ReadItem and WriteItem answer 0 when
  // the item went, 770 when it failed, 0xFFFF for a code that is not the
  // library's. param is the sensor socket of the calibration references
  // or the bottle index. `working` is the library the user sees: a header
  // equal to its own spares reading the gas table again.
  int ReadItem(ItemChannel& ch, uint32_t word, int param, const CGasInfo* working = nullptr);
  int WriteItem(ItemChannel& ch, uint32_t word, int param);
  bool ReadIgtTypes(ItemChannel& ch);
  bool ReadIgtTables(ItemChannel& ch);
  // The single routines behind them; false when the exchange failed or the
  // reply was not one the routine can take.
  bool ReadCustomGas(ItemChannel& ch, int k);
  bool ReadLibraryHeader(ItemChannel& ch, const CGasInfo* working);
  bool ReadGasTable(ItemChannel& ch);
  bool ReadCalRefIndex(ItemChannel& ch, int socket);
  bool ReadGasListEntry(ItemChannel& ch, uint16_t code, int k);
  bool ReadCalRefSlot(ItemChannel& ch, int socket, int k);
  bool ReadGasBottle(ItemChannel& ch, int bottle, int mode);
  bool WriteCustomGas(ItemChannel& ch, int k);
  bool WriteCalRefIndex(ItemChannel& ch, int socket);
  bool WriteMyGasEntry(ItemChannel& ch, int k);
  bool WriteGasBottle(ItemChannel& ch, int bottle, int mode);

  // -- project streams. A refused blob leaves the library as it was.
  std::vector<uint8_t> SaveGas2Blob() const;
  bool LoadGas2Blob(std::span<const uint8_t> blob);
  bool LoadGasBlob(std::span<const uint8_t> blob);    // layout B: whole calibration entries
  bool LoadGasBlobV1(std::span<const uint8_t> blob);  // layout A: 1432-byte entries

private:
  bool LoadGasBlobLayout(std::span<const uint8_t> blob, size_t calRefEntrySize);
  // Name and formula of gas g of a sensor type in the first format.
  bool FirstFormatGas(uint32_t g, int type, std::string& name, std::string& formula) const;
};

// Name and formula of a 128- or 144-byte record, widened from ANSI.
std::string RecordName(std::span<const uint8_t> rec);
std::string RecordFormula(std::span<const uint8_t> rec);

}  // namespace cfgpro
