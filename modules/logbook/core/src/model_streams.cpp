// The S1 image (events) and the TIME image (per-record intervals) of the
// datalog storage: little-endian, packed, built in one buffer of the exact
// size.
#include <cstring>
#include <limits>
#include <new>

#include "logbook/module_data.h"
#include "platform/byte_io.h"

namespace logbook {
namespace {

// Bytes of section 1 an event takes without its counted blocks.
constexpr size_t kEventFixedSize = kEventHeaderSize + 1 + 4 + 4 + 4 + 2 * kEventNameLength;

// The image has no marker for section 4, so sizing, writing and reading all have to ask this same
// question. It can be answered while loading because the headers arrive with section 1. Changing
// the test changes which stored images can be read.
bool QualifiesForSection4(const EventAll& e) { return e.header.IsKSiteIdMode(); }

bool FitsU32(size_t n) { return n <= std::numeric_limits<uint32_t>::max(); }

// The exact S1 size, or 0 when the model does not fit the image's counts.
size_t ModelImageSize(const std::vector<EventAll>& events) {
  // Zero can stand for failure because even a model without events needs six bytes.
  if (events.size() > kMaxStoredEvents) return 0;
  // The 32-bit length and the 16-bit event count. An empty model gives a six-byte image whose
  // length field holds 2.
  size_t size = 6;
  for (const auto& e : events) {
    // These limits come before the narrowing casts in SaveModelStream, which would otherwise store
    // a truncated count.
    if (e.sensors.size() > kMaxStoredSensors || !FitsU32(e.snapshots.size()) || !FitsU32(e.records.size()) ||
        !FitsU32(e.gps.size()) || !FitsU32(e.snapshotsK.size()))
      return 0;
    // The lone 4 is the GPS flag, which is written for every event even when it is zero.
    size += kEventFixedSize + kStoredListEntrySize + 4 + kSensorRecordSize * e.sensors.size() +
            kSnapshotSize * e.snapshots.size() + sizeof(RecordInfoData) * e.records.size();
    // A set flag adds a count and the fixes: two fixes make 4 + 2 * kGpsSize bytes on top of the
    // flag.
    if (e.gpsFlag) size += 4 + kGpsSize * e.gps.size();
    if (QualifiesForSection4(e)) size += 4 + kSnapshotKSize * e.snapshotsK.size();
  }
  // The length field leaves out its own four bytes, so it is size - 4 that has to fit in 32 bits.
  return FitsU32(size - 4) ? size : 0;
}

// Writes field by field, so byte order and struct padding of the platform stay out of the image.
// ReadGpsSection expects this order.
void WriteGps(velmora::ByteWriter& w, const GPS& g) {
  w.f32le(g.latitude);
  w.f32le(g.longitude);
  w.i32le(g.satellites);
}

bool AllocateExact(std::vector<uint8_t>& image, size_t size) {
  try {
    image.assign(size, 0);
    return true;
  } catch (const std::bad_alloc&) {
    image.clear();
    return false;
  }
}

}  // namespace

// Sections follow one another for the whole list, not event by event: all section 1 blocks, all
// list entries, all GPS parts, then section 4. On failure the image is left empty. The time lists
// are not included; SaveTimeStream stores them.
bool CModuleData::SaveModelStream(std::vector<uint8_t>& image) const {
  image.clear();
  const size_t size = ModelImageSize(events);
  if (size == 0 || !AllocateExact(image, size)) return false;
  velmora::ByteWriter w(image.data(), image.size());
  w.u32le(static_cast<uint32_t>(size - 4));
  w.u16le(static_cast<uint16_t>(events.size()));
  for (const auto& e : events) {
    w.bytes(e.header.bytes.data(), kEventHeaderSize);
    // Relies on kMaxStoredSensors being no more than a byte can hold.
    w.u8(static_cast<uint8_t>(e.sensors.size()));
    for (const auto& s : e.sensors) w.bytes(s.record.data(), kSensorRecordSize);
    w.u32le(static_cast<uint32_t>(e.snapshots.size()));
    for (const auto& s : e.snapshots) w.bytes(s.bytes.data(), kSnapshotSize);
    w.u32le(static_cast<uint32_t>(e.records.size()));
    for (RecordInfoData r : e.records) w.u64le(r);
    w.i32le(e.downloaded);
    for (char16_t c : e.name) w.u16le(c);
  }
  for (const auto& e : events) w.bytes(e.listEntry.data(), kStoredListEntrySize);
  for (const auto& e : events) {
    w.i32le(e.gpsFlag);
    if (!e.gpsFlag) continue;
    w.u32le(static_cast<uint32_t>(e.gps.size()));
    for (const auto& g : e.gps) WriteGps(w, g);
  }
  for (const auto& e : events) {
    if (!QualifiesForSection4(e)) continue;
    w.u32le(static_cast<uint32_t>(e.snapshotsK.size()));
    for (const auto& s : e.snapshotsK) w.bytes(s.bytes.data(), kSnapshotKSize);
  }
  // Ties the loops above to ModelImageSize: a field added to only one of them makes the save fail
  // here instead of producing an image with a wrong length.
  if (!w.ok() || w.pos() != size) {
    image.clear();
    return false;
  }
  return true;
}

namespace {

// Reads a 32-bit count of blocks of `width` bytes, refusing one whose blocks
// would run past the end, so nothing is sized from a count the image cannot
// back.
bool ReadCount(velmora::ByteReader& r, size_t width, uint32_t& count) {
  // Dividing the remaining bytes avoids a product that could overflow. With 10 bytes left after
  // the count and a width of 4, a count of 2 passes and 3 is refused. The width must not be zero.
  return r.u32le(count) && count <= r.remaining() / width;
}

// Follows the write order of SaveModelStream. On failure the event stays half filled, and
// LoadModelStream discards it.
bool ReadSection1(velmora::ByteReader& r, EventAll& e, const SensorContext& ctx) {
  if (!r.bytes(e.header.bytes.data(), kEventHeaderSize)) return false;
  uint8_t sensorCount = 0;
  if (!r.u8(sensorCount) || sensorCount > r.remaining() / kSensorRecordSize) return false;
  e.sensors.resize(sensorCount);
  for (auto& s : e.sensors) {
    r.bytes(s.record.data(), kSensorRecordSize);
    // Prepare is given the header, which is why the header has to be read ahead of the sensors.
    s.Prepare(e.header, ctx);
  }
  uint32_t count = 0;
  if (!ReadCount(r, kSnapshotSize, count)) return false;
  e.snapshots.resize(count);
  for (auto& s : e.snapshots) r.bytes(s.bytes.data(), kSnapshotSize);
  if (!ReadCount(r, sizeof(RecordInfoData), count)) return false;
  e.records.resize(count);
  for (auto& v : e.records) r.u64le(v);
  if (!r.i32le(e.downloaded)) return false;
  for (auto& c : e.name) {
    uint16_t unit = 0;
    if (!r.u16le(unit)) return false;
    c = unit;
  }
  // Lists and exports read the name up to its terminator.
  e.name.back() = 0;
  return r.ok();
}

// A zero flag has nothing after it; reading a count there would consume the next event's flag.
bool ReadGpsSection(velmora::ByteReader& r, EventAll& e) {
  if (!r.i32le(e.gpsFlag)) return false;
  if (!e.gpsFlag) return true;
  uint32_t count = 0;
  if (!ReadCount(r, kGpsSize, count)) return false;
  e.gps.resize(count);
  for (auto& g : e.gps) r.f32le(g.latitude), r.f32le(g.longitude), r.i32le(g.satellites);
  return r.ok();
}

bool ReadSection4(velmora::ByteReader& r, EventAll& e) {
  uint32_t count = 0;
  if (!ReadCount(r, kSnapshotKSize, count)) return false;
  e.snapshotsK.resize(count);
  for (auto& s : e.snapshotsK) r.bytes(s.bytes.data(), kSnapshotKSize);
  return r.ok();
}

// Needs the sections in stored order, because none of them records where it starts. An image may
// end after section 1: the later parts then keep the state the events were constructed with.
bool LoadModelImage(CModuleData& model, std::span<const uint8_t> image, const SensorContext& ctx) {
  velmora::ByteReader r(image);
  uint16_t n = 0;
  if (!r.skip(4) || !r.u16le(n)) return false;
  // A count of events the image cannot hold is refused before any is made.
  if (n > r.remaining() / kEventFixedSize) return false;
  model.events.resize(n);
  for (auto& e : model.events)
    if (!ReadSection1(r, e, ctx)) return false;
  // The list entries are read for all events or for none.
  if (n > 0 && r.remaining() / kStoredListEntrySize >= n) {
    for (auto& e : model.events) r.bytes(e.listEntry.data(), kStoredListEntrySize);
  }
  for (auto& e : model.events) {
    // Fewer than four bytes cannot hold another flag, so the section counts as ended and the
    // remaining events go without fixes.
    if (r.remaining() < 4) break;
    if (!ReadGpsSection(r, e)) return false;
  }
  for (auto& e : model.events) {
    if (r.remaining() < 4) break;
    if (QualifiesForSection4(e) && !ReadSection4(r, e)) return false;
  }
  return r.ok();
}

}  // namespace

// The old content is gone even when loading fails: the model is emptied first, and again on
// failure so that no partly read events remain. Running out of memory is reported as false like a
// malformed image.
bool CModuleData::LoadModelStream(std::span<const uint8_t> image, const SensorContext& ctx) {
  Reset();
  try {
    if (LoadModelImage(*this, image, ctx)) return true;
  } catch (const std::bad_alloc&) {
  }
  Reset();
  return false;
}

// Intervals are matched to events by position alone. Two events with 3 and 0 intervals take 6 + (4
// + 6) + 4 = 20 bytes, and the length field holds 16.
bool CModuleData::SaveTimeStream(std::vector<uint8_t>& image) const {
  image.clear();
  if (events.size() > kMaxStoredEvents) return false;
  size_t size = 6;
  for (const auto& e : events) {
    if (!FitsU32(e.timeList.size())) return false;
    size += 4 + 2 * e.timeList.size();
  }
  if (!FitsU32(size - 4) || !AllocateExact(image, size)) return false;
  velmora::ByteWriter w(image.data(), image.size());
  w.u32le(static_cast<uint32_t>(size - 4));
  w.u16le(static_cast<uint16_t>(events.size()));
  for (const auto& e : events) {
    w.u32le(static_cast<uint32_t>(e.timeList.size()));
    for (uint16_t t : e.timeList) w.u16le(t);
  }
  if (!w.ok() || w.pos() != size) {
    image.clear();
    return false;
  }
  return true;
}

// The events must already be in place, in the order they had when the image was saved; a different
// number of them is refused.
bool CModuleData::LoadTimeStream(std::span<const uint8_t> image) {
  velmora::ByteReader r(image);
  uint16_t n = 0;
  if (!r.skip(4) || !r.u16le(n) || n != events.size()) return false;
  // Every list is read before any is replaced, so a cut image changes nothing.
  std::vector<std::vector<uint16_t>> lists(n);
  try {
    for (auto& list : lists) {
      uint32_t count = 0;
      if (!ReadCount(r, 2, count)) return false;
      list.resize(count);
      for (auto& t : list) r.u16le(t);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!r.ok()) return false;
  // Moving the lists allocates nothing, so the replacement cannot stop halfway.
  for (size_t i = 0; i < lists.size(); ++i) events[i].timeList = std::move(lists[i]);
  return true;
}

}  // namespace logbook
