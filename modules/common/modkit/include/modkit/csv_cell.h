#pragma once
// The one rule for a cell of a text export (CSV or TAB-separated) that a
// spreadsheet opens: a leading apostrophe where the cell would be taken for
// a formula, double quotes (inner quotes doubled) where it holds the
// separator, a quote or a line break. Every export of the suite writes its
// cells through here.
#include <string>
#include <string_view>

namespace modkit {

// True when a spreadsheet would read the cell as a formula: its first
// character is a TAB, CR or LF, or, after leading spaces, '=', '+', '@', or
// a '-' that does not start a plain number ("-12.5", "-.5 ppm") or the
// invalid mark (a run of '-').
bool NeedsFormulaGuard(std::u16string_view cell);
bool NeedsFormulaGuard(std::string_view cell);
bool NeedsCsvQuotes(std::u16string_view cell, char16_t separator);
bool NeedsCsvQuotes(std::string_view cell, char separator);

// Appends the cell as the export writes it: quoted when needed, the guard
// inside the quotes. With guard false the formula guard is left out (texts
// of the program's own, never outside input).
void AppendCsvCell(std::u16string& out, std::u16string_view cell, char16_t separator, bool guard = true);
void AppendCsvCell(std::string& out, std::string_view cell, char separator, bool guard = true);
std::string CsvCell(std::string_view cell, char separator = ',', bool guard = true);

}  // namespace modkit
