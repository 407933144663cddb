/*
 * Holds a gas library in memory and answers questions about it: which gas sits at a sensor
 * position, its name, formula and factors, and the lists to pick from. A lookup goes from sensor
 * type and position through igtTables to a gas index, then to a record in gasTable, a built-in
 * table or a custom slot. Many lookups branch on IsFirstFormat, because the two formats keep
 * custom gases in different arrays and factors at different offsets. The lamp type, decoded from
 * headerBlock, picks among the built-in tables. The blob methods restore these fields from byte
 * streams.
 */
#include "cfgpro/gas_info.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cfgpro/builtin_gases.h"
#include "modkit/gas_library_header.h"
#include "platform/byte_io.h"
#include "platform/text.h"

namespace cfgpro {

namespace {
// The place in the array is the sensor type number, used in both directions by FindIgtType and
// IgtTypeName, so the order cannot change. The first format uses the five short names below.
const char* const kLongNames[8] = {"PID106 7R", "PID98 7R", "PID117 7R", "LEL",
                                   "CUSTOM",    "PID106 4R", "PID98 4R", "PID117 4R"};
const char* const kShortNames[5] = {"PID106", "PID98", "PID117", "LEL", "CUSTOM"};

// A field need not end in a zero byte: a name that fills its 48 bytes is read whole and no
// further. A record too short for the field gives an empty string.
std::string NarrowField(std::span<const uint8_t> rec, uint32_t offset, uint32_t width) {
  if (rec.size() < offset + width) return {};
  const char* p = reinterpret_cast<const char*>(rec.data() + offset);
  return velmora::fromAnsi(std::string_view(p, strnlen(p, width)));
}

float FloatAt(std::span<const uint8_t> rec, uint32_t offset) {
  velmora::ByteReader r(rec);
  float v = 0;
  if (!r.seek(offset) || !r.f32le(v)) return 0;
  return v;
}

std::string TrimmedName(std::string s) {
  size_t a = s.find_first_not_of(" \t");
  size_t b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string LowerAnsi(const std::string& utf8) {
  std::string a = velmora::toAnsi(utf8);
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a;
}
}  // namespace

std::string RecordName(std::span<const uint8_t> rec) { return NarrowField(rec, 0, 48); }
std::string RecordFormula(std::span<const uint8_t> rec) { return NarrowField(rec, 48, 16); }

CGasInfo::CGasInfo() = default;

// The date counts are compared ahead of std::equal, which takes its length from the first range
// alone and would read past a shorter second one.
bool CGasInfo::operator==(const CGasInfo& o) const {
  return igtTables == o.igtTables && customGas1 == o.customGas1 && gas_lib_ver == o.gas_lib_ver &&
         my_gas_list == o.my_gas_list && last_gas_list == o.last_gas_list && calRefs == o.calRefs &&
         headerBlock == o.headerBlock && bottles == o.bottles &&
         bottleDates.size() == o.bottleDates.size() &&
         std::equal(bottleDates.begin(), bottleDates.end(), o.bottleDates.begin(),
                    [](const SystemTime& a, const SystemTime& b) { return std::memcmp(&a, &b, sizeof a) == 0; }) &&
         gasTable1 == o.gasTable1 && gasTable == o.gasTable && customGas2 == o.customGas2;
}

modkit::GasLibraryHeader CGasInfo::LibraryHeader() const {
  return modkit::GasLibraryHeader::From(headerBlock.bytes());
}

uint16_t CGasInfo::GetLampType() const { return LibraryHeader().GetLampType(); }

std::string CGasInfo::FormatRevision() const { return LibraryHeader().FormatRevision(); }

// 0xFFFF stands for no gas: an unknown type or a position outside its table. The name lookups turn
// it away by their own range checks, which holds while a gas table has fewer than 65536 records.
uint16_t CGasInfo::GetSensorGasIndex(int position, int type) const {
  for (const IGT_Table& t : igtTables)
    if (t.type == type) {
      if (position < 0 || static_cast<size_t>(position) >= t.table.size()) return 0xFFFF;
      return t.table[position];
    }
  return 0xFFFF;
}

int CGasInfo::FindSensorGasPosition(int type, uint16_t gasIndex) const {
  for (const IGT_Table& t : igtTables) {
    if (t.type != type) continue;
    for (size_t p = 0; p < t.table.size(); ++p)
      if (t.table[p] == gasIndex) return static_cast<int>(p);
  }
  return -1;
}

// In the first format an index past gasTable falls back to built-in table 0, so an empty gasTable
// still names gases 0 to 226. The second format has no such fallback.
std::string CGasInfo::GetGasName(uint32_t g) const {
  if (IsFirstFormat()) {
    if (g < gasTable.size()) return RecordName(gasTable[g].bytes());
    if (g < kBuiltInGasCount) return RecordName(BuiltInGasRecord(0, g));
    return "N/A";
  }
  return g < gasTable.size() ? RecordName(gasTable[g].bytes()) : "N/A";
}

// A filled gasTable is used alone; when it is empty the lamp picks the built-in table: lamp 2
// takes table 1, lamps 3 and 5 take table 2, others table 0. On false both strings are left as
// they were.
bool CGasInfo::FirstFormatGas(uint32_t g, int type, std::string& name, std::string& formula) const {
  if (type == kIgtCustom) {
    if (g >= 8) return false;
    name = RecordName(customGas1[g].bytes());
    formula.clear();
    return true;
  }
  const size_t n = gasTable.empty() ? kBuiltInGasCount : gasTable.size();
  if (g >= n) return false;
  std::span<const uint8_t> rec;
  if (!gasTable.empty()) {
    rec = gasTable[g].bytes();
  } else {
    const uint16_t lamp = GetLampType();
    rec = BuiltInGasRecord(lamp == 2 ? 1 : (lamp == 3 || lamp == 5) ? 2 : 0, g);
  }
  name = RecordName(rec);
  formula = RecordFormula(rec);
  return true;
}

std::string CGasInfo::GetSensorGasName(int position, int type) const {
  const uint16_t g = GetSensorGasIndex(position, type);
  std::string name, formula;
  if (IsFirstFormat()) {
    if (!FirstFormatGas(g, type, name, formula)) return "N/A";
    if (type == kIgtCustom) return name;
  } else if (type == kIgtCustom) {
    if (g >= 8) return "N/A";
    name = RecordName(customGas2[g].bytes());
    formula = RecordFormula(customGas2[g].bytes());
  } else {
    if (g >= gasTable.size()) return "N/A";
    name = RecordName(gasTable[g].bytes());
    formula = RecordFormula(gasTable[g].bytes());
  }
  return name + " (" + formula + ")";
}

std::string CGasInfo::GetSensorGasLabel(int position, int type) const {
  const uint16_t g = GetSensorGasIndex(position, type);
  std::string name, formula;
  if (IsFirstFormat()) return FirstFormatGas(g, type, name, formula) ? name : "N/A";
  if (type == kIgtCustom) return g < 8 ? RecordName(customGas2[g].bytes()) : "N/A";
  return g < gasTable.size() ? RecordName(gasTable[g].bytes()) : "N/A";
}

// Gas numbers run on from the table into the eight custom slots: with 300 table gases, number 302
// is custom slot 2. Types without a column and numbers past the last slot give 0 and still return
// true. `out` is written unchecked, so the null test in GetGasProperty has to come first.
bool CGasInfo::GetGasPropertyEx(int type, uint32_t g, float* out) const {
  auto column = [](int t) -> int {
    switch (t) {
      case 0: return 88;
      case 1: return 84;
      case 2: return 92;
      case 3: return 108;
      case 5: return 100;
      case 6: return 96;
      case 7: return 104;
      default: return -1;
    }
  };
  const size_t n = gasTable.size();
  if (g >= n) {
    const size_t k = g - n;
    const int col = column(type);
    *out = k < 8 && col >= 0 ? FloatAt(customGas2[k].bytes(), col) : 0.0f;
    return true;
  }
  const int col = column(type);
  *out = col >= 0 ? FloatAt(gasTable[g].bytes(), col) : 0.0f;
  return true;
}

// Custom gases follow the table here too, from 227 on when gasTable is empty: number 229 is slot
// 2, and 235 is refused with `out` unchanged. `lelVariant` moves type 3 from byte 96 to byte 104,
// for lamps 3 and 5 alone.
bool CGasInfo::GetGasProperty(int type, uint32_t g, float* out, bool lelVariant) const {
  if (!out) return false;
  if (!IsFirstFormat()) return GetGasPropertyEx(type, g, out);
  const size_t n = gasTable.empty() ? kBuiltInGasCount : gasTable.size();
  const uint16_t lamp = GetLampType();
  const bool lamp35 = lamp == 3 || lamp == 5;
  // Offsets do not follow the type order: type 0 reads byte 88 and type 1 byte 84, since the
  // built-in records store CF 9.8 ahead of CF 10.6.
  auto column = [&](int t) -> int {
    switch (t) {
      case 0: return 88;
      case 1: return 84;
      case 2: return 92;
      case 3: return lelVariant && lamp35 ? 104 : 96;
      default: return -1;
    }
  };
  if (g >= n) {
    const size_t k = g - n;
    if (k >= 8) return false;
    const int col = column(type);
    *out = col >= 0 ? FloatAt(customGas1[k].bytes(), col) : 0.0f;
    return true;
  }
  const int col = column(type);
  if (col < 0) {
    *out = 0.0f;
    return true;
  }
  std::span<const uint8_t> rec;
  if (!gasTable.empty())
    rec = gasTable[g].bytes();
  else if (lamp == 2)
    rec = BuiltInGasRecord(1, g);
  else if (lamp == 3)
    rec = BuiltInGasRecord(2, g);
  else if (lamp == 5)
    rec = std::span<const uint8_t>(gasTable1).subspan(g * kGasRecordSize, kGasRecordSize);
  else
    rec = BuiltInGasRecord(0, g);
  *out = FloatAt(rec, col);
  return true;
}

// An unknown name comes back as kIgtLel, so the result alone does not tell a real LEL sensor from
// a failed match.
int CGasInfo::FindIgtType(std::string_view name) const {
  if (IsFirstFormat()) {
    for (int i = 0; i < 5; ++i)
      if (name == kShortNames[i]) return i;
  } else {
    for (int i = 0; i < 8; ++i)
      if (name == kLongNames[i]) return i;
  }
  return kIgtLel;
}

std::string CGasInfo::IgtTypeName(int type) const {
  if (IsFirstFormat()) return type >= 0 && type < 5 ? kShortNames[type] : "";
  return type >= 0 && type < 8 ? kLongNames[type] : "";
}

int CGasInfo::FindCalRefIndex(uint8_t sensorByte) const {
  for (size_t i = 0; i < calRefs.size(); ++i)
    if (calRefs[i].Get(calref::Index) == sensorByte) return static_cast<int>(i);
  return -1;
}

std::vector<std::string> CGasInfo::GetCustomGasList() const {
  // Listed from the records of the library's own format, as every other
  // lookup does.
  std::vector<std::string> out;
  for (int i = 0; i < 8; ++i) {
    const std::string name =
        IsFirstFormat() ? RecordName(customGas1[i].bytes()) : RecordName(customGas2[i].bytes());
    out.push_back(std::to_string(i + 1) + " - " + name);
  }
  return out;
}

// Builds the pick list for one sensor type. The number shown is the gas index plus one, not the
// row: index 41 appears as `42 - name` wherever sorting puts it. An unknown type gives an empty
// list.
std::vector<std::string> CGasInfo::FillGasList(int type) const {
  std::vector<std::string> out;
  const IGT_Table* table = nullptr;
  for (const IGT_Table& t : igtTables)
    if (t.type == type) {
      table = &t;
      break;
    }
  if (!table) return out;
  struct Kept {
    std::string name;
    uint32_t number;
    std::string key;
  };
  std::vector<Kept> kept;
  for (uint16_t g : table->table) {
    std::string name;
    if (!gasTable.empty())
      name = g < gasTable.size() ? RecordName(gasTable[g].bytes()) : std::string();
    else
      name = g < kBuiltInGasCount ? RecordName(BuiltInGasRecord(0, g)) : std::string();
    float factor = 0;
    if (!GetGasProperty(type, g, &factor, false)) factor = 0;
    // A factor of 200 keeps a gas off the list. Floats near 200 lie about 0.000015 apart, so the
    // tolerance matches 200 itself and no neighbour. A failed property lookup counts as 0 and the
    // gas stays listed.
    if (name.empty() || std::fabs(factor - 200.0f) <= 0.00001f) continue;
    kept.push_back({TrimmedName(name), static_cast<uint32_t>(g) + 1, LowerAnsi(name)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.key < b.key; });
  for (const Kept& k : kept) out.push_back(std::to_string(k.number) + " - " + k.name);
  return out;
}

// Lamps 2 to 4 take table 2 and the rest table 3. Both gasTable1 and gasTable are filled, so
// lookups through either see the same gases.
void CGasInfo::ResetToBuiltInTable() {
  const uint16_t lamp = GetLampType();
  std::span<const uint8_t> src = BuiltInGasTable(lamp >= 2 && lamp <= 4 ? 2 : 3);
  std::copy(src.begin(), src.end(), gasTable1.begin());
  gasTable.assign(kBuiltInGasCount, GasSlot());
  for (size_t g = 0; g < kBuiltInGasCount; ++g) gasTable[g].CopyFrom(src.subspan(g * kGasRecordSize, kGasRecordSize), 0);
}

// headerBlock, gasTable, gasTable1, customGas2 and gas_lib_ver are left alone, so the lamp type is
// the same after the call.
void CGasInfo::ClearLists() {
  igtTables.clear();
  for (auto& c : customGas1) c.clear();
  my_gas_list.fill(0);
  last_gas_list.fill(0);
  calRefs.clear();
  bottles.clear();
  bottleDates.clear();
}

// The leading length leaves out its own four bytes: eight custom slots of 144 and the count make
// 1156. With 227 gases it says 33844, and the blob is 33848 bytes long.
std::vector<uint8_t> CGasInfo::SaveGas2Blob() const {
  velmora::ByteWriter w;
  const uint64_t n = gasTable.size();
  w.u32le(static_cast<uint32_t>(1156 + 144 * n));
  for (const GasSlot& s : customGas2) w.bytes(s.bytes());
  w.u32le(static_cast<uint32_t>(n));
  for (const GasSlot& s : gasTable) w.bytes(s.bytes());
  return w.take();
}

// A short or odd stream keeps what was read before the shortfall, so an
// older project still opens with the gases it does hold.
bool CGasInfo::LoadGas2Blob(std::span<const uint8_t> blob) {
  velmora::ByteReader r(blob);
  uint32_t n = 0;
  // The stored length is skipped, not compared. Below 1156 bytes nothing is changed; from there on
  // the custom slots are replaced even when the count after them turns out bad.
  if (blob.size() < 4 + 8 * kGasRecordExSize || !r.skip(4)) return false;
  for (GasSlot& s : customGas2) r.bytes(s.data(), kGasRecordExSize);
  if (!r.u32le(n)) return false;
  // The count is checked against the bytes that are there before anything
  // is sized from it.
  if (static_cast<uint64_t>(n) * kGasRecordExSize > r.remaining()) return false;
  gasTable.assign(n, GasSlot{});
  for (GasSlot& s : gasTable) r.bytes(s.data(), kGasRecordExSize);
  return true;
}

// The two layouts differ in the size of a calRefs entry alone. The shorter one brings no FormFlag,
// so LoadGasBlobLayout sets it to 0.
bool CGasInfo::LoadGasBlob(std::span<const uint8_t> blob) { return LoadGasBlobLayout(blob, kCalRefInfoSize); }
bool CGasInfo::LoadGasBlobV1(std::span<const uint8_t> blob) { return LoadGasBlobLayout(blob, kCalRefInfoSizeA); }

// Every field is replaced as it is read; a shortfall ends the load there
// and keeps what came before it. A count is checked against the bytes that
// are left before anything is sized from it.
bool CGasInfo::LoadGasBlobLayout(std::span<const uint8_t> blob, size_t entrySize) {
  velmora::ByteReader r(blob);
  uint32_t length = 0, count = 0;
  if (!r.u32le(length)) return false;
  if (r.remaining() < customGas1.size() * kGasRecordSize) return false;
  for (GasRecord& g : customGas1) r.bytes(g.data(), kGasRecordSize);
  // A sensor table takes at least eight bytes, its type and its count, so count * 8 is the least
  // that must remain. The product is formed in 64 bits, since a large count would wrap in 32.
  if (!r.u32le(count) || static_cast<uint64_t>(count) * 8 > r.remaining()) return false;
  igtTables.assign(count, IGT_Table{});
  for (IGT_Table& t : igtTables) {
    uint32_t m = 0;
    if (!r.i32le(t.type) || !r.u32le(m) || static_cast<uint64_t>(m) * 2 > r.remaining()) return false;
    t.table.resize(m);
    for (uint16_t& v : t.table) r.u16le(v);
  }
  if (!r.u16le(gas_lib_ver) || !r.bytes(my_gas_list.data(), kCgsListSize) ||
      !r.bytes(last_gas_list.data(), kCgsListSize) || !r.u32le(count))
    return false;
  if (static_cast<uint64_t>(count) * entrySize > r.remaining()) return false;
  calRefs.assign(count, CalRefInfo());
  for (CalRefInfo& c : calRefs) {
    r.bytes(c.data(), entrySize);
    if (entrySize == kCalRefInfoSizeA) c.Set(calref::FormFlag, 0);
  }
  if (!r.bytes(headerBlock.data(), kHeaderBlockSize) || !r.u32le(count)) return false;
  if (static_cast<uint64_t>(count) * kGasBottleSize > r.remaining()) return false;
  bottles.assign(count, GasBottle());
  for (GasBottle& b : bottles) r.bytes(b.data(), kGasBottleSize);
  uint32_t dates = 0;
  // A blob may end after the bottles; the dates are then left empty rather than counted as a
  // shortfall.
  if (r.remaining() >= 4) r.u32le(dates);
  if (static_cast<uint64_t>(dates) * 16 > r.remaining()) return false;
  bottleDates.assign(dates, SystemTime{});
  for (SystemTime& t : bottleDates)
    for (uint16_t* p : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond,
                        &t.wMilliseconds})
      r.u16le(*p);
  // The stored length excludes its own four bytes. When it claims more than the blob holds, the
  // result is false although the fields above were loaded.
  return blob.size() - 4 >= length;
}

}  // namespace cfgpro
