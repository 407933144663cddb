#include <algorithm>
#include <cstring>

#include "logbook/module_data.h"

namespace logbook {

bool EventAll::IsEqual(const EventAll& o) const {
  if (downloaded != o.downloaded || NameText() != o.NameText() || header != o.header) return false;
  if (sensors.size() != o.sensors.size()) return false;
  for (size_t i = 0; i < sensors.size(); ++i)
    if (sensors[i].record != o.sensors[i].record) return false;
  if (snapshots != o.snapshots || snapshotsK != o.snapshotsK || records != o.records) return false;
  if (gpsFlag != o.gpsFlag || gps.size() != o.gps.size()) return false;
  // Fixes compare as the bytes they were read from: a NaN latitude equals
  // itself here, as it did in the record it came from.
  for (size_t i = 0; i < gps.size(); ++i)
    if (std::memcmp(&gps[i], &o.gps[i], sizeof(GPS)) != 0) return false;
  return timeList == o.timeList;
}

bool CModuleData::IsEqual(const CModuleData& o) const {
  if (hasData != o.hasData || events.size() != o.events.size()) return false;
  for (size_t i = 0; i < events.size(); ++i)
    if (!events[i].IsEqual(o.events[i])) return false;
  return true;
}

bool CModuleData::ContainsSameTime(const EventAll& event) const {
  return std::any_of(events.begin(), events.end(), [&](const EventAll& e) { return e.IsSameEvent(event.header); });
}

}  // namespace logbook
