// The gas library's records, built-in tables, grid texts and checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "gaslib/gas_data.h"
#include "gaslib/gas_grids.h"
#include "modkit/library_gases.h"

namespace gaslib {
namespace {

// Fills both layouts with values that tell them apart: slot s has 10 + s at offset 64 of the plain
// entry and 20 + s at offset 80 of the extended one, so a test can see which layout was read. Byte
// 4 of each calibration entry carries its slot number. The last-ten references wrap at 8 to stay
// within the custom slots.
CModuleData Sample(uint16_t version) {
  CModuleData d;
  d.libraryVersion = version;
  d.calRefIndex = 3;
  for (size_t s = 0; s < kCustomSlots; ++s) {
    const std::string name = "Custom " + std::to_string(s + 1);
    SetFieldText(d.customGas[s], 0, kNameField, name);
    SetFieldText(d.customGasEx[s], 0, kNameField, name);
    PutF32(d.customGas[s], 64, 10.0f + float(s));
    PutF32(d.customGasEx[s], 80, 20.0f + float(s));
    d.calReference[s][4] = uint8_t(s);
  }
  for (size_t e = 0; e < kListEntries; ++e) {
    d.myGasList[e] = uint16_t(e);
    d.lastTenGasList[e] = uint16_t(0x8000 | (e % 8));
  }
  return d;
}

// The fixed part is a 4-byte length, 8 plain entries of 104 bytes, 8 calibration entries of 230,
// two lists of 20 bytes, a 2-byte version and the calibration index: 4 + 832 + 1840 + 40 + 3 =
// 2719. Version 4 appends 8 extended entries of 128 bytes, giving 3743. The length word leaves out
// its own four bytes, hence 2715 and 3739.
TEST(GasBlob, PacksAtTheFixedOffsetsAndRefusesWhatItCannotHold) {
  for (uint16_t version : {3, 4}) {
    CModuleData d = Sample(version);
    // A reference with two different non-zero bytes makes the byte order visible at offset 2676,
    // which is 4 + 832 + 1840.
    d.myGasList[0] = 0x8003;
    const auto blob = d.Pack();
    ASSERT_EQ(blob.size(), version < 4 ? 2719u : 3743u);
    EXPECT_EQ(blob[0] | blob[1] << 8, version < 4 ? 2715 : 3739);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&blob[4])), "Custom 1");
    EXPECT_EQ(blob[836 + 4], 0);  // first calibration entry's reference
    EXPECT_EQ(blob[836 + 230 + 4], 1);
    EXPECT_EQ(blob[2676], 0x03);  // little-endian in the blob
    EXPECT_EQ(blob[2677], 0x80);
    EXPECT_EQ(blob[2716], version);
    EXPECT_EQ(blob[2718], 3);
    CModuleData back;
    ASSERT_TRUE(back.Unpack(blob));
    EXPECT_TRUE(back.IsSameAs(d));
    EXPECT_EQ(back.libraryVersion, version);
    // A version 3 blob has no extended block, so those entries come back only with version 4.
    if (version == 4) {
      EXPECT_EQ(back.customGasEx, d.customGasEx);
    }
  }
  // Each refused size still has a length word that agrees with it, so the refusal must come from
  // the size the version needs. The last two rows turn this round: the size is right and the
  // length word lies. With 0xFFFFFFFF, adding 4 in 32 bits would wrap to 3 and look small enough.
  struct Case {
    const char* what;
    uint16_t version;
    size_t size;
    uint32_t lengthWord;
    bool ok;
  } cases[] = {
      {"version 3, whole", 3, 2719, 2715, true},
      {"version 3, a byte short", 3, 2718, 2714, false},
      {"version 4 without its extended block", 4, 2719, 2715, false},
      {"version 4, a byte short", 4, 3742, 3738, false},
      {"length word promises more", 3, 2719, 9999, false},
      {"huge length word", 3, 2719, 0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> blob(c.size, 0);
    for (int k = 0; k < 4; ++k) blob[size_t(k)] = uint8_t(c.lengthWord >> (8 * k));
    // The version takes bytes 2716 and 2717, so the blob must reach past both. The high byte stays
    // zero.
    if (c.size > 2717) {
      blob[2716] = uint8_t(c.version);
    }
    // Version 2 occurs in no case, so a refused Unpack that had already stored the blob's version
    // would show up below.
    CModuleData d = Sample(2);
    const CModuleData before = d;
    EXPECT_EQ(d.Unpack(blob), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_TRUE(d.IsSameAs(before)) << c.what;
      EXPECT_EQ(d.libraryVersion, 2) << c.what;
    }
  }
}

// IsSameEdit takes a kind, a row and a column, with rows counted from 1. Kind 0 compares all the
// edits, 1 the calibration index, 2 one custom-gas cell and 3 one row of the own list; -1 fills
// the arguments a kind does not use.
TEST(GasCompare, SameAsAndSameEditLookAtTheEntryInForce) {
  for (uint16_t version : {3, 4}) {
    const CModuleData a = Sample(version);
    CModuleData b = a;
    b.CopyFrom(a);
    EXPECT_TRUE(a.IsSameAs(b));
    // MW of slot 2 in the entry in force.
    PutF32(b.EntryInForce(1), b.LayoutInForce().mw, 99.5f);
    // The change sits in slot index 1, which is row 2, column 2. Another column of that row, or
    // the same column of row 1, still compares equal.
    EXPECT_FALSE(a.IsSameAs(b)) << version;
    EXPECT_FALSE(a.IsSameEdit(b, 2, 2, 2)) << version;
    EXPECT_TRUE(a.IsSameEdit(b, 2, 2, 3)) << version;
    EXPECT_TRUE(a.IsSameEdit(b, 2, 1, 2)) << version;
    EXPECT_FALSE(a.IsSameEdit(b, 0, -1, -1)) << version;
    EXPECT_TRUE(a.IsSameEdit(b, 1, -1, -1)) << version;
  }
  // With version 4 a high alarm differs only in the extended entry.
  CModuleData a = Sample(4), b = a;
  // Offset 104 of the extended entry is column 6 of the grid. A plain entry is only 104 bytes long
  // and ends before it.
  PutI32(b.customGasEx[0], 104, 77);
  EXPECT_FALSE(a.IsSameAs(b));
  EXPECT_FALSE(a.IsSameEdit(b, 2, 1, 6));
  // What takes no part: version, header, table, formula, the carried bytes.
  b = a;
  b.header.bytes[5] = 1;
  b.gasTable.resize(3);
  SetFieldText(b.customGasEx[0], 48, 16, "C2H6O");
  b.customGasEx[0][96] = 0xAA;
  EXPECT_TRUE(a.IsSameAs(b));
  // A calibration entry's uninterpreted bytes count; its reals compare as reals.
  b = a;
  b.calReference[7][200] = 1;
  EXPECT_FALSE(a.IsSameAs(b));
  b = a;
  // The two zeros differ in their sign bit, so a byte comparison would call these entries
  // different.
  PutF32(a.calReference[0], 8, 0.0f);
  PutF32(b.calReference[0], 8, -0.0f);
  EXPECT_TRUE(a.IsSameAs(b));
  b = a;
  // Index 9 is row 10, so the neighbouring row 9 must still compare equal.
  b.myGasList[9] = 1;
  EXPECT_FALSE(a.IsSameEdit(b, 3, 10, -1));
  EXPECT_TRUE(a.IsSameEdit(b, 3, 9, -1));
  b = a;
  // The last-ten list counts for IsSameAs but is not an edit, so even kind 0 ignores it.
  b.lastTenGasList[0] = 5;
  EXPECT_FALSE(a.IsSameAs(b));
  EXPECT_TRUE(a.IsSameEdit(b, 0, -1, -1));
  // CopyFrom keeps the target's dataPresent.
  CModuleData c;
  // The source is a fresh record whose flag is 0, so a plain assignment would clear this 1.
  c.dataPresent = 1;
  c.CopyFrom(CModuleData());
  EXPECT_EQ(c.dataPresent, 1);
}

// A full row holds the name at 0, the formula at 48, the CAS number at 64 and numbers from 80 on.
// The real at offset 104 differs between the two full tables, 1.95 against 4.1 in row 0, and
// serves below to tell which one was chosen. An extended custom entry has an integer at that same
// offset, so the two layouts must not be mixed.
TEST(GasBuiltInTables, RowsTellingValuesAndTheTableInForce) {
  const auto t1 = BuiltInFullTable(1), t2 = BuiltInFullTable(2), shortTable = BuiltInShortTable();
  ASSERT_EQ(t1.size(), 227u);
  ASSERT_EQ(t2.size(), 227u);
  ASSERT_EQ(shortTable.size(), 222u);
  EXPECT_EQ(FieldText(t1[0], 0, 48), "Acetaldehyde");
  EXPECT_EQ(FieldText(t1[0], 48, 16), "C2H4O");
  EXPECT_EQ(FieldText(t1[0], 64, 16), "75-07-0");
  EXPECT_FLOAT_EQ(GetF32(t1[0], 80), 44.1f);
  EXPECT_FLOAT_EQ(GetF32(t1[0], 88), 6.0f);
  EXPECT_FLOAT_EQ(GetF32(t1[0], 104), 1.95f);
  EXPECT_FLOAT_EQ(GetF32(t2[0], 104), 4.1f);
  EXPECT_FLOAT_EQ(GetF32(t1[1], 104), 3.58f);
  EXPECT_FLOAT_EQ(GetF32(t2[1], 104), 6.9f);
  EXPECT_EQ(GetI32(t1[3], 108), 500000);
  EXPECT_EQ(FieldText(t1[226], 0, 48), "Xylene,p-");
  EXPECT_EQ(FieldText(t1[67], 48, 16), "C3HCl2F5");
  EXPECT_EQ(FieldText(t2[67], 64, 16), "442-56-0");
  EXPECT_EQ(FieldText(t1[145], 64, 16), "74-82-8");
  EXPECT_EQ(FieldText(t1[89], 48, 16), "------");
  EXPECT_EQ(FieldText(t1[88], 64, 16), "");
  // Both full tables are the shared library list, row for row (the
  // configuration module builds its tables from the same list).
  const auto list = modkit::LibraryGases();
  for (size_t g = 0; g < 227; ++g)
    for (const auto* t : {&t1, &t2}) {
      EXPECT_EQ(FieldText((*t)[g], 0, 48), list[g].name);
      EXPECT_EQ(FieldText((*t)[g], 48, 16), list[g].formula);
      EXPECT_EQ(FieldText((*t)[g], 64, 16), list[g].cas);
    }
  EXPECT_EQ(FieldText(t1[26], 0, 48), "Butane, n-");
  // The short table drops five rows and keeps the order.
  EXPECT_EQ(FieldText(shortTable[26], 0, 48), "Butanol, 1-");
  // Five dropped rows move the last one from index 226 to 221. Index 26 above now shows what stood
  // at 27, since "Butane, n-" is gone.
  EXPECT_EQ(FieldText(shortTable[221], 0, 48), "Xylene,p-");
  // Short rows have no CAS text, so the first real sits at 64 instead of 80.
  EXPECT_FLOAT_EQ(GetF32(shortTable[0], 64), 44.1f);
  EXPECT_EQ(GetI32(shortTable[0], 100), 25000);
  for (const auto& row : shortTable)
    for (const char* gone : {"Butane, n-", "Carbon monoxide", "Dichloromethane", "Hydrogen", "Methane"})
      EXPECT_NE(FieldText(row, 0, 48), gone);

  // When the override is 1, the type byte decides: at revision 3, types 3 and 4 give table 2 and
  // type 6 gives table 1. In the rows with override 0 or 0xFFFF the revision decides: 1 gives
  // table 2, and 2, 3 and 4 give table 1.
  struct Case {
    uint16_t revision, override;
    uint8_t type;
    int table;
  } cases[] = {{3, 0xFFFF, 0, 1}, {2, 0, 0, 1}, {4, 0, 0, 1}, {1, 0, 0, 2}, {3, 1, 3, 2}, {3, 1, 6, 1}, {3, 1, 4, 2}};
  for (const auto& c : cases) {
    CModuleData d;
    d.header.bytes[32] = uint8_t(c.revision);
    // The override is a little-endian word, and 0xFFFF needs both of its bytes set.
    d.header.bytes[44] = uint8_t(c.override);
    d.header.bytes[45] = uint8_t(c.override >> 8);
    d.header.bytes[47] = c.type;
    ResetGasTable(d);
    ASSERT_EQ(d.gasTable.size(), 227u);
    EXPECT_FLOAT_EQ(GetF32(d.gasTable[0], 104), c.table == 1 ? 1.95f : 4.1f) << c.revision << "/" << int(c.type);
  }

  CModuleData d;
  d.libraryVersion = 3;
  d.gasTable.assign(t1.begin(), t1.end());
  // Version 3 uses the short table even though gasTable holds 227 rows. Version 4 uses gasTable
  // itself, so clearing it leaves no rows. A row past the end has an empty name, not an error.
  EXPECT_EQ(RowCountInForce(d), 222u);
  EXPECT_EQ(RowName(d, 221), "Xylene,p-");
  EXPECT_EQ(RowName(d, 222), "");
  d.libraryVersion = 4;
  d.gasTable.clear();
  EXPECT_EQ(RowCountInForce(d), 0u);
  EXPECT_EQ(RowName(d, 0), "");
}

// A reference keeps a zero-based index in its low bits and sets 0x8000 for a custom gas, while the
// texts count from 1: 0x8003 reads "Custom 4" and index text "4".
TEST(GasGridTexts, NamesTimesChoicesAndCuts) {
  CModuleData d = Sample(3);
  struct Case {
    GasRef ref;
    bool builtIn;
    const char* text;
    bool marked;
  } names[] = {
      {0x0000, true, "Acetaldehyde (C2H4O)", false},
      {0x0003, true, "Acetone (C3H6O)", false},
      {0x8003, false, "Custom 4", false},
      {221, true, "Xylene,p- (C8H10)", false},
      {222, true, "Unknown", true},     // past the short table, and above 7
      {0x00FF, true, "Unknown", true},
      {0x0005, false, "Custom 6", false},  // a list row reading "Custom Gas"
      {0x8008, false, "Unknown", true},
  };
  for (const auto& c : names) {
    const NameResult r = NameRule(d, c.ref, c.builtIn);
    EXPECT_EQ(r.text, c.text) << c.ref;
    EXPECT_EQ(r.marked, c.marked) << c.ref;
  }
  // A name that fills its field without a zero is read within the field.
  std::memset(d.customGas[1].data(), 'N', kNameField);
  EXPECT_EQ(NameRule(d, 0x8001, false).text, std::string(48, 'N'));
  EXPECT_EQ(CustomChoices(d)[1], "2 - " + std::string(48, 'N'));
  SetFieldText(d.customGas[1], 0, kNameField, "Custom 2");
  // Version 4 with an empty table: a built-in reference 2 falls to the custom branch.
  d.libraryVersion = 4;
  // The same fall explains why the unknown built-in cases above need an index over 7: a lower one
  // would find a custom slot.
  EXPECT_EQ(NameRule(d, 2, true).text, "Custom 3");
  EXPECT_EQ(SourceText(0x8003), "Custom Gas");
  EXPECT_EQ(SourceText(0x0003), "QEL Gas Lib");
  EXPECT_EQ(IndexText(0x8003), "4");

  GasCalEntry e{};
  EXPECT_EQ(CalTimeText(e), "N/A");
  // The time is packed decimal at offset 222, one decimal digit per hex digit, with 20 put before
  // the year: 0x19 becomes 2019. An all-zero entry counts as never calibrated.
  const uint8_t when[5] = {0x19, 0x06, 0x30, 0x14, 0x05};
  std::memcpy(e.data() + 222, when, 5);
  EXPECT_EQ(CalTimeText(e), "2019-06-30 14:05");

  // The number is cut off only when a name follows the separator. "1 - " therefore stays whole,
  // and the trailing hyphen in "Xylene,o-" does no harm.
  struct Cut {
    const char* text;
    const char* number;
  } cuts[] = {{"12 - Ammonia", "12"}, {"1 - Acetone", "1"}, {"123 - Xylene,o-", "123"}, {"7", "7"},
              {"1 - ", "1 - "},       {"12 - ", "12 - "},     {"abc", "abc"}};
  for (const auto& c : cuts) EXPECT_EQ(CutChoiceToNumber(c.text), c.number) << c.text;

  const auto custom = CustomChoices(d);
  ASSERT_EQ(custom.size(), 8u);
  EXPECT_EQ(custom[3], "4 - Custom 4");
  // Back to version 3, because version 4 with its empty table would have no built-in rows to
  // offer.
  d.libraryVersion = 3;
  const auto builtIn = BuiltInChoices(d);
  ASSERT_EQ(builtIn.size(), 222u);
  EXPECT_EQ(builtIn[0], "1 - Acetaldehyde");
  EXPECT_EQ(builtIn[10], "11 - Ammonia");
  // Sorted without regard to case, split at the last "-".
  auto at = std::find(builtIn.begin(), builtIn.end(), "27 - Butanol, 1-");
  EXPECT_NE(at, builtIn.end());
  // In a case-sensitive order "DS" would come before "Di", as capital S sorts below small i.
  auto dioxolane = std::find(builtIn.begin(), builtIn.end(), "86 - Dioxolane,1,3-");
  auto ds108 = std::find(builtIn.begin(), builtIn.end(), "87 - DS-108F Wipe Solvent");
  EXPECT_LT(dioxolane, ds108);
}

TEST(GasValidation, CellChecksAndTheFirstFailure) {
  // Reals must lie in 0 to 500 and come back with three decimals. The range is tested before
  // rounding, since 500.0001 would otherwise become an acceptable 500.000.
  struct Real {
    const char* text;
    const char* shown;  // nullptr: refused
  } reals[] = {{"500", "500.000"}, {"500.0001", nullptr}, {"0", "0.000"}, {"-0.5", nullptr}, {"1.2.3", nullptr},
               {" 12.5 ", "12.500"}, {"abc", nullptr},   {"", nullptr}};
  for (const auto& c : reals) {
    auto r = CheckRealCell(c.text);
    EXPECT_EQ(r.has_value(), c.shown != nullptr) << c.text;
    // Both sides are tested so that a wrong result fails above without comparing against a null
    // text.
    if (r && c.shown) EXPECT_EQ(*r, c.shown);
  }
  // Integers must lie in 0 to 5000000 and use up the whole text. The last case does not even fit
  // 32 bits.
  struct Int {
    const char* text;
    const char* shown;
  } ints[] = {{"-1", nullptr}, {"5000000", "5000000"}, {"5000001", nullptr}, {"12abc", nullptr}, {"0", "0"},
              {"99999999999", nullptr}};
  for (const auto& c : ints) {
    auto r = CheckIntCell(c.text);
    EXPECT_EQ(r.has_value(), c.shown != nullptr) << c.text;
    if (r && c.shown) EXPECT_EQ(*r, c.shown);
  }

  // Without table rows a library index is held to the custom slots, matching the way names fall
  // back: 3 passes and 9 does not.
  CModuleData d = Sample(4);  // empty gasTable
  struct Entry {
    const char* source;
    const char* index;
    bool ok;
  } entries[] = {{"Custom Gas", "9", false}, {"Custom Gas", "8", true},  {"Custom Gas", "0", false},
                 {"QEL Gas Lib", "3", true}, {"QEL Gas Lib", "9", false}, {"QEL Gas Lib", "x", false}};
  for (const auto& c : entries) EXPECT_EQ(CheckListEntry(d, c.source, c.index), c.ok) << c.source << c.index;
  d.libraryVersion = 3;
  EXPECT_TRUE(CheckListEntry(d, "QEL Gas Lib", "222"));
  EXPECT_FALSE(CheckListEntry(d, "QEL Gas Lib", "223"));
  EXPECT_EQ(ListIndexLimit(d, "QEL Gas Lib"), 222);
  EXPECT_EQ(ListIndexLimit(d, "Custom Gas"), 8);

  GridTexts g = GridTextsOf(d);
  EXPECT_FALSE(ValidateEdits(g, d, 0, -1, -1));
  const std::string sixty(60, 'n');
  g.custom[0][1] = sixty;
  // Two bad cells are planted, in rows 3 and 5. The walk goes row by row and reports row 3,
  // counted from 1, while the column is the array index itself.
  g.custom[2][6] = "-1";
  g.custom[4][3] = "500.0001";
  auto f = ValidateEdits(g, d, 0, -1, -1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->grid, EditFailure::kCustom);
  EXPECT_EQ(f->row, 3);
  EXPECT_EQ(f->column, 6);
  EXPECT_EQ(f->key, "range_err_2");
  EXPECT_EQ(f->high, 5000000);
  // The limit is 47 because the 48-byte field keeps a terminating zero. Validation changes the
  // grid it is given, even when it goes on to fail elsewhere.
  EXPECT_EQ(g.custom[0][1], std::string(47, 'n'));  // cut on the way
  // Kind 2 checks only its own cell.
  f = ValidateEdits(g, d, 2, 5, 3);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->key, "range_err_1");
  EXPECT_EQ(f->high, 500);
  g.custom[4][3] = "500";
  // This passes although custom[2][6] still holds "-1", and the accepted cell is rewritten with
  // three decimals.
  EXPECT_FALSE(ValidateEdits(g, d, 2, 5, 3));
  EXPECT_EQ(g.custom[4][3], "500.000");
  // A refused list entry is reported with a filled text, not range_err_3.
  g.myList[1] = {"Custom Gas", "9"};
  f = ValidateEdits(g, d, 3, 2, -1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->grid, EditFailure::kMyList);
  EXPECT_EQ(f->key, "range_err_2");
  EXPECT_EQ(f->low, 1);
  EXPECT_EQ(f->high, 8);
  g.calRefIndex = "9";
  // Kind 1 reports the index although the custom grid and the own list still hold refused texts.
  f = ValidateEdits(g, d, 1, -1, -1);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->grid, EditFailure::kCalRefIndex);
}

TEST(GasValidation, ReadBackKeepsBothLayoutsTogether) {
  CModuleData d = Sample(4);
  GridTexts g = GridTextsOf(d);
  EXPECT_EQ(g.custom[0][1], "Custom 1");
  EXPECT_EQ(g.custom[0][2], "20.000");
  g.custom[0][1] = std::string(60, 'x');
  g.custom[0][2] = "33.5";
  g.custom[1][7] = "1234";
  g.myList[0] = {"Custom Gas", "4"};
  g.calRefIndex = "8";
  CModuleData r = d;
  // The grid also holds a new name for this slot, which must not be taken over yet.
  ReadGridsInto(g, r, 2, 1, 2);  // one cell only
  EXPECT_FLOAT_EQ(GetF32(r.customGasEx[0], 80), 33.5f);
  EXPECT_EQ(FieldText(r.customGasEx[0], 0, 48), "Custom 1");
  // After one cell the plain entry is already the first 104 bytes of the extended one, copied as
  // they are and not converted to the plain layout. The sample's 10.0 at offset 64 is gone.
  EXPECT_EQ(std::memcmp(r.customGas[0].data(), r.customGasEx[0].data(), 104), 0);
  ReadGridsInto(g, r, 0, -1, -1);
  // The name is cut here too, without ValidateEdits having run first.
  EXPECT_EQ(FieldText(r.customGasEx[0], 0, 48), std::string(47, 'x'));
  EXPECT_EQ(GetI32(r.customGasEx[1], 108), 1234);
  // Index 4 is stored as 0x8000 | (4 - 1). The calibration index keeps its count from 1 and is
  // stored as 8.
  EXPECT_EQ(r.myGasList[0], 0x8003);
  EXPECT_EQ(r.calRefIndex, 8);
  EXPECT_FALSE(r.IsSameEdit(d, 0, -1, -1));

  // Version 3 writes the plain entry and leaves the extended one alone.
  CModuleData v3 = Sample(3);
  g = GridTextsOf(v3);
  EXPECT_EQ(g.custom[0][2], "10.000");
  g.custom[0][2] = "11";
  // Kept for comparison, because with version 3 nothing may be mirrored between the two layouts.
  const auto ex = v3.customGasEx;
  ReadGridsInto(g, v3, 0, -1, -1);
  EXPECT_FLOAT_EQ(GetF32(v3.customGas[0], 64), 11.0f);
  EXPECT_EQ(v3.customGasEx, ex);
}

}  // namespace
}  // namespace gaslib
