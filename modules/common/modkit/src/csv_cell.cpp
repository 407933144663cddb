/*
 * Appends text to CSV output as cells, for char and char16_t alike through shared templates.
 * appendCell settles two independent questions, whether a spreadsheet could take the cell for a
 * formula and whether its characters force quoting, and then writes straight into the caller's
 * string. The public functions only pick the character type.
 */
#include "modkit/csv_cell.h"

namespace modkit {
namespace {

template <typename Char>
bool isDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

// What may follow a number and still leave plain data: a unit or a
// percentage, but nothing a formula is built from.
template <typename Char>
bool isOperator(Char c) {
  for (char op : std::string_view("+-*/^&=<>()|!:;,\"'@\t\r\n"))
    if (c == Char(op)) return true;
  return false;
}

// Leading spaces are skipped before the first character is judged, so " =A1" is guarded like
// "=A1". A minus needs a closer look: "-5.2 %" is a number with a unit and stays plain, while
// "-5+3" has an operator behind the number and "-abc" has no digit, so both are guarded.
template <typename Char>
bool needsGuard(std::basic_string_view<Char> cell) {
  if (cell.empty()) return false;
  if (cell[0] == Char('\t') || cell[0] == Char('\r') || cell[0] == Char('\n')) return true;
  size_t i = 0;
  while (i < cell.size() && cell[i] == Char(' ')) ++i;
  if (i == cell.size()) return false;
  const Char c = cell[i];
  if (c == Char('=') || c == Char('+') || c == Char('@')) return true;
  if (c != Char('-')) return false;
  std::basic_string_view<Char> rest = cell.substr(i + 1);
  // The invalid mark "---" (and "-" alone would be an operator: guarded).
  if (!rest.empty() && rest.find_first_not_of(Char('-')) == std::basic_string_view<Char>::npos) return false;
  size_t j = 0, digits = 0;
  bool point = false;
  // One decimal point belongs to the number; a second ends it, so "-1.2.3" leaves ".3" to the
  // operator check.
  for (; j < rest.size(); ++j) {
    if (isDigit(rest[j])) ++digits;
    else if (rest[j] == Char('.') && !point) point = true;
    else break;
  }
  if (digits == 0) return true;
  for (; j < rest.size(); ++j)
    if (isOperator(rest[j])) return true;
  return false;
}

template <typename Char>
bool needsQuotes(std::basic_string_view<Char> cell, Char separator) {
  for (Char c : cell)
    if (c == Char('"') || c == Char('\r') || c == Char('\n') || c == separator) return true;
  return false;
}

template <typename Char>
void appendCell(std::basic_string<Char>& out, std::basic_string_view<Char> cell, Char separator, bool guard) {
  const bool apostrophe = guard && needsGuard(cell);
  const bool quote = needsQuotes(cell, separator);
  if (quote) out += Char('"');
  // The apostrophe goes inside the quotes, so it is still the cell's first character once a reader
  // has stripped them.
  if (apostrophe) out += Char('\'');
  if (!quote) {
    out += cell;
    return;
  }
  for (Char c : cell) {
    // A quote inside a quoted cell is doubled: a"b becomes "a""b".
    if (c == Char('"')) out += Char('"');
    out += c;
  }
  out += Char('"');
}

}  // namespace

bool NeedsFormulaGuard(std::u16string_view cell) { return needsGuard(cell); }
bool NeedsFormulaGuard(std::string_view cell) { return needsGuard(cell); }
bool NeedsCsvQuotes(std::u16string_view cell, char16_t separator) { return needsQuotes(cell, separator); }
bool NeedsCsvQuotes(std::string_view cell, char separator) { return needsQuotes(cell, separator); }

void AppendCsvCell(std::u16string& out, std::u16string_view cell, char16_t separator, bool guard) {
  appendCell(out, cell, separator, guard);
}

void AppendCsvCell(std::string& out, std::string_view cell, char separator, bool guard) {
  appendCell(out, cell, separator, guard);
}

std::string CsvCell(std::string_view cell, char separator, bool guard) {
  std::string out;
  appendCell(out, cell, separator, guard);
  return out;
}

}  // namespace modkit
