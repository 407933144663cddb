/*
 * Checks the conversions of event times against fixed tables: calendar parts to OLE dates and
 * back, six-field event times to OLE dates and to Unix seconds, and the short start text. An OLE
 * date counts days from 1899-12-30, with the time of day as its fraction. The first field of an
 * event time counts years from 2000. Only the Unix seconds cases depend on the process time zone,
 * so each runs inside its own zone scope.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <limits>
#include <string>

#include "logbook/event_time.h"

using namespace logbook;

namespace {

// Pins TZ for one test and puts the old value back.
class ZoneScope {
public:
  explicit ZoneScope(const char* zone) {
    // Copied before setenv, which may invalidate the pointer from getenv. The flag tells an unset
    // TZ from an empty one.
    if (const char* old = getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

private:
  std::string old_;
  bool had_ = false;
};

}  // namespace

TEST(OleDate, KnownDates) {
  struct Case {
    DateTimeParts parts;
    double date;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0}, 2.0},
      {{2000, 1, 1, 12, 0, 0}, 36526.5},
      {{1899, 12, 29, 6, 0, 0}, -1.25},  // days back, time of day forward
      {{2024, 2, 29, 18, 0, 0}, 45351.75},
      {{100, 1, 1, 0, 0, 0}, -657434.0},
      {{9999, 12, 31, 0, 0, 0}, 2958465.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    auto date = OleDateFromParts(c.parts);
    ASSERT_TRUE(date);
    EXPECT_DOUBLE_EQ(*date, c.date);
    auto back = PartsFromOleDate(c.date);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.parts);
  }
  // Within half a second of midnight rounds to the next day, before the
  // epoch as after it.
  EXPECT_EQ(PartsFromOleDate(36526.999999), (DateTimeParts{2000, 1, 2, 0, 0, 0}));
  // Day -1 plus 0.999999 of a day is 86399.91 s, which rounds to 86400 and so carries into day 0.
  EXPECT_EQ(PartsFromOleDate(-1.999999), (DateTimeParts{1899, 12, 30, 0, 0, 0}));
  // Here the fraction is only 0.09 s, which rounds to midnight of day -2 itself.
  EXPECT_EQ(PartsFromOleDate(-2.000001), (DateTimeParts{1899, 12, 28, 0, 0, 0}));
  EXPECT_FALSE(PartsFromOleDate(1e12));
  EXPECT_FALSE(PartsFromOleDate(std::numeric_limits<double>::quiet_NaN()));
}

TEST(OleDate, RealCalendarDatesOnly) {
  struct Case {
    EventTime t;
    bool real;
  } cases[] = {
      {{24, 2, 29, 23, 59, 59}, true},  {{23, 2, 29, 0, 0, 0}, false}, {{0, 1, 1, 0, 0, 0}, true},
      {{24, 4, 31, 0, 0, 0}, false},    {{24, 13, 1, 0, 0, 0}, false}, {{24, 0, 1, 0, 0, 0}, false},
      {{24, 1, 0, 0, 0, 0}, false},     {{24, 1, 1, 24, 0, 0}, false}, {{24, 1, 1, 0, 60, 0}, false},
      {{24, 1, 1, 0, 0, 60}, false},    {{255, 12, 31, 0, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.t[0]) << "-" << int(c.t[1]) << "-" << int(c.t[2]) << " "
                                    << int(c.t[3]) << ":" << int(c.t[4]) << ":" << int(c.t[5]));
    EXPECT_EQ(IsRealEventTime(c.t), c.real);
    // The conversion must give no value for exactly the cases the check rejects.
    EXPECT_EQ(EventTimeToOleDate(c.t).has_value(), c.real);
  }
}

TEST(EventTimeToTime64, LocalTimeOfTheZone) {
  struct Case {
    const char* zone;
    EventTime t;
    // Noon in Berlin is 10:00 UTC in July and 11:00 in January; a zero month or day gives 0.
    int64_t seconds;
  } cases[] = {
      {"UTC", {0, 1, 1, 0, 0, 0}, 946684800},
      {"UTC", {24, 7, 1, 12, 0, 0}, 1719835200},
      {"Europe/Berlin", {24, 7, 1, 12, 0, 0}, 1719835200 - 2 * 3600},  // summer time
      {"Europe/Berlin", {24, 1, 15, 12, 0, 0}, 1705320000 - 3600},
      {"UTC", {24, 0, 15, 12, 0, 0}, 0},
      {"UTC", {24, 1, 0, 12, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.seconds);
    ZoneScope zone(c.zone);
    EXPECT_EQ(EventTimeToTime64(c.t), c.seconds);
  }
}

TEST(EventStartText, TwoDigitFields) {
  EXPECT_EQ(FormatEventStartText({11, 1, 5, 3, 41, 26}), u"11/01/05 03:41");
  // Seconds are cut, not rounded: 23:59:59 stays 23:59.
  EXPECT_EQ(FormatEventStartText({0, 12, 31, 23, 59, 59}), u"00/12/31 23:59");
}
