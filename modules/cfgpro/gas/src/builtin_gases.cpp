/*
 * Supplies gas data held in the program itself: four tables of 227 gas records, 128 bytes to a
 * record, and a separate list of toxic gases with default match records. The four tables are
 * assembled on first use from the library gas list, corrected by the text exceptions and then
 * overlaid with the telling rows. Later calls share that one copy, and the returned spans point
 * into it. The toxic gas functions pack constant rows little-endian into byte records.
 */
#include "cfgpro/builtin_gases.h"

#include <array>
#include <cstring>
#include <mutex>

#include "modkit/library_gases.h"
#include "platform/byte_io.h"
#include "platform/text.h"

namespace cfgpro {

namespace {

struct ToxicGas {
  const char* formula;
  const char* name;
  float value64;
  uint8_t unit;
  uint8_t byte69;
  float massWeight;
  uint16_t purge;
  uint16_t soak;
};

struct DefaultMatch {
  uint8_t row;
  uint8_t gas;
  uint32_t attribute, span, concentration;
  uint8_t sensorTolerance, gasTolerance, sensorFormat, gasFormat;
};

#include "builtin_tables.inc"

// The table type and the loops below spell out 227, so a list of another length must stop the
// build rather than be read past its end.
static_assert(modkit::kLibraryGasCount == 227, "the library gas tables hold 227 records");

// Where one table's text differs from the library list: the formula and the
// CAS number (null: the list's).
struct TextException {
  int table;
  uint32_t gas;
  const char* formula;
  const char* cas;
};
const TextException kTextExceptions[] = {
    {0, 10, "H3N", nullptr},
    {1, 67, nullptr, "507-55-1"},
    {1, 154, nullptr, "108-87-2"},
    {1, 161, nullptr, "556-61-6"},
};

struct TellingRow {
  uint32_t gas;
  int table;
  const char* formula;
  const char* cas;
  double factors[5];  // mass weight, CF 9.8, CF 10.6, CF 11.7, CF LEL
  int has100;
  double v100;
  int has104;
  double v104;
  int32_t alarms[5];  // High, Low, TWA, STEL, Span
};

const TellingRow kTellingRows[] = {
#include "telling_rows.inc"
};

using Table = std::array<uint8_t, 227 * 128>;

// Text goes in first: a telling row then rewrites the formula and CAS of its record, so it wins
// over an exception for the same gas. A record with no telling row keeps zeros from byte 80 on.
std::array<Table, 4> BuildTables() {
  std::array<Table, 4> tables{};
  const auto gases = modkit::LibraryGases();
  for (int table = 0; table < 4; ++table) {
    Table& t = tables[table];
    t.fill(0);
    for (size_t g = 0; g < 227; ++g) {
      std::string_view formula = gases[g].formula, cas = gases[g].cas;
      for (const TextException& x : kTextExceptions) {
        if (x.table != table || x.gas != g) continue;
        if (x.formula) formula = x.formula;
        if (x.cas) cas = x.cas;
      }
      velmora::ByteWriter w(t.data() + g * 128, 80);
      w.fixedString(velmora::toAnsi(gases[g].name), 48);
      w.fixedString(formula, 16);
      w.fixedString(cas, 16);
    }
  }
  for (const TellingRow& r : kTellingRows) {
    if (r.table < 0 || r.table > 3 || r.gas >= 227) continue;
    velmora::ByteWriter text(tables[r.table].data() + r.gas * 128 + 48, 32);
    text.fixedString(r.formula, 16);
    text.fixedString(r.cas, 16);
    // Values follow one another without gaps, so the optional floats shift the alarms. Five
    // factors fill bytes 80 to 99; the alarms start at 100 with no optional float, at 104 with one
    // and at 108 with both, which ends the record at exactly 128.
    velmora::ByteWriter nums(tables[r.table].data() + r.gas * 128 + 80, 48);
    for (double f : r.factors) nums.f32le(static_cast<float>(f));
    // +100: T0 starts its alarm values here; T1 keeps a float; T2 and T3 a
    // float and the second CF LEL.
    if (r.has100) nums.f32le(static_cast<float>(r.v100));
    if (r.has104) nums.f32le(static_cast<float>(r.v104));
    for (int32_t a : r.alarms) nums.i32le(a);
  }
  return tables;
}

const std::array<Table, 4>& Tables() {
  static const std::array<Table, 4> tables = BuildTables();
  return tables;
}

}  // namespace

std::span<const uint8_t> BuiltInGasTable(int t) {
  if (t < 0 || t > 3) return {};
  return Tables()[t];
}

std::span<const uint8_t> BuiltInGasRecord(int t, uint32_t gasIndex) {
  if (t < 0 || t > 3 || gasIndex >= 227) return {};
  return std::span<const uint8_t>(Tables()[t]).subspan(gasIndex * 128, 128);
}

std::vector<std::string> FillBuiltInGasNames() {
  std::vector<std::string> out;
  for (const ToxicGas& g : kToxicGases) out.emplace_back(g.name);
  return out;
}

// Packs 80 bytes with the formula ahead of the name, the reverse of the gas table records. An
// index out of range leaves `out` untouched.
bool GetBuiltInGasName(uint32_t index, uint8_t out[kToxicGasSize]) {
  if (index >= kToxicGasCount) return false;
  const ToxicGas& g = kToxicGases[index];
  velmora::ByteWriter w(out, kToxicGasSize);
  w.fixedString(g.formula, 16);
  w.fixedString(g.name, 48);
  w.f32le(g.value64);
  w.u8(g.unit);
  w.u8(g.byte69);
  w.u16le(0);
  w.f32le(g.massWeight);
  w.u16le(g.purge);
  w.u16le(g.soak);
  return true;
}

// The match is exact, case included; 0xFF means the name is not there.
uint8_t FindBuiltInGasIndex(std::string_view name) {
  for (size_t i = 0; i < kToxicGasCount; ++i)
    if (name == kToxicGases[i].name) return static_cast<uint8_t>(i);
  return 0xFF;
}

std::string FormatBuiltInGasName(uint32_t index) {
  return index < kToxicGasCount ? std::string(kToxicGases[index].name) : std::string();
}

namespace {
// A zero attribute marks a row to skip. A kept row becomes 24 bytes: three 32-bit values, four
// single bytes and eight zeros.
std::vector<BuiltInMatch> CalRefs(uint32_t gas, uint8_t rows) {
  std::vector<BuiltInMatch> out;
  if (gas >= kToxicGasCount) return out;
  // The table is kept row by row, so walking it keeps the rows in order.
  for (const DefaultMatch& m : kDefaultMatches) {
    if (m.gas != gas || m.row >= rows || m.attribute == 0) continue;
    BuiltInMatch b{m.row, {}};
    velmora::ByteWriter w(b.record.data(), b.record.size());
    w.u32le(m.attribute);
    w.u32le(m.span);
    w.u32le(m.concentration);
    w.u8(m.sensorTolerance);
    w.u8(m.gasTolerance);
    w.u8(m.sensorFormat);
    w.u8(m.gasFormat);
    w.zeros(8);
    out.push_back(b);
  }
  return out;
}
}  // namespace

// The two differ by one table row: a limit of 29 admits row 28, a limit of 28 stops at row 27.
std::vector<BuiltInMatch> GetBuiltInCalRefs(uint32_t gas) { return CalRefs(gas, 29); }
std::vector<BuiltInMatch> GetBuiltInCalRefsAlt(uint32_t gas) { return CalRefs(gas, 28); }

}  // namespace cfgpro
