/*
 * Checks the gas data at three levels: the built-in tables as raw bytes, the lookups of CGasInfo,
 * and the byte streams it is saved to and loaded from. The table tests read at fixed offsets, so
 * they pin the record layout itself. The lookup tests write header fields first, because Version
 * and SizeAllocated decide which table, record format and custom gas list a later call uses. The
 * stream tests cut a blob or falsify a count or length in it, then check which fields had already
 * been replaced when the load failed.
 */
#include <gtest/gtest.h>

#include "cfgpro/builtin_gases.h"
#include "cfgpro/gas_info.h"
#include "modkit/library_gases.h"
#include "platform/byte_io.h"

using namespace cfgpro;

namespace {

// Reads at an absolute byte offset and not through a named field, so a field that moved within the
// record makes the test fail.
float FloatOf(std::span<const uint8_t> rec, uint32_t at) {
  velmora::ByteReader r(rec);
  float f = 0;
  r.seek(at);
  r.f32le(f);
  return f;
}
int32_t IntOf(std::span<const uint8_t> rec, uint32_t at) {
  velmora::ByteReader r(rec);
  int32_t v = 0;
  r.seek(at);
  r.i32le(v);
  return v;
}

// Sets the three values the lookup tests need; the other fields keep what a new GasSlot holds.
GasSlot Gas(const char* name, const char* formula, float cf106) {
  GasSlot s;
  s.SetNarrow(gasrec::Name, name);
  s.SetNarrow(gasrec::Formula, formula);
  s.SetFloat(gasrec::Cf106, cf106);
  return s;
}

}  // namespace

TEST(BuiltInGases, TellingRowsSitInEachTablesLayout) {
  struct Case {
    int table;
    uint32_t gas;
    const char* name;
    const char* formula;
    float cfLel;
    // The offset of the high alarm differs between tables: 100 in table 0, 104 in table 1 and 108
    // in tables 2 and 3. Offset 96 holds the cfLel figure in all four.
    uint32_t alarmAt;
    int32_t high;
  } cases[] = {
      {0, 130, "Isobutylene", "C4H8", 1.5f, 100, 100000},
      {1, 130, "Isobutylene", "C4H8", 1.6f, 104, 100000},
      {2, 15, "Benzene", "C6H6", 2.2f, 108, 5000},
      {0, 10, "Ammonia", "H3N", 0.8f, 100, 50000},
      {3, 10, "Ammonia", "NH3", 0.8f, 108, 50000},
      {1, 145, "Methane", "CH4", 1.0f, 104, 250000},
  };
  for (const auto& c : cases) {
    auto rec = BuiltInGasRecord(c.table, c.gas);
    ASSERT_EQ(rec.size(), 128u);
    EXPECT_EQ(RecordName(rec), c.name);
    EXPECT_EQ(RecordFormula(rec), c.formula);
    EXPECT_FLOAT_EQ(FloatOf(rec, 96), c.cfLel);
    EXPECT_EQ(IntOf(rec, c.alarmAt), c.high) << c.table << "/" << c.gas;
  }
  // In table 2 offset 104 holds a float, while table 1 has its integer alarm there. A record can
  // therefore be read correctly only if its table is known.
  EXPECT_FLOAT_EQ(FloatOf(BuiltInGasRecord(2, 15), 104), 2.69f);
  EXPECT_FLOAT_EQ(FloatOf(BuiltInGasRecord(1, 145), 80), 16.0f);
  // Gases no table states figures for carry name, formula and CAS number only.
  auto acetone = BuiltInGasRecord(0, 3);
  EXPECT_EQ(RecordName(acetone), "Acetone");
  EXPECT_EQ(RecordFormula(acetone), "C3H6O");
  EXPECT_FLOAT_EQ(FloatOf(acetone, 88), 0.0f);
  EXPECT_EQ(IntOf(acetone, 100), 0);
  EXPECT_EQ(RecordName(BuiltInGasRecord(3, 226)), "Xylene,p-");
  // Each table has 227 records, numbered 0 to 226, and the first number past them gives an empty
  // span.
  EXPECT_TRUE(BuiltInGasRecord(0, 227).empty());
}

// The field has a fixed width and is cut at its first zero byte. A field filled to the end has
// none; find then gives npos and the whole width is returned.
static std::string BuiltInText(std::span<const uint8_t> rec, size_t at, size_t n) {
  std::string s(reinterpret_cast<const char*>(rec.data() + at), n);
  return s.substr(0, s.find('\0'));
}

// The tables do not agree on every CAS number: gas 67 has one number in tables 0 and 3 and another
// in table 1. The cases hold each table to its own text, and to an empty one where it states no
// number.
TEST(BuiltInGases, EveryRecordHasItsFormulaAndTheKnownCasNumbers) {
  struct Case {
    int table;
    uint32_t gas;
    const char* name;
    const char* formula;
    const char* cas;
  } cases[] = {
      {0, 67, "Dichloropentafluoropropane", "C3HCl2F5", "442-56-0"},
      {1, 67, "Dichloropentafluoropropane", "C3HCl2F5", "507-55-1"},
      {3, 67, "Dichloropentafluoropropane", "C3HCl2F5", "442-56-0"},
      {2, 154, "Methylcyclohexane", "C7H14", "107-87-2"},
      {1, 154, "Methylcyclohexane", "C7H14", "108-87-2"},
      {0, 161, "Methyl isothiocyanate", "C2H3NS", "551-61-6"},
      {1, 161, "Methyl isothiocyanate", "C2H3NS", "556-61-6"},
      {0, 0, "Acetaldehyde", "C2H4O", "75-07-0"},
      {1, 1, "Acetic Acid", "C2H4O2", "64-19-7"},
      {2, 36, "Carbon monoxide", "CO", "630-08-0"},
      {3, 124, "Hydrogen sulfide", "H2S", "7783-06-4"},
      {0, 74, "Diesel Fuel #2, whole", "------", ""},
      {1, 170, "Nickel carbonyl in CO", "C4O4Ni", ""},
      {2, 207, "Tolylene-2,4-diisocyanate", "C9H6N2O2", ""},
      {3, 226, "Xylene,p-", "C8H10", ""},
  };
  for (const auto& c : cases) {
    auto rec = BuiltInGasRecord(c.table, c.gas);
    ASSERT_EQ(rec.size(), 128u);
    EXPECT_EQ(RecordName(rec), c.name);
    EXPECT_EQ(RecordFormula(rec), c.formula) << c.table << "/" << c.gas;
    // The CAS number takes the 16 bytes from offset 64.
    EXPECT_EQ(BuiltInText(rec, 64, 16), c.cas) << c.table << "/" << c.gas;
  }
  // Every record of every table is the shared library list's gas (the gas
  // library module builds its stand-in tables from the same list), so no
  // formula is left empty.
  const auto list = modkit::LibraryGases();
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(BuiltInGasTable(t).size(), 227u * 128u);
    for (uint32_t g = 0; g < 227; ++g) {
      auto rec = BuiltInGasRecord(t, g);
      EXPECT_EQ(RecordName(rec), list[g].name);
      EXPECT_NE(RecordFormula(rec), "") << t << "/" << g;
      // Table 0 writes ammonia as H3N where the shared list has NH3, so this one record is left
      // out of the comparison.
      if (!(t == 0 && g == 10)) EXPECT_EQ(RecordFormula(rec), list[g].formula) << t << "/" << g;
    }
  }
}

TEST(BuiltInGases, FullTableFiguresOfTheLibraryModuleSitInT2AndT3) {
  // The same gas is taken from both tables: offset 104 gives 1.95 in table 2 and 4.1 in table 3,
  // so mixing up the two tables would be noticed.
  auto t2 = BuiltInGasRecord(2, 0), t3 = BuiltInGasRecord(3, 0);
  EXPECT_FLOAT_EQ(FloatOf(t2, 80), 44.1f);
  EXPECT_FLOAT_EQ(FloatOf(t2, 88), 6.0f);
  EXPECT_FLOAT_EQ(FloatOf(t2, 92), 3.3f);
  EXPECT_FLOAT_EQ(FloatOf(t2, 96), 1.8f);
  EXPECT_FLOAT_EQ(FloatOf(t2, 104), 1.95f);
  EXPECT_FLOAT_EQ(FloatOf(t3, 104), 4.1f);
  EXPECT_EQ(IntOf(t3, 108), 25000);
  EXPECT_EQ(IntOf(t3, 124), 25000);
  EXPECT_FLOAT_EQ(FloatOf(BuiltInGasRecord(3, 1), 104), 6.9f);
  EXPECT_FLOAT_EQ(FloatOf(BuiltInGasRecord(2, 1), 88), 22.0f);
  EXPECT_EQ(IntOf(BuiltInGasRecord(2, 3), 108), 500000);
  EXPECT_FLOAT_EQ(FloatOf(BuiltInGasRecord(2, 3), 96), 2.2f);
  // Where the tables' own layouts hold no stated figure, nothing is made up.
  EXPECT_FLOAT_EQ(FloatOf(BuiltInGasRecord(0, 0), 80), 0.0f);
  EXPECT_EQ(IntOf(BuiltInGasRecord(1, 1), 104), 0);
}

TEST(BuiltInGases, ToxicListAndDefaultMatches) {
  // This index counts within the short list of 26 names, not within the tables of 227: Isobutylene
  // is 18 here and 130 there. The search is case-sensitive and gives 0xFF when nothing matches.
  EXPECT_EQ(FindBuiltInGasIndex("Isobutylene"), 18);
  EXPECT_EQ(FindBuiltInGasIndex("isobutylene"), 0xFF);
  EXPECT_EQ(FillBuiltInGasNames().size(), 26u);
  uint8_t entry[80];
  // The fill pattern shows that a refused call leaves the caller's buffer alone. 26 is the first
  // index past the list.
  std::fill(std::begin(entry), std::end(entry), 0xCC);
  EXPECT_FALSE(GetBuiltInGasName(26, entry));
  EXPECT_EQ(entry[0], 0xCC);
  ASSERT_TRUE(GetBuiltInGasName(21, entry));
  EXPECT_EQ(entry[68], 39);
  EXPECT_EQ(entry[69], 0x20);
  EXPECT_FLOAT_EQ(FloatOf(std::span<const uint8_t>(entry, 80), 72), 88.8f);
  EXPECT_EQ(entry[76], 20);

  struct Case {
    uint32_t gas;
    // The two lists may differ for one gas: gas 1 has row 28 in the first list and not in the
    // alternative one. The index 26, past the names, gives two empty lists instead of an error.
    std::vector<uint8_t> rows;
    std::vector<uint8_t> altRows;
  } cases[] = {
      {22, {18, 22}, {18, 22}},
      {1, {1, 5, 7, 8, 13, 14, 15, 28}, {1, 5, 7, 8, 13, 14, 15}},
      {24, {27}, {27}},
      {26, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rows, alt;
    for (const auto& m : GetBuiltInCalRefs(c.gas)) rows.push_back(m.row);
    for (const auto& m : GetBuiltInCalRefsAlt(c.gas)) alt.push_back(m.row);
    EXPECT_EQ(rows, c.rows) << c.gas;
    EXPECT_EQ(alt, c.altRows) << c.gas;
  }
  auto nitrogen = GetBuiltInCalRefs(22);
  EXPECT_EQ(nitrogen[0].record[0], 0x00);
  EXPECT_EQ(nitrogen[0].record[1], 0x01);
  auto cl2 = GetBuiltInCalRefs(10);  // row 14: 0x10, 6/10, 3/3, 32/32
  // Row 14 is looked for by its number, since its place among the matches is not fixed here.
  // Without the flag the test would pass if the row were absent.
  bool found = false;
  for (const auto& m : cl2)
    if (m.row == 14) {
      found = true;
      EXPECT_EQ(m.record[0], 0x10);
      EXPECT_EQ(m.record[4], 6);
      EXPECT_EQ(m.record[8], 10);
      EXPECT_EQ(m.record[14], 32);
      EXPECT_EQ(m.record[15], 32);
    }
  EXPECT_TRUE(found);
}

TEST(GasLibrary, LookupsFollowFormatAndLamp) {
  CGasInfo g;
  // Each entry is a sensor type with its list of gas numbers. Numbers from 227 on mean custom
  // gases, of which there are eight, so 300 is past 227 + 8 and has no name. In the list of type 4
  // the numbers count custom gases directly: 0 is the first and 9 does not exist.
  g.igtTables.push_back({0, {130, 15, 300}});
  g.igtTables.push_back({4, {0, 9}});
  g.headerBlock.Set(header::Version, 2);  // lamp code 2: names from T1
  EXPECT_EQ(g.GetSensorGasName(0, 0), "Isobutylene (C4H8)");
  EXPECT_EQ(g.GetSensorGasLabel(1, 0), "Benzene");
  EXPECT_EQ(g.GetSensorGasName(2, 0), "N/A");
  EXPECT_EQ(g.GetSensorGasName(5, 0), "N/A");
  g.customGas1[0].SetNarrow(gasrec::Name, "My gas");
  // Two factor fields are filled on two different custom gases, because type 0 takes its factor
  // from Cf106 and type 1 from Cf98.
  g.customGas1[0].SetFloat(gasrec::Cf106, 3.5f);
  g.customGas1[7].SetFloat(gasrec::Cf98, 4.5f);
  EXPECT_EQ(g.GetSensorGasName(0, 4), "My gas");
  EXPECT_EQ(g.GetSensorGasName(1, 4), "N/A");

  struct Case {
    int type;
    uint32_t gas;
    bool written;
    float value;
  } cases[] = {
      {0, 227, true, 3.5f},     // past the table: custom gas 0
      {1, 227 + 7, true, 4.5f}, // custom gas 7
      {0, 227 + 8, false, 0},   // no custom gas 8
      {4, 130, true, 0.0f},     // CUSTOM never has a factor
      {3, 130, true, 1.6f},     // T1's CF LEL
  };
  for (const auto& c : cases) {
    // The start value of -1 tells a factor of 0, which is written, from a call that writes
    // nothing.
    float out = -1;
    EXPECT_EQ(g.GetGasProperty(c.type, c.gas, &out, false), c.written) << c.gas;
    EXPECT_FLOAT_EQ(out, c.written ? c.value : -1.0f) << c.gas;
  }
  g.headerBlock.Set(header::Version, 3);
  float lel = 0;
  ASSERT_TRUE(g.GetGasProperty(3, 130, &lel, true));
  EXPECT_FLOAT_EQ(lel, 2.19f);
  EXPECT_EQ(g.FindIgtType("PID106 4R"), 3);
  EXPECT_EQ(g.FindIgtType("PID98"), 1);
  // Gives the place of a gas number within the list of a type: 15 is second in {130, 15, 300}, so
  // 1; a number not in the list gives -1.
  EXPECT_EQ(g.FindSensorGasPosition(0, 15), 1);
  EXPECT_EQ(g.FindSensorGasPosition(0, 16), -1);
  EXPECT_EQ(g.GetSensorGasIndex(0, 7), 0xFFFF);
}

TEST(GasLibrary, SecondFormatUsesItsOwnRecords) {
  CGasInfo g;
  // A size of 144 selects the second record format. Names and factors then come from gasTable and
  // customGas2 instead of the built-in tables and customGas1.
  g.headerBlock.Set(header::SizeAllocated, 144);
  g.gasTable = {Gas("A", "a", 1), Gas("B", "b", 2)};
  g.gasTable[1].SetFloat(gasrec::Cf106_4R, 6.5f);
  g.customGas2[0].SetNarrow(gasrec::Name, "Second");
  g.customGas1[0].SetNarrow(gasrec::Name, "First");
  g.igtTables.push_back({5, {1}});
  float f = 0;
  ASSERT_TRUE(g.GetGasProperty(5, 1, &f, false));
  EXPECT_FLOAT_EQ(f, 6.5f);
  EXPECT_EQ(g.GetGasName(2), "N/A");
  EXPECT_EQ(g.GetSensorGasName(0, 5), "B (b)");
  // The same name gave type 3 in the first format, so the type numbers cannot be carried over from
  // one format to the other.
  EXPECT_EQ(g.FindIgtType("PID106 4R"), 5);
  // The custom list comes from the library's own format.
  EXPECT_EQ(g.GetCustomGasList()[0], "1 - Second");
  g.headerBlock.Set(header::SizeAllocated, 128);
  EXPECT_EQ(g.GetCustomGasList()[0], "1 - First");
}

TEST(GasLibrary, GasListSortsByNameAndDropsTheUnusable) {
  CGasInfo g;
  g.gasTable.assign(12, GasSlot());
  g.gasTable[11] = Gas("acetone", "", 1);
  g.gasTable[2] = Gas("Zinc", "", 1);
  g.gasTable[5] = Gas("Blocked", "", 200);
  g.gasTable[6] = Gas("", "", 1);
  g.igtTables.push_back({0, {2, 5, 6, 11}});
  // Gas 5 is dropped for its factor of 200 and gas 6 for its empty name. The numbers shown count
  // from one, so index 11 reads 12. A byte-wise sort of the names would put "Zinc" before
  // "acetone".
  const std::vector<std::string> expected = {"12 - acetone", "3 - Zinc"};
  EXPECT_EQ(g.FillGasList(0), expected);
  EXPECT_TRUE(g.FillGasList(1).empty());
}

TEST(GasLibrary, BuiltInResetTakesTheLampsTable) {
  CGasInfo g;
  g.headerBlock.Set(header::Version, 2);
  g.ResetToBuiltInTable();
  ASSERT_EQ(g.gasTable.size(), 227u);
  EXPECT_FLOAT_EQ(FloatOf(g.gasTable[15].bytes(), 104), 2.69f);  // T2
  // The built-in record has 128 bytes and the slot has more, so the rest of the slot must be zero
  // after the reset.
  EXPECT_EQ(g.gasTable[15].Get(Field{128, 4}), 0u);
  g.headerBlock.Set(header::Version, 7);
  g.ResetToBuiltInTable();
  EXPECT_FLOAT_EQ(FloatOf(g.gasTable[15].bytes(), 104), 5.0f);  // T3
  // gasTable1 holds the same table as packed 128-byte records, so gas 15 starts at byte 1920.
  EXPECT_FLOAT_EQ(FloatOf(std::span<const uint8_t>(g.gasTable1).subspan(15 * 128, 128), 104), 5.0f);
}

TEST(GasBlobs, Gas2RoundTripsAndAShortStreamKeepsWhatItRead) {
  CGasInfo g;
  g.gasTable = {Gas("A", "a", 1), Gas("B", "b", 2)};
  g.customGas2[3].SetNarrow(gasrec::Name, "Custom");
  const auto blob = g.SaveGas2Blob();
  // The stream is a 4-byte length, eight custom gases of 144 bytes and a 4-byte count, 1160 in
  // all, then the two slots of 144. The length word does not count itself, hence 1156 + 288.
  ASSERT_EQ(blob.size(), 1160u + 288u);
  EXPECT_EQ(blob[0] | blob[1] << 8, 1156 + 288);
  CGasInfo h;
  ASSERT_TRUE(h.LoadGas2Blob(blob));
  EXPECT_TRUE(h == g);

  // Past the custom gases they are replaced even though the load fails; the
  // gas table is replaced only when all its slots are there.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool customReplaced;
  } cases[] = {
      {"1155 bytes", std::vector<uint8_t>(blob.begin(), blob.begin() + 1155), false},
      {"1156 bytes", std::vector<uint8_t>(blob.begin(), blob.begin() + 1156), true},
      {"1159 bytes", std::vector<uint8_t>(blob.begin(), blob.begin() + 1159), true},
      {"one slot short", std::vector<uint8_t>(blob.begin(), blob.end() - 1), true},
      {"a count that wraps at 32 bits", [&] {
         auto b = std::vector<uint8_t>(blob.begin(), blob.begin() + 1160);
         // 238609295 * 144 is 34359738480, which is eight times 2^32 plus 112. A size worked out
         // in 32 bits would be 112 and hide how many slots the count asks for.
         const uint32_t n = 0x0E38E38F;  // 144 * n wraps to a small number
         for (int i = 0; i < 4; ++i) b[1156 + i] = static_cast<uint8_t>(n >> (8 * i));
         return b;
       }(), true},
  };
  for (const auto& c : cases) {
    CGasInfo k;
    // The blob has no name in slot 0 and "Custom" in slot 3. A replaced list thus shows an empty
    // name in slot 0, and a kept one still shows "Keep".
    k.customGas2[0].SetNarrow(gasrec::Name, "Keep");
    k.gasTable = {Gas("Kept", "k", 9)};
    const CGasInfo before = k;
    EXPECT_FALSE(k.LoadGas2Blob(c.bytes)) << c.what;
    EXPECT_TRUE(k.gasTable == before.gasTable) << c.what;
    EXPECT_EQ(RecordName(k.customGas2[0].bytes()), c.customReplaced ? "" : "Keep") << c.what;
    EXPECT_EQ(RecordName(k.customGas2[3].bytes()), c.customReplaced ? "Custom" : "") << c.what;
  }
}

namespace {

// A GAS stream (without its storage prefix) in layout A or B.
std::vector<uint8_t> GasBlob(bool layoutA, uint32_t calRefs, uint32_t bottles, int dates, long lengthDelta = 0) {
  velmora::ByteWriter w;
  w.u32le(0);
  for (int i = 0; i < 8; ++i) {
    uint8_t rec[128] = {};
    rec[0] = static_cast<uint8_t>('a' + i);
    w.bytes(rec, 128);
  }
  w.u32le(2);
  w.i32le(0);
  w.u32le(3);
  for (uint16_t v : {1, 2, 3}) w.u16le(v);
  w.i32le(3);
  w.u32le(0);
  w.u16le(0x0102);
  w.zeros(160);
  w.u32le(calRefs);
  for (uint32_t i = 0; i < calRefs; ++i) {
    std::vector<uint8_t> e(layoutA ? 1432 : 2872, 0);
    e[0] = static_cast<uint8_t>(i + 1);
    if (!layoutA) e[2820] = 1;
    w.bytes(e);
  }
  std::vector<uint8_t> header(1024, 0);
  header[36] = 128;
  w.bytes(header);
  w.u32le(bottles);
  for (uint32_t i = 0; i < bottles; ++i) {
    // Filled so that a reader of the wrong layout meets no plausible count.
    std::vector<uint8_t> b(6365, 0xFF);
    b[2] = 1;
    w.bytes(b);
  }
  if (dates >= 0) {
    w.u32le(static_cast<uint32_t>(dates));
    for (int i = 0; i < dates; ++i) {
      w.u16le(2030);
      w.zeros(14);
    }
  }
  auto bytes = w.take();
  // The length is filled in last, when the size is known, and leaves out its own four bytes. A
  // delta of 10 makes it claim ten bytes more than there are.
  const uint32_t length = static_cast<uint32_t>(static_cast<long>(bytes.size() - 4) + lengthDelta);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(length >> (8 * i));
  return bytes;
}

}  // namespace

TEST(GasBlobs, OlderLayoutsLoadWhole) {
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    bool layoutB, layoutA;
    size_t dates, bottles;
  } cases[] = {
      {"layout B", GasBlob(false, 2, 1, 1), true, false, 1, 1},
      {"layout A fails as B and reads as A", GasBlob(true, 2, 1, 1), false, true, 1, 1},
      {"no calibration entries read either way", GasBlob(true, 0, 1, 1), true, true, 1, 1},
      {"ends after the bottles", GasBlob(false, 1, 2, -1), true, false, 0, 2},
      {"length word past the bytes", GasBlob(false, 1, 3, 2, 10), false, false, 2, 3},
  };
  // A length word past the bytes fails after every field was read.
  for (const auto& c : cases) {
    CGasInfo b, a;
    EXPECT_EQ(b.LoadGasBlob(c.blob), c.layoutB) << c.what;
    // Layout B is tried first; layout A is what is left when it fails.
    const bool readA = a.LoadGasBlobV1(c.blob);
    if (!c.layoutB) EXPECT_EQ(readA, c.layoutA) << c.what;
    // If both loads are expected to fail, the result of layout B is checked, because its fields
    // were filled before the length was found wrong.
    const CGasInfo* loaded = c.layoutB || !c.layoutA ? &b : &a;
    EXPECT_EQ(loaded->igtTables.size(), 2u) << c.what;
    EXPECT_EQ(loaded->igtTables[0].table, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(loaded->gas_lib_ver, 0x0102);
    EXPECT_EQ(loaded->bottleDates.size(), c.dates) << c.what;
    EXPECT_EQ(loaded->bottles.size(), c.bottles) << c.what;
    EXPECT_EQ(RecordName(loaded->customGas1[1].bytes()), "b");
    if (&a == loaded && !loaded->calRefs.empty()) EXPECT_EQ(loaded->calRefs[0].Get(calref::FormFlag), 0u);
  }
  // Cut inside the calibration entries: both layouts fail there and keep
  // the custom gases, gas tables and lists read before.
  auto cut = GasBlob(false, 2, 1, 1);
  // The terms follow the stream: length and custom gases, list count, first list's type and count,
  // its three gases, the empty second list, version, the 160 bytes, entry count. The last 100
  // bytes end inside the first entry, which is too short in both layouts.
  cut.resize(1028 + 4 + 8 + 6 + 8 + 2 + 160 + 4 + 100);
  for (bool layoutA : {false, true}) {
    CGasInfo k;
    k.bottles.assign(4, GasBottle());
    EXPECT_FALSE(layoutA ? k.LoadGasBlobV1(cut) : k.LoadGasBlob(cut));
    EXPECT_EQ(RecordName(k.customGas1[7].bytes()), "h") << layoutA;
    EXPECT_EQ(k.igtTables.size(), 2u) << layoutA;
    EXPECT_EQ(k.gas_lib_ver, 0x0102) << layoutA;
    EXPECT_EQ(k.bottles.size(), 4u) << layoutA << ": the bottles were never reached";
  }
}
