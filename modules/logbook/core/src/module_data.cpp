#include "logbook/module_data.h"

#include <map>

namespace logbook {

bool CModuleData::Reset() {
  hasData = 0;
  events.clear();
  return true;
}

bool CModuleData::MergeEvents(CModuleData& fresh) {
  hasData = 1;
  // Each fresh event takes the first kept event with its start and end time
  // that no earlier fresh event took: an index instead of a search and an
  // erase per event, which grew with the square of the list.
  std::map<EventTimeKey, std::vector<size_t>> byTime;
  for (size_t j = 0; j < events.size(); ++j) byTime[events[j].header.GetTimeKey()].push_back(j);
  std::map<EventTimeKey, size_t> taken;
  for (auto& event : fresh.events) {
    auto it = byTime.find(event.header.GetTimeKey());
    if (it == byTime.end()) continue;
    size_t& next = taken[it->first];
    if (next == it->second.size()) continue;
    // Takes the kept event's content as an assignment would: the fresh
    // event keeps its own filters, its list entry, and no stale sheet.
    const auto entry = event.listEntry;
    EventSheetData own = std::move(event.sheet);
    event = std::move(events[it->second[next++]]);
    event.listEntry = entry;
    event.sheet = std::move(own);
    event.sheet.DropSheets();
  }
  // Fresh copies: the kept events build their sheets anew.
  events = std::vector<EventAll>(fresh.events);
  return true;
}

bool CModuleData::IsSameEventList(const CModuleData& other) const {
  if (events.size() != other.events.size()) return false;
  for (size_t i = 0; i < events.size(); ++i)
    if (!events[i].IsSameEvent(other.events[i].header)) return false;
  return true;
}

}  // namespace logbook
