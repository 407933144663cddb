// The shared list of library gases: its length and rows checked by hand.
#include <gtest/gtest.h>

#include <string>

#include "modkit/library_gases.h"

TEST(LibraryGases, KnownRows) {
  const auto list = modkit::LibraryGases();
  // This has to stop the test on failure, because the rows below index up to 226, the last of 227.
  ASSERT_EQ(list.size(), 227u);
  struct Case {
    size_t index;
    const char* name;
    const char* formula;
    const char* cas;
  } cases[] = {
      {0, "Acetaldehyde", "C2H4O", "75-07-0"},
      {1, "Acetic Acid", "C2H4O2", "64-19-7"},
      {10, "Ammonia", "NH3", "7664-41-7"},
      {15, "Benzene", "C6H6", "71-43-2"},
      {20, "Bromoethyl methyl ether, 2-", "C3H7OBr", ""},
      {67, "Dichloropentafluoropropane", "C3HCl2F5", "442-56-0"},
      {71, "Dichloro-2,4,6-trifluoropyridine,3,5-", "C5Cl2F3N", ""},
      {74, "Diesel Fuel #2, whole", "------", ""},
      {106, "Ethyl (S)-(-)-lactate", "C5H10O3", ""},
      {130, "Isobutylene", "C4H8", "115-11-7"},
      {145, "Methane", "CH4", "74-82-8"},
      {154, "Methylcyclohexane", "C7H14", "107-87-2"},
      {161, "Methyl isothiocyanate", "C2H3NS", "551-61-6"},
      {198, "Pyrrolidine (coats lamp)", "C4H9N", ""},
      {220, "Vinyl actetate", "C4H6O2", ""},
      {226, "Xylene,p-", "C8H10", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(list[c.index].name, c.name) << c.index;
    EXPECT_STREQ(list[c.index].formula, c.formula) << c.index;
    // A gas without a CAS number must hold an empty string, not a null pointer: EXPECT_STREQ
    // treats the two as different.
    EXPECT_STREQ(list[c.index].cas, c.cas) << c.index;
  }
  // Every gas has a formula and a name its record can hold.
  for (const auto& g : list) {
    // The limits differ at the edge: a name of exactly 48 characters passes, while a formula may
    // have at most 15.
    EXPECT_LE(std::string(g.name).size(), 48u) << g.name;
    // A mixture without a real formula still needs a placeholder, as the dashes of the diesel fuel
    // row show.
    EXPECT_FALSE(std::string(g.formula).empty()) << g.name;
    EXPECT_LT(std::string(g.formula).size(), 16u) << g.name;
  }
}
