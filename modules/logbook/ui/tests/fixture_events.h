#pragma once
// Events with a ready sheet, for the views, the graph and the grids, laid out
// as the core builds it (column by column, the peak, valley and average rows
// last): an index column, a date column, one measurement column per sensor;
// every seventh record of the second sensor has no value.
#include <cmath>
#include <string>

#include "logbook/event_all.h"
#include "logbook/event_time.h"

namespace logbook_test {

// 2024-01-31 08:15:02 as an OLE date.
inline double Start() { return *logbook::OleDateFromParts({2024, 1, 31, 8, 15, 2}); }

inline logbook::EventAll SheetEvent(size_t records, size_t sensors = 3, int periodSeconds = 1) {
  logbook::EventAll e;
  e.header.bytes[2] = 'A';
  e.header.setU32(59, static_cast<uint32_t>(records));
  e.downloaded = 1;
  e.sensors.resize(sensors);
  for (auto& s : e.sensors) s.measureColumnCount = 1;
  e.SetNameText(u"24/01/31 08:15");
  auto& cols = e.sheet.recordSheet;
  cols.assign(2 + sensors, {});
  const double start = Start();
  for (size_t r = 0; r < records; ++r) {
    cols[0].push_back({std::u16string(1, char16_t(u'0' + r % 10)), double(r + 1), logbook::kNoBackColor, 0});
    cols[1].push_back({u"t", start + double(r) * periodSeconds / 86400.0, logbook::kNoBackColor, 0});
    for (size_t s = 0; s < sensors; ++s) {
      if (s == 1 && r % 7 == 3) {
        cols[2 + s].push_back({u"---", {}, logbook::kNoBackColor, 0});
        continue;
      }
      double v = double(s * 100) + std::fmod(double(r), 50.0);
      cols[2 + s].push_back({u"v", v, logbook::kNoBackColor, 0});
    }
  }
  for (const char16_t* label : {u"Peak", u"Valley", u"Average"}) {
    cols[0].push_back({label, {}, logbook::kNoBackColor, 0});
    for (size_t c = 1; c < cols.size(); ++c) cols[c].push_back({u"x", {}, logbook::kNoBackColor, 0});
  }
  e.sheet.valueFilters.assign(sensors, logbook::FILTER_PAIRS{0.0, 500.0, {}, 0});
  e.sheet.firstRowTime = start;
  e.sheet.lastRowTime = start + double(records ? records - 1 : 0) * periodSeconds / 86400.0;
  e.sheet.gridFilter.kind = 7;
  e.sheet.gridFilter.ranges.push_back({e.sheet.firstRowTime, e.sheet.lastRowTime, {}, 0});
  return e;
}

}  // namespace logbook_test
