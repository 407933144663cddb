#pragma once
// Event times as the datalog shows and uploads them: OLE dates (days since
// 1899-12-30, the fraction the time of day), the list's start-time text and
// local-time seconds.
#include <cstdint>
#include <optional>
#include <string>

#include "logbook/event_header.h"

namespace logbook {

struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const DateTimeParts&) const = default;
};

// Empty unless the parts name a real date and time in years 100..9999.
std::optional<double> OleDateFromParts(const DateTimeParts& parts);
// Rounded to the nearest second; empty outside years 100..9999.
std::optional<DateTimeParts> PartsFromOleDate(double date);

DateTimeParts PartsOfEventTime(const EventTime& t);  // year + 2000
std::optional<double> EventTimeToOleDate(const EventTime& t);
// True when the time survives a conversion to an OLE date and back unchanged.
bool IsRealEventTime(const EventTime& t);

// Seconds since 1970 of the time read as local time, daylight saving left to
// the C library; 0 when the month or the day is 0.
int64_t EventTimeToTime64(const EventTime& t);

// "%02d/%02d/%02d %02d:%02d" of year - 2000, month, day, hour and minute.
std::u16string FormatEventStartText(const EventTime& t);

}  // namespace logbook
