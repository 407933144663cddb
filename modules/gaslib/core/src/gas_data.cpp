/*
 * Keeps a gas library as raw byte records and gives typed access to them. Fields go through the
 * little-endian Get and Put helpers, with the number columns placed by a GasLayout, so one column
 * number works on base and extended custom entries alike. EntryInForce picks which of the two
 * arrays counts, and after an edit of the extended one MirrorExtendedEntries must bring the base
 * one up to date. Pack and Unpack turn the record into a blob and back; header, gas table and
 * dataPresent stay outside it.
 */
#include "gaslib/gas_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modkit/library_gases.h"

namespace gaslib {
namespace {

static_assert(modkit::kLibraryGasCount == kFullTableRows, "the full tables hold 227 rows");

// The rows whose numbers are known; every other row carries zeros.
struct TellingRow {
  size_t row;
  // cf lands at offsets 84, 88 and 92, further at 96, 100 and 104. In full table 2 the last of
  // these is replaced by table2At104: row 0 reads 1.95 in table 1 and 4.1 in table 2.
  float mw, cf[3], further[3];
  int32_t ints[5];
  float table2At104;
};
const TellingRow kTelling[] = {
    {0, 44.1f, {0, 6.0f, 3.3f}, {1.8f, 4.0f, 1.95f}, {25000, 10000, 10000, 25000, 25000}, 4.1f},
    {1, 60.1f, {0, 22.0f, 2.6f}, {3.4f, 4.0f, 3.58f}, {15000, 10000, 10000, 15000, 20000}, 6.9f},
    {3, 0, {0, 0, 0}, {2.2f, 2.5f, 2.09f}, {500000, 250000, 500000, 750000, 100000}, 2.09f},
};
// Full table 2 differs from table 1 at offset 104 in 51 rows; only the two
// above are known by value, so the other 49 are the same in both tables here.

// Rows of full table 1 the short table leaves out.
constexpr size_t kNotInShort[] = {26, 36, 66, 122, 145};

struct Tables {
  std::vector<GasLibraryRecord> full1, full2, shortTable;
};

// Built once by the first caller and kept, so the spans handed out below stay valid until the
// program ends. Table 2 is copied only after the telling rows are in, because it patches nothing
// but offset 104.
const Tables& BuiltIn() {
  static const Tables tables = [] {
    Tables t;
    t.full1.resize(kFullTableRows);
    const auto gases = modkit::LibraryGases();
    for (size_t i = 0; i < kFullTableRows; ++i) {
      GasLibraryRecord& r = t.full1[i];
      r.fill(0);
      SetFieldText(r, 0, 48, gases[i].name);
      SetFieldText(r, 48, 16, gases[i].formula);
      SetFieldText(r, 64, 16, gases[i].cas);
    }
    for (const TellingRow& row : kTelling) {
      GasLibraryRecord& r = t.full1[row.row];
      PutF32(r, 80, row.mw);
      for (int k = 0; k < 3; ++k) PutF32(r, 84 + 4 * k, row.cf[k]);
      for (int k = 0; k < 3; ++k) PutF32(r, 96 + 4 * k, row.further[k]);
      for (int k = 0; k < 5; ++k) PutI32(r, 108 + 4 * k, row.ints[k]);
    }
    t.full2 = t.full1;
    for (const TellingRow& row : kTelling) PutF32(t.full2[row.row], 104, row.table2At104);
    // Leaving rows out shifts the ones behind them: full row 27 becomes short row 26 and full row
    // 37 short row 35, so a row number names a gas only together with its table. 227 rows less 5
    // leave 222.
    for (size_t i = 0; i < kFullTableRows; ++i) {
      if (std::find(std::begin(kNotInShort), std::end(kNotInShort), i) != std::end(kNotInShort)) continue;
      const GasLibraryRecord& f = t.full1[i];
      GasLibraryRecord s{};
      std::copy_n(f.begin(), 64, s.begin());  // name and formula
      // Short rows carry no CAS number and no further factors: the four floats from 80 move down
      // to 64, the five integers from 108 to 80.
      for (int k = 0; k < 4; ++k) PutF32(s, 64 + 4 * k, GetF32(f, 80 + 4 * k));
      for (int k = 0; k < 5; ++k) PutI32(s, 80 + 4 * k, GetI32(f, 108 + 4 * k));
      PutI32(s, 100, GetI32(f, 124));  // span 2 as span
      t.shortTable.push_back(s);
    }
    return t;
  }();
  return tables;
}

// Low byte first: 0x8001 is stored as 01 80. The link's list commands use the opposite order, so
// this helper does not fit there.
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
uint16_t GetU16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t GetU32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool SameCalEntry(const GasCalEntry& a, const GasCalEntry& b) {
  if (GetU32(a, 0) != GetU32(b, 0) || GetU16(a, 4) != GetU16(b, 4) || GetU16(a, 6) != GetU16(b, 6)) return false;
  for (size_t at = 8; at < 24; at += 4)
    if (GetF32(a, at) != GetF32(b, at)) return false;
  return std::equal(a.begin() + 24, a.end(), b.begin() + 24);
}

bool SameCustomEntry(std::span<const uint8_t> a, std::span<const uint8_t> b, GasLayout layout) {
  for (int column = 1; column <= 11; ++column)
    if (!SameCustomField(a, b, layout, column)) return false;
  return true;
}

}  // namespace

std::string FieldText(std::span<const uint8_t> record, size_t offset, size_t width) {
  if (record.size() < offset + width) return {};
  const char* p = reinterpret_cast<const char*>(record.data() + offset);
  return std::string(p, strnlen(p, width));
}

void SetFieldText(std::span<uint8_t> record, size_t offset, size_t width, std::string_view ansi) {
  // Clearing the whole field first removes the tail of a longer old text. At most width - 1 bytes
  // are copied, so a 48-byte name keeps 47 and a closing zero. The record must reach offset +
  // width.
  std::fill_n(record.begin() + long(offset), width, 0);
  std::copy_n(ansi.begin(), std::min(ansi.size(), width - 1), record.begin() + long(offset));
}

float GetF32(std::span<const uint8_t> record, size_t offset) {
  const uint32_t bits = GetU32(record, offset);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

int32_t GetI32(std::span<const uint8_t> record, size_t offset) { return int32_t(GetU32(record, offset)); }

void PutF32(std::span<uint8_t> record, size_t offset, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutI32(record, offset, int32_t(bits));
}

void PutI32(std::span<uint8_t> record, size_t offset, int32_t v) {
  const uint32_t u = uint32_t(v);
  for (int k = 0; k < 4; ++k) record[offset + size_t(k)] = uint8_t(u >> (8 * k));
}

void CModuleData::CopyFrom(const CModuleData& source) {
  if (&source == this) return;
  // dataPresent belongs to this object and survives the copy; the rest, gas table and header
  // included, comes from the source.
  const int32_t keep = dataPresent;
  *this = source;
  dataPresent = keep;
}

std::span<const uint8_t> CModuleData::EntryInForce(size_t slot) const {
  if (HasExtendedEntries()) return customGasEx[slot];
  return customGas[slot];
}

std::span<uint8_t> CModuleData::EntryInForce(size_t slot) {
  if (HasExtendedEntries()) return customGasEx[slot];
  return customGas[slot];
}

void CModuleData::MirrorExtendedEntries() {
  if (!HasExtendedEntries()) return;
  // The base slot takes the leading kCustomGasSize bytes; what an extended slot holds beyond them
  // has no place there.
  for (size_t s = 0; s < kCustomSlots; ++s) std::copy_n(customGasEx[s].begin(), kCustomGasSize, customGas[s].begin());
}

// The order is the length without its own four bytes, custom entries, calibration entries, both
// lists, version, calRefIndex, then the extended entries if in force. Unpack relies on the same
// order, so the two must change together.
std::vector<uint8_t> CModuleData::Pack() const {
  const bool extended = HasExtendedEntries();
  std::vector<uint8_t> b(extended ? kBlobExtended : kBlobBase, 0);
  const uint32_t length = uint32_t(b.size() - 4);
  for (int k = 0; k < 4; ++k) b[size_t(k)] = uint8_t(length >> (8 * k));
  size_t at = 4;
  for (const auto& e : customGas) at = size_t(std::copy(e.begin(), e.end(), b.begin() + long(at)) - b.begin());
  for (const auto& e : calReference) at = size_t(std::copy(e.begin(), e.end(), b.begin() + long(at)) - b.begin());
  for (GasRef r : myGasList) PutU16(b, at, r), at += 2;
  for (GasRef r : lastTenGasList) PutU16(b, at, r), at += 2;
  PutU16(b, at, libraryVersion);
  b[at + 2] = calRefIndex;
  at += 3;
  if (extended)
    for (const auto& e : customGasEx) at = size_t(std::copy(e.begin(), e.end(), b.begin() + long(at)) - b.begin());
  return b;
}

bool CModuleData::Unpack(std::span<const uint8_t> blob) {
  if (blob.size() < kBlobBase) return false;
  // The sum is taken in 64 bits: a length of 0xFFFFFFFF would wrap to 3 in 32 bits and pass.
  if (uint64_t(GetU32(blob, 0)) + 4 > blob.size()) return false;
  // The fixed offsets 2716 and 2718 depend on the entry sizes and counts before them. The version
  // is read before anything is stored, so a refused blob leaves this object unchanged.
  const uint16_t version = GetU16(blob, 2716);
  // A newer library without its extended block is refused rather than
  // completed: the module would otherwise write zeros to the instrument's
  // custom gases on the next Set.
  if (version > 3 && blob.size() < kBlobExtended) return false;
  size_t at = 4;
  for (auto& e : customGas) std::copy_n(blob.begin() + long(at), e.size(), e.begin()), at += e.size();
  for (auto& e : calReference) std::copy_n(blob.begin() + long(at), e.size(), e.begin()), at += e.size();
  for (GasRef& r : myGasList) r = GetU16(blob, at), at += 2;
  for (GasRef& r : lastTenGasList) r = GetU16(blob, at), at += 2;
  libraryVersion = version;
  calRefIndex = blob[2718];
  at = kBlobBase;
  if (version > 3)
    for (auto& e : customGasEx) std::copy_n(blob.begin() + long(at), e.size(), e.begin()), at += e.size();
  return true;
}

// Both records must share one layout, since this one's is used to read both. Version, header and
// gas table take no part.
bool CModuleData::IsSameAs(const CModuleData& o) const {
  if (calRefIndex != o.calRefIndex || myGasList != o.myGasList || lastTenGasList != o.lastTenGasList) return false;
  for (size_t s = 0; s < kCustomSlots; ++s)
    if (!SameCustomEntry(EntryInForce(s), o.EntryInForce(s), LayoutInForce())) return false;
  for (size_t e = 0; e < kCalEntries; ++e)
    if (!SameCalEntry(calReference[e], o.calReference[e])) return false;
  return true;
}

// The kind chooses what is compared: 0 all that can be edited, 1 the calibration index, 2 one
// custom cell, 3 one My Gas List row. Rows count from 1; a row out of range or an unknown kind
// counts as the same.
bool CModuleData::IsSameEdit(const CModuleData& o, int kind, int row, int column) const {
  switch (kind) {
    case 0:
      if (calRefIndex != o.calRefIndex || myGasList != o.myGasList) return false;
      for (size_t s = 0; s < kCustomSlots; ++s)
        if (!SameCustomEntry(EntryInForce(s), o.EntryInForce(s), LayoutInForce())) return false;
      return true;
    case 1: return calRefIndex == o.calRefIndex;
    case 2:
      if (row < 1 || row > int(kCustomSlots)) return true;
      return SameCustomField(EntryInForce(size_t(row - 1)), o.EntryInForce(size_t(row - 1)), LayoutInForce(), column);
    case 3:
      if (row < 1 || row > int(kListEntries)) return true;
      return myGasList[size_t(row - 1)] == o.myGasList[size_t(row - 1)];
    default: return true;
  }
}

std::string CustomFieldText(std::span<const uint8_t> entry, GasLayout layout, int column) {
  char text[64];
  if (column == 1) return FieldText(entry, 0, kNameField);
  if (column >= 2 && column <= 5) {
    // Columns 2 to 5 are consecutive floats from layout.mw and 6 to 11 consecutive integers from
    // layout.alarms: column 4 lies at mw + 8, column 11 at alarms + 20.
    std::snprintf(text, sizeof text, "%.3f", double(GetF32(entry, layout.mw + 4 * size_t(column - 2))));
    return text;
  }
  if (column >= 6 && column <= 11) {
    std::snprintf(text, sizeof text, "%d", GetI32(entry, layout.alarms + 4 * size_t(column - 6)));
    return text;
  }
  return {};
}

void SetCustomField(std::span<uint8_t> entry, GasLayout layout, int column, std::string_view text) {
  // strtof and strtol need a closing zero, which a string_view does not promise. Text without a
  // leading number becomes 0.
  const std::string s(text);
  if (column == 1) SetFieldText(entry, 0, kNameField, s.substr(0, kMaxName));
  else if (column >= 2 && column <= 5)
    PutF32(entry, layout.mw + 4 * size_t(column - 2), std::strtof(s.c_str(), nullptr));
  else if (column >= 6 && column <= 11)
    PutI32(entry, layout.alarms + 4 * size_t(column - 6), int32_t(std::strtol(s.c_str(), nullptr, 10)));
}

bool SameCustomField(std::span<const uint8_t> a, std::span<const uint8_t> b, GasLayout layout, int column) {
  // Comparing up to the first zero keeps leftover bytes behind the terminator from counting as a
  // change.
  if (column == 1) return FieldText(a, 0, kNameField) == FieldText(b, 0, kNameField);
  if (column >= 2 && column <= 5) {
    const size_t at = layout.mw + 4 * size_t(column - 2);
    return GetF32(a, at) == GetF32(b, at);
  }
  if (column >= 6 && column <= 11) {
    const size_t at = layout.alarms + 4 * size_t(column - 6);
    return GetI32(a, at) == GetI32(b, at);
  }
  return true;
}

std::span<const GasLibraryRecord> BuiltInFullTable(int which) {
  return which == 2 ? BuiltIn().full2 : BuiltIn().full1;
}

std::span<const GasLibraryRecord> BuiltInShortTable() { return BuiltIn().shortTable; }

void ResetGasTable(CModuleData& record) {
  const uint16_t lamp = record.header.GetLampType();
  // Lamp types 2, 3 and 4 get full table 1, others table 2. The header must be in place first, as
  // the lamp type comes from it.
  const auto table = BuiltInFullTable(lamp == 2 || lamp == 3 || lamp == 4 ? 1 : 2);
  record.gasTable.assign(table.begin(), table.end());
}

size_t RowCountInForce(const CModuleData& d) {
  return d.HasExtendedEntries() ? d.gasTable.size() : kShortTableRows;
}

std::string RowName(const CModuleData& d, size_t row) {
  if (row >= RowCountInForce(d)) return {};
  return FieldText(d.HasExtendedEntries() ? d.gasTable[row] : BuiltInShortTable()[row], 0, kNameField);
}

std::string RowFormula(const CModuleData& d, size_t row) {
  if (row >= RowCountInForce(d)) return {};
  return FieldText(d.HasExtendedEntries() ? d.gasTable[row] : BuiltInShortTable()[row], 48, 16);
}

}  // namespace gaslib
