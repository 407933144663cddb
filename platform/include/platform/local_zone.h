#pragma once
// The local time zone, named once for the whole process.
//
// With TZ unset the C library looks the zone up again on every mktime,
// localtime and tzset, and each time replaces its own record of which zone
// it read; two threads converting at once (an upload worker and the window,
// or Qt on the window's behalf) then replace that record under each other.
// Naming the zone the library takes by default keeps the record as it is
// and gives the same conversions. A program calls this first thing in main,
// before it starts any thread; a TZ the user set is left as it is.

namespace velmora {

// The value TZ gets when it was unset: the library's own default zone file.
inline constexpr const char* kDefaultZoneSetting = ":/etc/localtime";

void PinLocalTimeZone();

}  // namespace velmora
