/*
 * Converts between Unix seconds and local calendar fields, with zero seconds and an all-zero
 * SystemTime both standing for no usable time. The six-byte form is unpacked into a SystemTime
 * first, so it follows the same checks.
 */
#include "cfgpro/record_time.h"

#include <ctime>

namespace cfgpro {

void UnixToLocalSystemTime(int64_t seconds, SystemTime* out) {
  if (!out) return;
  *out = SystemTime{};
  if (seconds == 0) return;
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return;
  const long year = static_cast<long>(tm.tm_year) + 1900;
  if (year < 1601 || year > 30827) return;  // what a SYSTEMTIME can hold
  out->wYear = static_cast<uint16_t>(year);
  out->wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  out->wDay = static_cast<uint16_t>(tm.tm_mday);
  out->wHour = static_cast<uint16_t>(tm.tm_hour);
  out->wMinute = static_cast<uint16_t>(tm.tm_min);
  out->wSecond = static_cast<uint16_t>(tm.tm_sec);
}

int64_t SystemTimeToSeconds(const SystemTime& t) {
  // Other out-of-range fields are not rejected: mktime carries them over, so 31 April becomes 1
  // May.
  if (t.wMonth == 0 || t.wDay == 0 || t.wYear < 1900) return 0;
  struct tm tm {};
  tm.tm_year = t.wYear - 1900;
  tm.tm_mon = t.wMonth - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  // Negative lets mktime work out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  const time_t r = mktime(&tm);
  return r == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(r);
}

int64_t BinTimeToSeconds(const uint8_t b[6]) {
  SystemTime t{};
  // Bytes 26, 3, 4, 5, 6, 0 give 2026-03-04 05:06:00 local time.
  t.wYear = static_cast<uint16_t>(2000 + b[0]);
  t.wMonth = b[1];
  t.wDay = b[2];
  t.wHour = b[3];
  t.wMinute = b[4];
  t.wSecond = b[5];
  return SystemTimeToSeconds(t);
}

}  // namespace cfgpro
