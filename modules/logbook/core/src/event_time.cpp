/*
 * Converts the six-byte event time (year since 2000, month, day, hour, minute, second) to OLE
 * dates, to seconds since 1970 and to display text. OLE dates count days from 1899-12-30 with the
 * time of day as the fraction; the conversions to and from them refuse what they cannot express by
 * returning nothing. IsRealEventTime is built on both directions.
 */
#include "logbook/event_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/civil_date.h"

namespace logbook {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1..12; OleDateFromParts tests it first and relies on || stopping there.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

const int64_t kOleEpochDays = velmora::DaysFromCivil(1899, 12, 30);

}  // namespace

std::optional<double> OleDateFromParts(const DateTimeParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59)
    return std::nullopt;
  const double days = static_cast<double>(
      velmora::DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kOleEpochDays);
  const double fraction = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
  // Before the epoch the whole days count backwards while the time of day
  // still counts forwards: -1.25 is 1899-12-29 06:00.
  return days >= 0 ? days + fraction : days - fraction;
}

std::optional<DateTimeParts> PartsFromOleDate(double date) {
  // Also keeps NaN and infinities from the integer casts below, which are undefined for them.
  if (!std::isfinite(date) || date < -657435.0 || date >= 2958466.0) return std::nullopt;
  double whole = std::trunc(date);
  // Rounds to the nearest second; 1.999999 gives 86400 and so becomes day 2 at 00:00:00.
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  int64_t days = static_cast<int64_t>(whole);
  // Rounded up to midnight: the time of day runs forwards on either side of
  // the epoch, so it is the next day in both.
  if (seconds >= 86400) {
    seconds -= 86400;
    days += 1;
  }
  DateTimeParts p;
  const velmora::CivilDate c = velmora::CivilFromDays(days + kOleEpochDays);
  p.year = static_cast<int>(c.year);
  p.month = static_cast<int>(c.month);
  p.day = static_cast<int>(c.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>(seconds / 60 % 60);
  p.second = static_cast<int>(seconds % 60);
  // Needed after the range test too, since rounding up on 9999-12-31 can reach the year 10000.
  if (p.year < 100 || p.year > 9999) return std::nullopt;
  return p;
}

DateTimeParts PartsOfEventTime(const EventTime& t) { return {t[0] + 2000, t[1], t[2], t[3], t[4], t[5]}; }

std::optional<double> EventTimeToOleDate(const EventTime& t) { return OleDateFromParts(PartsOfEventTime(t)); }

bool IsRealEventTime(const EventTime& t) {
  auto date = EventTimeToOleDate(t);
  if (!date) return false;
  auto back = PartsFromOleDate(*date);
  return back && *back == PartsOfEventTime(t);
}

int64_t EventTimeToTime64(const EventTime& t) {
  if (t[1] == 0 || t[2] == 0) return 0;
  std::tm tm{};
  // tm_year counts from 1900 and the event's year from 2000, hence 100.
  tm.tm_year = t[0] + 100;
  tm.tm_mon = t[1] - 1;
  tm.tm_mday = t[2];
  tm.tm_hour = t[3];
  tm.tm_min = t[4];
  tm.tm_sec = t[5];
  // Lets mktime decide whether daylight saving applies at that local time.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::u16string FormatEventStartText(const EventTime& t) {
  char text[32];
  // Year first and seconds left out: {24, 3, 5, 14, 7, 9} gives "24/03/05 14:07".
  int n = std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d", t[0], t[1], t[2], t[3], t[4]);
  std::u16string out;
  for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) out.push_back(static_cast<char16_t>(text[i]));
  return out;
}

}  // namespace logbook
