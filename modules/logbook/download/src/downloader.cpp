/*
 * Fetches events from an instrument, a station or a stored raw file and brings them into the
 * module's kept list. Fresh lists and images are built in ctx_.download; HandOver merges them into
 * ctx_.kept, AdoptDownload replaces kept with them, and DownloadEvent fills single entries of kept
 * in place. The first bytes of an entry say where the event comes from and which number it has
 * there, so an event must be in kept before it can be fetched. The chunk loops check for a stop
 * and hold what they collect to kMaxDatalogBytes.
 */
#include "logbook/download/downloader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "corehelp/dxb_header.h"
#include "logbook/download/datalog_copies.h"
#include "logbook/download/download_sink.h"
#include "logbook/event_time.h"
#include "logbook/parse_event.h"
#include "platform/text.h"
#include "station/ombrel2.h"

namespace logbook::download {
namespace {

// The caller must have checked that four bytes are there. The first byte is widened to unsigned
// before the shift, as a value of 0x80 or more would otherwise run into the sign bit of an int.
uint32_t BE32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Bytes 0x01 0x2C give 300.
uint16_t BE16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

constexpr uint8_t kSourceInstrument = 16;
constexpr uint8_t kSourceStation = 8;
// A bit of the entry's first byte, so setting it leaves the source in the fourth byte alone.
constexpr uint32_t kEntryDeleted = 4;

// The reply buffers a transfer grows, never from a length it was told: the
// first step is what a few chunks hold.
constexpr size_t kFirstReserve = 64 * 1024;

// Low byte first, unlike the numbers on the wire. A station event marked deleted has flags
// 0x08000004, stored as 04 00 00 08.
void SetEntryFlags(std::array<uint8_t, kListEntrySize>& entry, uint32_t flags) {
  for (int i = 0; i < 4; ++i) entry[i] = static_cast<uint8_t>(flags >> (8 * i));
}

station::ListEntry AsListEntry(const std::array<uint8_t, kListEntrySize>& entry) {
  station::ListEntry e{};
  std::copy(entry.begin(), entry.end(), e.begin());
  return e;
}

}  // namespace

void GroupByDay(CModuleData& model) {
  // Site-ID events of one day become one event named after the day. Other
  // events keep their own: keyed by name and both times, so two events that
  // started in the same minute are both kept.
  std::map<std::pair<std::u16string, EventTimeKey>, EventAll> grouped;
  for (auto& e : model.events) {
    if (e.IsSiteIdMode()) {
      const EventTime t = e.GetStartTime();
      char text[16];
      // Start values of 24, 3 and 7 give "2024/03/07". The zero padding makes the order of the
      // texts the order of the days.
      std::snprintf(text, sizeof text, "%04d/%02d/%02d", 2000 + t[0], t[1] % 100, t[2] % 100);
      const std::u16string day = velmora::utf8ToUtf16(text);
      // The time half of the key stays at its default, so all site-ID events of a day meet in one
      // entry.
      auto [it, added] = grouped.try_emplace({day, EventTimeKey{}});
      if (added) {
        it->second = std::move(e);
        it->second.SetNameText(day);
        continue;
      }
      EventAll& into = it->second;
      into.snapshots.insert(into.snapshots.end(), e.snapshots.begin(), e.snapshots.end());
      into.snapshotsK.insert(into.snapshotsK.end(), e.snapshotsK.begin(), e.snapshotsK.end());
      into.records.insert(into.records.end(), e.records.begin(), e.records.end());
      into.gps.insert(into.gps.end(), e.gps.begin(), e.gps.end());
      // Six header bytes follow the event merged last, while the rest of the header stays that of
      // the first event of the day.
      std::copy_n(e.header.bytes.begin() + 30, 6, into.header.bytes.begin() + 30);
      // The header's count has to follow the joined list, or it would still give the number from
      // the first event alone.
      into.header.setU32(59, static_cast<uint32_t>(into.snapshotsK.size()));
    } else {
      // Two events with the same name and both times equal share a key, and the later one replaces
      // the earlier.
      grouped.insert_or_assign({e.NameText(), e.header.GetTimeKey()}, std::move(e));
    }
  }
  std::vector<EventAll> events;
  events.reserve(grouped.size());
  // The map hands the events out sorted by name and then by time, so positions in the list change
  // here and indexes taken earlier no longer fit.
  for (auto& [key, e] : grouped) events.push_back(std::move(e));
  model.events = std::move(events);
}

Downloader::Downloader(const DownloadContext& context, DatalogLink& link) : ctx_(context), link_(link) {}

bool Downloader::StationFlag() const { return ctx_.record && ctx_.record->link.stationMode != 0; }
bool Downloader::OnDrive() const { return ctx_.record && ctx_.record->link.transport == DXB_TRANSPORT_DRIVE; }

// The serial may fill its field without a terminator, hence the bounded length.
std::string Downloader::Serial() const {
  if (!ctx_.record) return {};
  return std::string(ctx_.record->serial, strnlen(ctx_.record->serial, sizeof ctx_.record->serial));
}

void Downloader::Progress(double position) {
  if (ctx_.sink) ctx_.sink->SetProgressPos(position);
}

void Downloader::ContentModified() {
  if (ctx_.sink) ctx_.sink->ContentModified();
}

int Downloader::Parse(std::span<const uint8_t> block, EventAll& event) {
  // Works on a copy and takes the unit from the record each time, so a change of the record's
  // setting reaches the next parse.
  SensorContext sensors = ctx_.sensors;
  sensors.instrument = ctx_.record;
  sensors.radiationInSv = ctx_.record && ctx_.record->useSvUnit;
  return ParseEventBlock(block.data(), block.size(), event, ctx_.copies, sensors);
}

void Downloader::EmptyKept() {
  ctx_.kept->Reset();
  // Set after the reset, so a source without events leaves an empty list that still counts as
  // data.
  ctx_.kept->hasData = 1;
}

std::unique_ptr<station::COmbrel2> Downloader::OpenStation() {
  // On a drive there is no station to talk to; the model gets none and reads from the folder
  // instead.
  auto model = std::make_unique<station::COmbrel2>(OnDrive() ? nullptr : link_.Station());
  if (OnDrive()) model->SetFolder(velmora::fromAnsi(corehelp::dxbDrivePath(ctx_.record->link)));
  // A negative pause means none was set, and the model keeps its own.
  if (chunkPauseMicros_ >= 0) model->setPauses(chunkPauseMicros_, reopenPauseMillis_);
  return model;
}

int Downloader::UpdateEventList() { return StationFlag() ? UpdateStationList() : UpdateInstrumentList(); }

// Asks for the number of events, then for each header by its number. The results go to
// ctx_.download only; the kept list is touched just when there is nothing to list.
int Downloader::UpdateInstrumentList() {
  std::span<const uint8_t> reply;
  if (!link_.Exchange(0x2080, {}, reply)) return kNoAnswer;
  if (reply.size() < 2) return kBadData;
  const uint16_t n = BE16(reply, 0);
  if (n == 0) {
    EmptyKept();
    return kNoDatalogRecord;
  }
  Progress(50);
  // With 9 events the step is 100, so the last one, number 8, reports 50 + 800 = 850.
  const double step = 900.0 / n;
  // Events with the same start and end time are listed once; a set, not a
  // rescan of the list for every event.
  std::set<EventTimeKey> times;
  for (const auto& e : ctx_.download->events) times.insert(e.header.GetTimeKey());
  for (uint16_t i = 0; i < n; ++i) {
    if (link_.IsStopped()) return kStopped;
    const uint8_t payload[] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0};
    if (!link_.Exchange(0x2081, payload, reply)) return kNoAnswer;
    // Five bytes come ahead of the header in each reply, and both must be there before the copy.
    if (reply.size() < 5 + kEventHeaderSize) return kBadData;
    EventAll e;
    std::copy_n(reply.begin() + 5, kEventHeaderSize, e.header.bytes.begin());
    // The checks and the time key below read the header's fields, so the conversion has to come
    // first.
    ConvertHeaderByteOrder(e.header);
    e.downloaded = 0;
    if (!IsSupportedEvent(e.header)) continue;
    e.FormatStartTime();
    e.listEntry.fill(0);
    e.listEntry[3] = kSourceInstrument;
    // The instrument's own number, not the place in the list: unsupported and repeated events are
    // left out, so the two can drift apart. Number 300 is stored as 44 and 1.
    e.listEntry[4] = static_cast<uint8_t>(i);
    e.listEntry[5] = static_cast<uint8_t>(i >> 8);
    if (times.insert(e.header.GetTimeKey()).second) ctx_.download->events.push_back(std::move(e));
    Progress(50 + i * step);
  }
  if (ctx_.download->events.empty()) {
    EmptyKept();
    return kNoDatalogRecord;
  }
  return 0;
}

// Reads the station's list for this serial, then the header of each entry, and only then builds
// events. An error or a stop on the way leaves ctx_.download as it was.
int Downloader::UpdateStationList() {
  auto model = OpenStation();
  Progress(50);
  const std::string serial = Serial();
  std::vector<station::ListEntry> entries;
  int rc = model->ReadEventList("Event.lst", serial, entries);
  if (rc) return rc;
  const double step = entries.empty() ? 100.0 : 900.0 / static_cast<double>(entries.size());
  station::Instrumet instrument;
  for (size_t i = 0; i < entries.size(); ++i) {
    rc = model->ReadEventHeader(serial, instrument, entries[i]);
    Progress(50 + static_cast<double>(i) * step);
    // Looked at before the read's own result, so a header read that was cut short by a stop is
    // reported as a stop.
    if (link_.IsStopped()) return kStopped;
    if (rc) return rc;
  }
  for (const auto& ev : instrument.events) {
    EventAll e;
    const auto& hdr = ev->hdr.data;
    // The shorter of the two sizes wins, so neither a short nor a long header file runs past its
    // buffer.
    std::copy_n(hdr.begin(), std::min(hdr.size(), kEventHeaderSize), e.header.bytes.begin());
    ConvertHeaderByteOrder(e.header);
    e.downloaded = 0;
    e.FormatStartTime();
    std::copy(ev->entry.begin(), ev->entry.end(), e.listEntry.begin());
    // Replaces the top byte of the station's flags; DownloadEvent looks at this byte to choose the
    // way back to the event.
    e.listEntry[3] = kSourceStation;
    if (!IsSupportedEvent(e.header) || !station::HeaderFileWanted(ev->entry)) continue;
    // The copy gets the bytes as the station delivered them, not the converted header.
    if (ctx_.copies) ctx_.copies->SaveEventHeaderFile(hdr.data(), hdr.size(), e);
    ctx_.download->events.push_back(std::move(e));
  }
  if (ctx_.download->events.empty()) {
    EmptyKept();
    return kNoDatalogRecord;
  }
  return 0;
}

// Fetches one kept event in full and puts it in place of the listed one. The position in the kept
// list is the index; the number sent to the instrument comes from the entry. start and span place
// this event on the progress scale. The kept event is replaced only after the transfer, the parse
// and the identity check have all succeeded.
int Downloader::DownloadEvent(size_t index, double start, double span, bool first) {
  if (index >= ctx_.kept->events.size()) return kBadData;
  auto entry = ctx_.kept->events[index].listEntry;
  if (StationFlag() && entry[3] == kSourceStation) return DownloadStationEvent(index, start, span, first);
  if (entry[3] == 0) {
    // An event of an image or a raw file: its number is its place.
    entry[3] = kSourceInstrument;
    entry[4] = static_cast<uint8_t>(index);
    entry[5] = static_cast<uint8_t>(index >> 8);
  }
  std::vector<uint8_t> stored;
  if (ctx_.copies) ctx_.copies->LoadStoredEventDump(stored);
  if (entry[3] != kSourceInstrument) return 0;

  std::span<const uint8_t> reply;
  // The entry holds the number low byte first, the instrument wants the high byte first.
  const uint8_t number[] = {entry[5], entry[4]};
  if (!link_.Exchange(0x2088, number, reply)) return kNoAnswer;
  Progress(start);
  if (reply.size() < 6) return kBadData;
  const uint32_t length = BE32(reply, 2);
  if (length == 0 || length > kMaxDatalogBytes) return kBadData;

  std::vector<uint8_t> data;
  // Only a small first step is reserved, so a large reported length costs no memory until the data
  // really arrives.
  data.reserve(std::min<size_t>(length, kFirstReserve));
  for (uint32_t c = 0;; ++c) {
    if (link_.IsStopped()) return kStopped;
    // The chunk number travels in 16 bits: a transfer that needs more is
    // not the one the instrument meant.
    if (c > 0xFFFF) return kBadData;
    const uint8_t payload[] = {entry[5], entry[4], static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    if (!link_.Exchange(0x2089, payload, reply)) return kNoAnswer;
    if (reply.size() < 5) return kBadData;
    // Byte 2 marks the last chunk, and the data starts after five bytes.
    const bool last = reply[2] == 1;
    // Cut to what is still missing, so data never grows past length and the subtraction cannot
    // wrap.
    const size_t take = std::min<size_t>(length - data.size(), reply.size() - 5);
    // A chunk that brings nothing and does not end the transfer would be
    // asked for forever.
    if (take == 0 && !last) return kBadData;
    data.insert(data.end(), reply.begin() + 5, reply.begin() + 5 + static_cast<long>(take));
    // With a start of 80, a span of 850 and 2500 of 10000 bytes read, this gives 80 + 212.5 =
    // 292.5.
    Progress(start + static_cast<double>(data.size()) * span / length);
    if (last || data.size() >= length) break;
  }

  EventAll fresh;
  int rc = Parse(data, fresh);
  if (rc) return rc;
  EventAll& kept = ctx_.kept->events[index];
  fresh.downloaded = 1;
  // The kept name wins over the one in the block, so it survives a repeated download.
  fresh.name = kept.name;
  if (!kept.IsSameEvent(fresh.header)) return kBadData;  // "IsTimeEqual": not the listed event
  // Has to come before the move below, which overwrites the event it compares with.
  if (!fresh.IsEqual(kept)) ContentModified();
  fresh.listEntry = entry;
  kept = std::move(fresh);
  return 0;
}

// The station's counterpart of DownloadEvent: header and data files are read separately, joined in
// that order and parsed as one block.
int Downloader::DownloadStationEvent(size_t index, double start, double span, bool first) {
  if (index >= ctx_.kept->events.size()) return kBadData;
  auto entry = ctx_.kept->events[index].listEntry;
  if (entry[3] != kSourceStation) return kBadData;
  auto model = OpenStation();
  station::Instrumet instrument;
  const std::string serial = Serial();
  Progress(start);
  // The list is read again once per batch, for its first event, and refreshes the flags of all
  // kept events, not just this one.
  if (first) {
    std::vector<station::ListEntry> entries;
    int rc = model->ReadEventList("Event.lst", serial, entries);
    if (rc) return rc;
    // The station's current flags of every kept event, found by key.
    std::map<std::string, uint32_t> flagsByKey;
    // Bytes 16 to 55 of an entry serve as the key. If the station lists a key twice, emplace keeps
    // the first.
    for (const auto& e : entries)
      flagsByKey.emplace(std::string(e.begin() + 16, e.begin() + 56), station::EntryFlags(e));
    for (auto& k : ctx_.kept->events) {
      auto it = flagsByKey.find(std::string(k.listEntry.begin() + 16, k.listEntry.begin() + 56));
      if (it == flagsByKey.end()) continue;
      // Flags are only added, never cleared: a kept 0x01 and a listed 0x02 become 0x03.
      uint32_t flags = (k.listEntry[0] | k.listEntry[1] << 8 | k.listEntry[2] << 16 |
                        static_cast<uint32_t>(k.listEntry[3]) << 24) | it->second;
      SetEntryFlags(k.listEntry, flags);
    }
    // The copy taken at the top is older than the refresh, and it is what goes back into the event
    // at the end.
    entry = ctx_.kept->events[index].listEntry;
  }
  const station::ListEntry le = AsListEntry(entry);
  Progress(start + 0.25 * span);
  // A file that cannot be read leaves the event as listed; the parse below
  // tells whether enough came.
  model->ReadEventHeader(serial, instrument, le);
  Progress(start + 0.33 * span);
  model->ReadEventData(serial, instrument, le);
  Progress(start + 0.5 * span);
  station::Event* found = instrument.FindEvent(le);
  if (!found) return kBadData;
  std::vector<uint8_t> bytes;
  // Both parts together must stay within the limit, and this is checked before they are copied.
  if (found->hdr.data.size() + found->dat.data.size() > kMaxDatalogBytes) return kBadData;
  bytes.reserve(found->hdr.data.size() + found->dat.data.size());
  bytes.insert(bytes.end(), found->hdr.data.begin(), found->hdr.data.end());
  bytes.insert(bytes.end(), found->dat.data.begin(), found->dat.data.end());
  if (bytes.empty()) return kNoAnswer;
  Progress(start + 0.6 * span);
  EventAll fresh;
  int rc = Parse(bytes, fresh);
  Progress(start + 0.9 * span);
  // A failed parse is an error only if the entry calls for a data file. Otherwise the event stays
  // as listed and the call succeeds.
  if (rc) return station::DataFileWanted(le) ? rc : 0;
  EventAll& kept = ctx_.kept->events[index];
  fresh.downloaded = 1;
  fresh.name = kept.name;
  if (!kept.IsSameEvent(fresh.header)) return kBadData;
  if (!fresh.IsEqual(kept)) ContentModified();
  fresh.listEntry = entry;
  kept = std::move(fresh);
  Progress(start + span);
  return 0;
}

void Downloader::HandOver(bool notify) {
  // Compared before the merge, because the merge changes the kept list.
  if (!ctx_.kept->IsSameEventList(*ctx_.download)) ContentModified();
  ctx_.kept->MergeEvents(*ctx_.download);
  if (notify && ctx_.sink) ctx_.sink->DataChanged();
}

// Lists the events, merges them into the kept list and lets the sink know before the details are
// fetched one by one. The first error or a stop ends the run, and events fetched until then stay
// in the kept list.
int Downloader::DownloadAllEvents() {
  int rc = UpdateEventList();
  if (rc) return rc;
  HandOver(true);
  const size_t n = ctx_.download->events.size();
  const double step = n ? 830.0 / static_cast<double>(n) : 830.0;
  for (size_t i = 0; i < n; ++i) {
    if (link_.IsStopped()) return kStopped;
    // No new read of the station's list is asked for, as UpdateEventList has only just read it.
    rc = DownloadEvent(i, 80 + static_cast<double>(i) * step, step, false);
    if (rc) return rc;
  }
  return 0;
}

int Downloader::DownloadAllGrouped() {
  int rc = UpdateEventList();
  if (rc) return rc;
  HandOver(false);
  const size_t n = ctx_.download->events.size();
  const double step = n ? 830.0 / static_cast<double>(n) : 830.0;
  for (size_t i = 0; i < n; ++i) {
    if (link_.IsStopped()) return kStopped;
    rc = DownloadEvent(i, 80 + static_cast<double>(i) * step, step, false);
    if (rc) return rc;
  }
  // Comes last because DownloadEvent finds events by position and grouping moves them. After an
  // error or a stop the events stay ungrouped.
  GroupByDay(*ctx_.kept);
  return 0;
}

// Removes the files of the chosen events at the station. The events stay in the kept list and are
// only marked, so the indexes hold throughout the loop.
int Downloader::DeleteStationEvents(const std::vector<uint16_t>& indexes, double start, double step) {
  if (OnDrive()) return kDeleteOnDrive;
  auto model = OpenStation();
  const std::string serial = Serial();
  bool failed = false;
  for (size_t i = 0; i < indexes.size(); ++i) {
    Progress(start + static_cast<double>(i) * step);
    // Indexes past the list are passed over and do not count as failures.
    if (indexes[i] >= ctx_.kept->events.size()) continue;
    EventAll& e = ctx_.kept->events[indexes[i]];
    // Only events that were downloaded from a station are deleted; others are left as they are.
    if (!e.downloaded || e.listEntry[3] != kSourceStation) continue;
    // Every listed event is tried; only those really gone are marked.
    if (model->DeleteEventFiles(serial, AsListEntry(e.listEntry))) {
      uint32_t flags = e.listEntry[0] | e.listEntry[1] << 8 | e.listEntry[2] << 16 |
                       static_cast<uint32_t>(e.listEntry[3]) << 24;
      SetEntryFlags(e.listEntry, flags | kEntryDeleted);
    } else {
      failed = true;
    }
  }
  ContentModified();
  // One failure is enough for an error, even if other events were deleted.
  return failed ? kNoAnswer : 0;
}

void Downloader::AdoptDownload() {
  ctx_.download->hasData = 1;
  // Compared while the old list is still there; hasData is set first so that it takes part in the
  // comparison and the copy.
  if (!ctx_.kept->IsEqual(*ctx_.download)) ContentModified();
  *ctx_.kept = *ctx_.download;
  if (ctx_.sink) ctx_.sink->DataChanged();
}

// Reads the whole datalog as one image, keeps a raw copy if there is a place for it, and replaces
// the kept list with the events found in it. A transfer that fails leaves the kept list alone.
int Downloader::DownloadDatalogImage() {
  std::span<const uint8_t> reply;
  if (!link_.Exchange(0x2083, {}, reply)) return kNoAnswer;
  Progress(80);
  if (link_.IsStopped()) return kStopped;
  if (reply.size() < 4) return kBadData;
  const uint32_t length = BE32(reply, 0);
  if (length == 0) {
    // The list counts as modified only if it held events before it is emptied.
    if (!ctx_.kept->events.empty()) ContentModified();
    EmptyKept();
    return kNoDatalogRecord;
  }
  if (length > kMaxDatalogBytes) return kBadData;
  std::vector<uint8_t> image;
  image.reserve(std::min<size_t>(length, kFirstReserve));
  for (uint32_t c = 0;; ++c) {
    if (link_.IsStopped()) return kStopped;
    if (c > 0xFFFF) return kBadData;
    const uint8_t payload[] = {static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
    if (!link_.Exchange(0x2084, payload, reply)) return kNoAnswer;
    if (reply.size() < 3) return kBadData;
    // The chunk layout is shorter than for a single event: the end mark is byte 0 and the data
    // starts after three bytes.
    const bool last = reply[0] == 1;
    const size_t take = std::min<size_t>(length - image.size(), reply.size() - 3);
    if (take == 0 && !last) return kBadData;
    image.insert(image.end(), reply.begin() + 3, reply.begin() + 3 + static_cast<long>(take));
    Progress(80 + static_cast<double>(image.size()) * 850 / length);
    if (last || image.size() >= length) break;
  }
  if (ctx_.copies) ctx_.copies->SaveRawDatalog(image);
  ctx_.download->Reset();
  ScanImage(image);
  AdoptDownload();
  return 0;
}

// Walks the image block by block. Where no block starts it moves on by one byte, so it finds its
// way again after a damaged stretch.
int Downloader::ScanImage(std::span<const uint8_t> image) {
  const size_t total = image.size();
  size_t i = 0;
  while (i + kEventHeaderSize < total) {
    const uint8_t letter = image[i + 2];
    if (image[i] != 0xFD || image[i + 1] != 0xFD || (letter != 'C' && letter != 'D' && letter != 'E')) {
      ++i;
      continue;
    }
    // Record count times record size plus the length of the header part: 500 records of 20 bytes
    // after 1000 bytes make 11000. In 64 bits, so the product cannot overflow.
    const uint64_t length = static_cast<uint64_t>(BE32(image, i + 59)) * image[i + 58] + BE16(image, i + 21);
    if (i + length > total) {
      ++i;
      continue;
    }
    EventAll e;
    // A block that does not parse is left out, but the scan still jumps over its full length.
    if (Parse(image.subspan(i, length), e) == 0) {
      e.downloaded = 1;
      ctx_.download->events.push_back(std::move(e));
    }
    // A length of 0 would keep the loop at the same place forever.
    i += std::max<uint64_t>(length, 1);
  }
  return 0;
}

// Searches a raw memory file at every offset. Since two equal bytes and a letter turn up by
// chance, a candidate must also have believable start and end times and fit into the file before
// it is parsed.
int Downloader::ScanRawFile(std::span<const uint8_t> file) {
  const uint64_t total = file.size();
  // Blocks may lie inside other blocks, so every offset is a candidate; the
  // parse work is bounded by a multiple of the file instead.
  const uint64_t budget = 64 * total;
  uint64_t work = 0;
  int result = 0;
  std::vector<uint8_t> marked;
  for (uint64_t i = 0; i + kEventHeaderSize < total; ++i) {
    const uint8_t mark = file[i];
    const uint8_t letter = file[i + 2];
    if ((mark != 0xFD && mark != 0x00) || file[i + 1] != mark) continue;
    if (letter != 'C' && letter != 'D' && letter != 'E' && letter != 'F') continue;
    EventAll e;
    std::copy_n(file.begin() + static_cast<long>(i), kEventHeaderSize, e.header.bytes.begin());
    ConvertHeaderByteOrder(e.header);
    if (!IsRealEventTime(e.header.GetStartTime()) || !IsRealEventTime(e.header.GetEndTime())) continue;
    const EventHeader& h = e.header;
    // Blocks marked 'F' keep the same three values at other offsets in the header.
    const uint64_t length = letter == 'F' ? h.u16(32) + static_cast<uint64_t>(h.bytes[29]) * h.u32(68)
                                          : h.u16(21) + static_cast<uint64_t>(h.bytes[58]) * h.u32(59);
    if (i + length > total) continue;
    // Counted before the parse, so the block that would exceed the budget is no longer parsed.
    work += length;
    if (work > budget) return kEventDataError;
    std::span<const uint8_t> block = file.subspan(i, length);
    if (mark == 0x00) {
      // The file stays as read: the parser gets a copy with the usual mark.
      marked.assign(block.begin(), block.end());
      if (marked.size() >= 2) marked[0] = marked[1] = 0xFD;
      block = marked;
    }
    EventAll parsed;
    result = Parse(block, parsed);
    if (result == 0) {
      parsed.downloaded = 1;
      ctx_.download->events.push_back(std::move(parsed));
    }
  }
  return result;
}

// Gets the raw image from the stored file or from the instrument. An image from the instrument is
// only saved here; its events are taken out when the file is read with fromFile set.
int Downloader::ReadMemoryDump(bool fromFile) {
  Progress(80);
  std::vector<uint8_t> image;
  int result = 0;
  if (fromFile) {
    auto file = ctx_.copies ? ctx_.copies->OpenRawDatalog() : std::nullopt;
    // No file to open counts as success and leaves both lists alone.
    if (!file) return 0;
    image = std::move(*file);
  } else {
    uint8_t type = 0;
    double expected = 0;
    if (InputModuleData_IsPellum3(ctx_.record) || InputModuleData_Is7HV(ctx_.record)) {
      type = 2;
      // Only scales the progress: 0x400000 of 0x800000 bytes gives 80 + 425 = 505. The end of the
      // dump comes from the status byte.
      expected = 0x800000;
    } else if (InputModuleData_Is3GPID(ctx_.record)) {
      type = 4;
      expected = 0x200000;
    } else {
      return kNoMemoryDump;
    }
    image.reserve(kFirstReserve);
    uint32_t address = 0;
    std::span<const uint8_t> reply;
    for (;;) {
      const uint8_t payload[] = {type, static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x80};
      if (!link_.Exchange(0x4030, payload, reply)) {
        // Leaves the loop instead of returning, so that what was read so far still gets saved
        // below.
        result = kNoAnswer;
        break;
      }
      if (link_.IsStopped()) {
        result = kStopped;
        break;
      }
      // An empty reply is handled like status 1, as an error. Status 0 must bring exactly 128
      // bytes.
      const uint8_t status = reply.empty() ? 1 : reply[0];
      const size_t n = reply.empty() ? 0 : reply.size() - 1;
      // Status 4 and above without data would ask the same address forever.
      if (reply.empty() || status == 1 || (status == 0 && n != 128) || (status >= 4 && n == 0)) {
        result = kBadData;
        break;
      }
      if (image.size() + n > kMaxDatalogBytes) {
        result = kBadData;
        break;
      }
      image.insert(image.end(), reply.begin() + 1, reply.end());
      // Advances by what really came, so the next request follows on without a gap.
      address += static_cast<uint32_t>(n);
      // Status 2 and 3 end the dump, after their data has been added.
      if (status == 2 || status == 3) break;
      // A memory larger than expected pushes the estimate up in steps of 16384 bytes.
      if (static_cast<double>(image.size()) > expected) expected += 0x4000;
      Progress(80 + static_cast<double>(image.size()) * 850 / expected);
    }
  }
  // Nothing was read, so there is nothing to save or scan. An earlier error is passed on, and an
  // empty file counts as bad data.
  if (image.empty()) return result ? result : kBadData;
  if (!fromFile) {
    // What came is kept, whatever ended the reading; the result still says
    // how it ended.
    if (ctx_.copies && ctx_.copies->SaveRawDatalog(image) == DatalogCopies::Save::Failed && result == 0)
      result = kCopyFailed;
    return result;
  }
  ctx_.download->Reset();
  result = ScanRawFile(image);
  // Runs whatever the scan returned, so events found before an error still reach the kept list.
  AdoptDownload();
  return result;
}

}  // namespace logbook::download
