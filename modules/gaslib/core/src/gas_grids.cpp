/*
 * Translates between a library record and the texts of its edit grids. GridTextsOf fills the
 * cells, ValidateEdits checks them and rewrites numbers in their normal form, and ReadGridsInto
 * stores them without range checks, so it must follow a successful validation. Names are UTF-8 on
 * the grid side and ANSI in the record, converted as they cross over. The kind, row and column
 * arguments select the same things as in IsSameEdit, with rows and columns counted from 1.
 */
#include "gaslib/gas_grids.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "corehelp/paths.h"
#include "platform/text.h"

namespace gaslib {
namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

std::string LowerAnsi(const std::string& ansi) {
  std::string out = ansi;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The integer a cell reads as: leading blanks, a sign and digits; 0 when
// there are none, the int range's end on overflow.
int CellInt(const std::string& text) {
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

std::string CustomSlotName(const CModuleData& d, size_t slot) {
  return velmora::fromAnsi(FieldText(d.customGas[slot], 0, kNameField));
}

}  // namespace

std::string CutToCharacters(const std::string& utf8, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
    // between characters: with n = 2, the bytes 61 C3 A9 62 are cut to the first three.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (count == n) return utf8.substr(0, i);
    ++count;
  }
  return utf8;
}

std::string CalTimeText(const GasCalEntry& e) {
  const uint8_t* t = e.data() + 222;
  if (!t[0] && !t[1] && !t[2] && !t[3] && !t[4]) return "N/A";
  char text[48];
  // The bytes are binary-coded decimals, so hex output shows them as they read: 0x45 is 45
  // minutes, not 69.
  std::snprintf(text, sizeof text, "20%02x-%02x-%02x %02x:%02x", t[0], t[1], t[2], t[3], t[4]);
  return text;
}

NameResult NameRule(const CModuleData& d, GasRef ref, bool builtIn) {
  const size_t i = ref & 0x7FFF;
  // A built-in reference past the table falls through to the custom slot of the same number and
  // becomes "Unknown" only above 7. CheckListEntry accepts entries by the same rule.
  if (builtIn && i < RowCountInForce(d))
    return {velmora::fromAnsi(RowName(d, i)) + " (" + velmora::fromAnsi(RowFormula(d, i)) + ")", false};
  if (i > 7) return {"Unknown", true};
  return {CustomSlotName(d, i), false};
}

std::string SourceText(GasRef ref) { return ref & kCustomBit ? kCustomSource : kBuiltInSource; }

std::string IndexText(GasRef ref) { return std::to_string((ref & 0x7FFF) + 1); }

std::vector<std::string> CustomChoices(const CModuleData& d) {
  std::vector<std::string> items;
  for (size_t s = 0; s < kCustomSlots; ++s) items.push_back(std::to_string(s + 1) + " - " + CustomSlotName(d, s));
  return items;
}

std::vector<std::string> BuiltInChoices(const CModuleData& d) {
  std::vector<std::string> texts;  // ANSI
  for (size_t r = 0; r < RowCountInForce(d); ++r) {
    const std::string name = RowName(d, r);
    // Nameless rows are left out, yet the others keep their table position plus one, so the number
    // still finds the row.
    if (!name.empty()) texts.push_back(name + " - " + std::to_string(r + 1));
  }
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return LowerAnsi(a) < LowerAnsi(b); });
  std::vector<std::string> items;
  for (const std::string& t : texts) {
    // The last hyphen is the one before the row number; a name may hold others. Row 4 named A-B
    // goes in as "A-B - 5" and comes out as "5 - A-B".
    const size_t dash = t.rfind('-');
    const size_t blank = dash > 0 ? dash - 1 : 0;
    const std::string name = Trim(t.substr(0, blank));
    const std::string number = Trim(t.substr(dash + 1));
    items.push_back(number + " - " + velmora::fromAnsi(name));
  }
  return items;
}

std::string CutChoiceToNumber(const std::string& text) {
  // The separator is looked for behind one, two or three characters: "12 - X" gives "12". The size
  // tests keep compare within the text, and a bare number comes back unchanged.
  auto at = [&](size_t pos) { return text.compare(pos, 3, " - ") == 0; };
  if (text.size() > 4 && at(1)) return text.substr(0, 1);
  if (text.size() > 5 && at(2)) return text.substr(0, 2);
  if (text.size() >= 7 && at(3)) return text.substr(0, 3);
  return text;
}

std::string CustomCellText(const CModuleData& d, size_t slot, int column) {
  const std::string t = CustomFieldText(d.EntryInForce(slot), d.LayoutInForce(), column);
  return column == 1 ? velmora::fromAnsi(t) : t;
}

GridTexts GridTextsOf(const CModuleData& d) {
  GridTexts g;
  g.calRefIndex = std::to_string(d.calRefIndex);
  for (size_t s = 0; s < kCustomSlots; ++s)
    for (int c = 1; c <= 11; ++c) g.custom[s][size_t(c)] = CustomCellText(d, s, c);
  for (size_t e = 0; e < kListEntries; ++e) {
    g.myList[e] = {SourceText(d.myGasList[e]), IndexText(d.myGasList[e])};
    g.myListRow[e] = true;
  }
  return g;
}

std::optional<std::string> CheckRealCell(const std::string& text) {
  const std::u16string wide = velmora::utf8ToUtf16(text);
  const double v = std::strtod(text.c_str(), nullptr);
  // The range is written negated so that a NaN fails too. strtod alone would take 12 out of "12x";
  // the text as a whole is left to IsStrFloat.
  if (!(v >= 0 && v <= 500) || !IsStrFloat(wide.c_str())) return std::nullopt;
  char out[64];
  std::snprintf(out, sizeof out, "%.3f", v);
  return out;
}

std::optional<std::string> CheckIntCell(const std::string& text) {
  const std::u16string wide = velmora::utf8ToUtf16(text);
  const int v = CellInt(text);
  // A number too big for an int was clamped to the end of the range and so fails these limits.
  if (v < 0 || v > 5000000 || !IsStrInt(wide.c_str())) return std::nullopt;
  return std::to_string(v);
}

bool CheckListEntry(const CModuleData& d, const std::string& source, const std::string& indexText) {
  // Index 0 becomes -1 and then 65535, which fails the slot test below.
  const uint16_t i = uint16_t(CellInt(indexText) - 1);
  if (source == kBuiltInSource && i < RowCountInForce(d)) return true;
  return i <= 7;
}

int ListIndexLimit(const CModuleData& d, const std::string& source) {
  // A built-in entry may also pass as a slot number, so a table with few rows does not lower the
  // limit below the slot count.
  if (source == kBuiltInSource) return int(std::max(RowCountInForce(d), kCustomSlots));
  return int(kCustomSlots);
}

std::optional<EditFailure> ValidateEdits(GridTexts& g, const CModuleData& d, int kind, int row, int column) {
  if (kind == 0 || kind == 1) {
    const int v = CellInt(g.calRefIndex);
    if (v < 1 || v > 8) return EditFailure{EditFailure::kCalRefIndex, -1, -1, "range_err_2", 1, 8};
  }
  if (kind == 0 || kind == 2) {
    for (int r = 1; r <= int(kCustomSlots); ++r) {
      auto& cells = g.custom[size_t(r - 1)];
      // Names are shortened, not refused, and under kind 2 this also happens in slots other than
      // the asked one.
      cells[1] = CutToCharacters(cells[1], kMaxName);
      for (int c = 2; c <= 11; ++c) {
        if (kind == 2 && (r != row || c != column)) continue;
        if (c <= 5) {
          auto ok = CheckRealCell(cells[size_t(c)]);
          if (!ok) return EditFailure{EditFailure::kCustom, r, c, "range_err_1", 0, 500};
          cells[size_t(c)] = *ok;
        } else {
          auto ok = CheckIntCell(cells[size_t(c)]);
          if (!ok) return EditFailure{EditFailure::kCustom, r, c, "range_err_2", 0, 5000000};
          cells[size_t(c)] = *ok;
        }
      }
    }
  }
  if (kind == 0 || kind == 3) {
    for (int r = 1; r <= int(kListEntries); ++r) {
      if (kind == 3 && r != row) continue;
      const size_t e = size_t(r - 1);
      if (!g.myListRow[e]) continue;
      if (!CheckListEntry(d, g.myList[e][0], g.myList[e][1]))
        return EditFailure{EditFailure::kMyList, r, 1, "range_err_2", 1, double(ListIndexLimit(d, g.myList[e][0]))};
    }
  }
  return std::nullopt;
}

void ReadGridsInto(const GridTexts& g, CModuleData& record, int kind, int row, int column) {
  // Narrowing to a byte would store 300 as 44, so the value must already lie within 1 to 8.
  if (kind == 0 || kind == 1) record.calRefIndex = uint8_t(CellInt(g.calRefIndex));
  if (kind == 0 || kind == 2) {
    for (int r = 1; r <= int(kCustomSlots); ++r) {
      if (kind == 2 && r != row) continue;
      const auto& cells = g.custom[size_t(r - 1)];
      std::span<uint8_t> entry = record.EntryInForce(size_t(r - 1));
      for (int c = 1; c <= 11; ++c) {
        if (kind == 2 && c != column) continue;
        const std::string text = c == 1 ? velmora::toAnsi(CutToCharacters(cells[1], kMaxName)) : cells[size_t(c)];
        SetCustomField(entry, record.LayoutInForce(), c, text);
      }
    }
    // CustomSlotName reads the base array, so choices and list names would show the old text
    // without this.
    record.MirrorExtendedEntries();
  }
  if (kind == 0 || kind == 3) {
    for (int r = 1; r <= int(kListEntries); ++r) {
      if (kind == 3 && r != row) continue;
      const size_t e = size_t(r - 1);
      if (!g.myListRow[e]) continue;
      // The reverse of IndexText and SourceText: index 3 from the custom source is stored as 2
      // with kCustomBit set.
      GasRef ref = GasRef(CellInt(g.myList[e][1]) - 1);
      if (g.myList[e][0] == kCustomSource) ref |= kCustomBit;
      record.myGasList[e] = ref;
    }
  }
}

}  // namespace gaslib
