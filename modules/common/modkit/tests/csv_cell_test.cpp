// The one cell rule of the text exports, as a spreadsheet would read the
// cells: what it would take for a formula gets the apostrophe, what would
// split the cell gets quotes.
#include <gtest/gtest.h>

#include <string>

#include "modkit/csv_cell.h"

namespace {

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(CsvCell, GuardAndQuotesTable) {
  struct Case {
    std::string cell;
    char separator;
    std::string out;
  };
  const Case cases[] = {
      // Data stays as it is.
      {"", ',', ""},
      {"12.5", ',', "12.5"},
      {"-12.5", ',', "-12.5"},
      {"-.5", ',', "-.5"},
      {"-12.5 ppm", ',', "-12.5 ppm"},
      {"-3%", ',', "-3%"},
      {"---", ',', "---"},
      {"N/A", ',', "N/A"},
      {"a = b", ',', "a = b"},
      {"   ", ',', "   "},
      // What a spreadsheet takes for a formula.
      {"=cmd", ',', "'=cmd"},
      {"+1", ',', "'+1"},
      {"@SUM(A1)", '\t', "'@SUM(A1)"},
      {"-x", ',', "'-x"},
      {"-", ',', "'-"},
      {"-2+3", ',', "'-2+3"},
      {"-1+cmd|' /C calc'!A0", '\t', "'-1+cmd|' /C calc'!A0"},
      {" =1+1", ',', "' =1+1"},
      {"  +A1", ',', "'  +A1"},
      {" -x", ',', "' -x"},
      {"\t=1", ',', "'\t=1"},
      {"\tdata", ',', "'\tdata"},
      {"\r=1", ',', "\"'\r=1\""},
      {"\nx", '\t', "\"'\nx\""},
      // Quotes where the cell holds the separator, a quote or a line break.
      {"a, b", ',', "\"a, b\""},
      {"a, b", '\t', "a, b"},
      {"a\tb", '\t', "\"a\tb\""},
      {"a\tb", ',', "a\tb"},
      {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
      {"two\nlines", ',', "\"two\nlines\""},
      {"=a,b", ',', "\"'=a,b\""},
      {"=\"x\"", '\t', "\"'=\"\"x\"\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("cell \"" + c.cell + "\"");
    EXPECT_EQ(modkit::CsvCell(c.cell, c.separator), c.out);
    std::u16string out16 = u"x";
    modkit::AppendCsvCell(out16, wide(c.cell), char16_t(c.separator));
    EXPECT_EQ(out16, u"x" + wide(c.out)) << "the UTF-16 writers follow the same rule";
  }
}

TEST(CsvCell, TheProgramsOwnTextsAreQuotedButNotGuarded) {
  EXPECT_EQ(modkit::CsvCell("-- Span --", ',', false), "-- Span --");
  EXPECT_EQ(modkit::CsvCell("=, total", ',', false), "\"=, total\"");
  EXPECT_EQ(modkit::CsvCell("=, total", ',', true), "\"'=, total\"");
}

}  // namespace
