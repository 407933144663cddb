#pragma once
// Times between the message (seconds since 1970, UTC) and the record (local
// calendar time, eight u16). Local time follows the process's time zone
// (TZ), through localtime_r and mktime.
#include <cstdint>

#include "corehelp/input_module_data.h"  // SystemTime

namespace cfgpro {

// 0 gives all-zero fields; so does a time the calendar cannot hold.
void UnixToLocalSystemTime(int64_t seconds, SystemTime* out);
// 0 when the month or the day is 0 or the year is below 1900.
int64_t SystemTimeToSeconds(const SystemTime& t);
// Six bytes: year - 2000, month, day, hour, minute, second.
int64_t BinTimeToSeconds(const uint8_t bytes[6]);

}  // namespace cfgpro
