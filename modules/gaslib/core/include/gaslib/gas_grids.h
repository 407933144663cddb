#pragma once
// What the four grids show and how an edit is checked and read back, as
// pure functions over cell texts (UTF-8; record texts are ANSI and are
// converted here). The window copies cells in and out of GridTexts.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "gaslib/gas_data.h"

namespace gaslib {

inline constexpr const char* kBuiltInSource = "QEL Gas Lib";
inline constexpr const char* kCustomSource = "Custom Gas";

// "20%02x-%02x-%02x %02x:%02x" of the five BCD bytes, "N/A" when all are 0.
std::string CalTimeText(const GasCalEntry& entry);

struct NameResult {
  std::string text;
  bool marked = false;  // "Unknown": the row is shown light red
};
// The name of a reference. builtIn: the reference names the table in force
// (for the calibration reference: bit 15 clear; in the lists: column 1 reads
// "QEL Gas Lib").
NameResult NameRule(const CModuleData& d, GasRef ref, bool builtIn);
std::string SourceText(GasRef ref);  // "Custom Gas" or "QEL Gas Lib"
std::string IndexText(GasRef ref);   // "%d" of (ref & 0x7FFF) + 1

// The choice lists of My Gas List column 2.
std::vector<std::string> CustomChoices(const CModuleData& d);
std::vector<std::string> BuiltInChoices(const CModuleData& d);
// A chosen item "12 - Ammonia" cut to its number "12"; other texts as they are.
std::string CutChoiceToNumber(const std::string& text);

// The texts of the cells the edits concern.
struct GridTexts {
  std::string calRefIndex;
  // custom[slot][column], columns 1..11 (0 unused)
  std::array<std::array<std::string, 12>, kCustomSlots> custom;
  // myList[row - 1]: source (column 1) and index (column 2)
  std::array<std::array<std::string, 2>, kListEntries> myList;
  std::array<bool, kListEntries> myListRow{};  // whether the row's column-1 cell exists
};

// The texts of a record's cells.
GridTexts GridTextsOf(const CModuleData& d);

// The first failing cell of a check, and its message.
struct EditFailure {
  enum Grid { kCalRefIndex, kCustom, kMyList } grid;
  int row = -1, column = -1;  // grid rows and columns, 1-based
  std::string key;            // "range_err_1" or "range_err_2"
  double low = 0, high = 0;   // the message's two values
};

// Checks the cells the kind covers (0 all, 1 the calibration-reference
// index, 2 one custom-gas cell, 3 one My Gas List row), rewriting the ones
// that pass in their shown form and cutting every name to 47 characters.
std::optional<EditFailure> ValidateEdits(GridTexts& g, const CModuleData& d, int kind, int row, int column);
// Writes checked cell texts into a record.
void ReadGridsInto(const GridTexts& g, CModuleData& record, int kind, int row, int column);

// The single cell checks.
std::optional<std::string> CheckRealCell(const std::string& text);  // 0..500, "%.3f"
std::optional<std::string> CheckIntCell(const std::string& text);   // 0..5000000, "%d"
bool CheckListEntry(const CModuleData& d, const std::string& source, const std::string& indexText);
// The highest index text a source allows (for the message of a refused entry).
int ListIndexLimit(const CModuleData& d, const std::string& source);

// The custom-gas cell text of a slot, name widened from ANSI.
std::string CustomCellText(const CModuleData& d, size_t slot, int column);
// A text cut to at most n characters.
std::string CutToCharacters(const std::string& utf8, size_t n);

}  // namespace gaslib
