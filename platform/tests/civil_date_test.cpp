/*
 * Checks that the conversions between a calendar date and a day count, with 1970-01-01 as day 0,
 * undo each other. Known pairs anchor the counts, then a walk from 1800 through 2200 tests each
 * day against the one before it.
 */
#include "platform/civil_date.h"

#include <gtest/gtest.h>

namespace {

TEST(CivilDate, KnownDaysBothWays) {
  struct Case {
    int64_t year;
    unsigned month, day;
    int64_t days;
  };
  // Covers negative counts, year 0, and leap days in 1600 and 2000.
  const Case cases[] = {
      {1970, 1, 1, 0},         {1969, 12, 31, -1},      {2000, 2, 29, 11016},  {2000, 3, 1, 11017},
      {1899, 12, 30, -25569},  {2100, 3, 1, 47541},     {1600, 2, 29, -135081}, {0, 3, 1, -719468},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velmora::DaysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
    const velmora::CivilDate back = velmora::CivilFromDays(c.days);
    EXPECT_EQ(back.year, c.year) << c.days;
    EXPECT_EQ(back.month, c.month) << c.days;
    EXPECT_EQ(back.day, c.day) << c.days;
  }
}

TEST(CivilDate, EveryDayOfFourCenturiesRoundTripsInOrder) {
  const int64_t first = velmora::DaysFromCivil(1800, 1, 1);
  const int64_t last = velmora::DaysFromCivil(2200, 12, 31);
  // Starts a day early, at 1799-12-31, so the first pass has a predecessor to compare with.
  velmora::CivilDate prev = velmora::CivilFromDays(first - 1);
  for (int64_t z = first; z <= last; ++z) {
    const velmora::CivilDate c = velmora::CivilFromDays(z);
    ASSERT_EQ(velmora::DaysFromCivil(c.year, c.month, c.day), z);
    // A round trip alone would miss an error that both functions share, so the dates must also
    // advance in step.
    const bool nextDay = c.year == prev.year && c.month == prev.month && c.day == prev.day + 1;
    const bool nextMonth = c.day == 1 && ((c.year == prev.year && c.month == prev.month + 1) ||
                                          (c.year == prev.year + 1 && c.month == 1 && prev.month == 12));
    ASSERT_TRUE(nextDay || nextMonth) << z;
    prev = c;
  }
}

}  // namespace
