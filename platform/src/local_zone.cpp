/*
 * Sets TZ to the default zone and applies it with tzset, unless the environment already holds a
 * TZ, even an empty one.
 */
#include "platform/local_zone.h"

#include <cstdlib>
#include <ctime>

namespace velmora {

void PinLocalTimeZone() {
  if (std::getenv("TZ")) return;
  setenv("TZ", kDefaultZoneSetting, 0);
  tzset();
}

}  // namespace velmora
