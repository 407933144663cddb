/*
 * Reads fixed-offset snapshot bytes as text, times and numbers, and answers event-wide questions
 * from the header and the loaded lists. The row count joins the header's claim with what the
 * sensors, records, snapshots and GPS list hold. FillTimeList sizes itself by that count, so those
 * lists must be filled before it runs.
 */
#include "logbook/event_all.h"

#include <algorithm>
#include <cstring>

#include "logbook/event_time.h"

namespace logbook {
namespace {

std::string SiteText(const uint8_t* p) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, 9));
}

EventTime TimeAt(const uint8_t* p) {
  EventTime t{};
  std::copy_n(p, 6, t.begin());
  return t;
}

}  // namespace

std::string RecordInfoSnapshot::SiteIdText() const { return SiteText(bytes.data()); }
EventTime RecordInfoSnapshot::Time() const { return TimeAt(bytes.data() + 9); }

std::string RecordInfoSnapshotK::SiteIdText() const { return SiteText(bytes.data()); }
EventTime RecordInfoSnapshotK::Time() const { return TimeAt(bytes.data() + 9); }
uint32_t RecordInfoSnapshotK::Humidity() const {
  // Low byte first; the cast keeps a top byte of 0x80 or more out of int's sign bit.
  return bytes[15] | bytes[16] << 8 | bytes[17] << 16 | static_cast<uint32_t>(bytes[18]) << 24;
}
uint16_t RecordInfoSnapshotK::TemperaturePlus100() const { return static_cast<uint16_t>(bytes[19] | bytes[20] << 8); }

void EventAll::Reset() {
  name.fill(0);
  header = EventHeader{};
  listEntry.fill(0);
  sensors.clear();
  records.clear();
  snapshots.clear();
  snapshotsK.clear();
  gps.clear();
  timeList.clear();
  downloaded = 0;
  gpsFlag = 0;
}

int EventAll::FormatStartTime() {
  SetNameText(FormatEventStartText(GetStartTime()));
  return 0;
}

std::u16string EventAll::NameText() const {
  auto end = std::find(name.begin(), name.end(), u'\0');
  return std::u16string(name.begin(), end);
}

void EventAll::SetNameText(std::u16string_view text) {
  name.fill(0);
  // Stops one short of the array, so a zero always ends the name.
  std::copy_n(text.begin(), std::min(text.size(), kEventNameLength - 1), name.begin());
}

bool EventAll::IsSameEvent(const EventHeader& other) const { return header.GetTimeKey() == other.GetTimeKey(); }

uint32_t EventAll::GetMeasureColumnCount() const {
  uint32_t n = 0;
  for (const auto& s : sensors) n += s.measureColumnCount;
  return n;
}

uint32_t EventAll::GetRowCount() const {
  const uint64_t columns = GetMeasureColumnCount();
  // Rounds up so that a part-filled last row counts: 10 records in 4 columns make 3 rows. No
  // columns means no division.
  uint64_t held = columns ? (records.size() + columns - 1) / columns : 0;
  if (IsSiteIdMode()) held = std::max<uint64_t>(held, IsKSiteIdMode() ? snapshotsK.size() : snapshots.size());
  if (gpsFlag) held = std::max<uint64_t>(held, gps.size());
  // The header's count is only an upper bound; a larger claim than the longest list holds is cut
  // to that list.
  return static_cast<uint32_t>(std::min<uint64_t>(GetRecordCount(), held));
}

void EventAll::FillTimeList() {
  const uint32_t rows = GetRowCount();
  // Grows only: entries already there stay, and the added ones get the header's sample period.
  if (timeList.size() < rows) timeList.resize(rows, GetSamplePeriod());
}

void EventAll::PrepareSensors(const SensorContext& ctx) {
  for (auto& s : sensors) s.Prepare(header, ctx);
}

}  // namespace logbook
