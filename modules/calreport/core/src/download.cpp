// The download runs (list, all, one, several) over a station or an
// instrument link, and the entry parser they share with the remote test.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "calreport/download.h"
#include "corehelp/dxb_header.h"
#include "modkit/device_link.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/ombrel2.h"

namespace calreport {
namespace {

constexpr uint16_t kCmdRecordCount = 0x2080;
constexpr uint16_t kCmdRecordHeader = 0x2081;
constexpr uint16_t kCmdRecordSize = 0x2088;
constexpr uint16_t kCmdRecordChunk = 0x2089;
constexpr int kTries = 3;

void Log(const CalibrationState* state, const std::string& line) {
  if (state && state->log) state->log(line);
}

bool IsStationLink(const CalibrationState& s) { return s.record.link.stationMode != 0; }

std::string Serial(const CalibrationState& s) {
  return std::string(s.record.serial, strnlen(s.record.serial, sizeof s.record.serial));
}

// The year byte counts from 2000: bytes 24, 3, 7, 9, 5, 0 give 20240307_090500 and the extension.
std::string DatedName(const EventAll& r, const char* extension) {
  const uint8_t* d = r.RecordDate();
  char name[64];
  std::snprintf(name, sizeof name, "%04d%02d%02d_%02d%02d%02d%s", d[0] + 2000, d[1], d[2], d[3], d[4], d[5],
                extension);
  return name;
}

// Debug copies of what came from the device. A failure is logged: the
// download itself has not failed.
void SaveCopy(const CalibrationState* state, std::span<const uint8_t> bytes, const EventAll& r, const char* ext) {
  if (!state || !state->record.debugEnabled) return;
  const auto folder = DebugCopyFolder(*state);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto path = folder / DatedName(r, ext);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (ec || !out) Log(state, "cannot write " + path.string());
}

// One download over one link. It keeps references to the state, link and progress function, which
// must outlive it; positions run from 0 to 1000.
class Run {
public:
  Run(CalibrationState& s, CalLink& l, const ProgressFn& p) : state(s), link(l), progress(p) {}

  // status_ keeps the last text and position, so either can change without the listener losing the
  // other.
  void Progress(int position) {
    status_.position = position;
    progress(status_);
  }
  void Status(const std::string& text) {
    status_.status = text;
    progress(status_);
  }

  std::unique_ptr<station::COmbrel2> Station() {
    auto ombrel = std::make_unique<station::COmbrel2>(&link.Station());
    if (state.record.link.transport == DXB_TRANSPORT_DRIVE)
      ombrel->SetFolder(velmora::fromAnsi(corehelp::dxbDrivePath(state.record.link)));
    return ombrel;
  }

  // The kept set takes the download set over.
  void MergeIntoKept() {
    if (!state.kept->IsSameDateList(*state.download) && state.notifier) state.notifier->ContentModified();
    state.kept->MergeDownloaded(*state.download);
    if (state.notifier) state.notifier->DataChanged();
  }

  int DownloadBumpCalList();
  int ListInstrumentRecords(CModuleData& into);
  int ListStationEvents();
  int DownloadStationEventData();
  int DownloadRecordDetail(size_t index, double start, double span, bool first);
  int InstrumentRecordDetail(size_t index, double start, double span);

  CalibrationState& state;
  CalLink& link;
  const ProgressFn& progress;
  // The station events whose headers the listing read; the data download
  // reads their data files into them.
  station::Instrumet stationEvents;

private:
  velmora::Progress status_;
};

// An instrument gives a list of headers first and then each record's details by requests of their
// own. A station's list files hold whole records, so those are parsed at once.
int Run::DownloadBumpCalList() {
  if (!IsStationLink(state)) {
    link.SetManualTotalTimeout(15000);
    // The list goes into a set of its own: the kept records stay as they are
    // until the instrument has answered.
    CModuleData listed;
    int rc = ListInstrumentRecords(listed);
    if (rc) return rc;
    const size_t n = listed.records.size();
    // Every header invalid: nothing to merge, nothing to divide by.
    if (n == 0) return kResultNoRecord;
    *state.download = listed;
    MergeIntoKept();
    // The details share 830 of the 1000 steps, from 80 on: with four records each gets 207.5 and
    // the third starts at 495.
    const double step = 830.0 / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
      if (link.Stopped()) return kResultStopped;
      // The merged set may have another order and further records, so the listed record is found
      // again by its six date bytes; i is no index into kept.
      auto it = std::find_if(state.kept->records.begin(), state.kept->records.end(), [&](const EventAll& k) {
        return std::memcmp(k.RecordDate(), listed.records[i].RecordDate(), 6) == 0;
      });
      if (it == state.kept->records.end()) continue;
      rc = DownloadRecordDetail(static_cast<size_t>(it - state.kept->records.begin()),
                                80 + static_cast<double>(i) * step, step, false);
      if (rc == kResultRecordUnusable) return rc;
    }
    state.kept->modified = 1;
    return 0;
  }

  auto ombrel = Station();
  std::vector<station::List_File_Structure> lists(1);
  int rc = ombrel->LoadListFile("Bump_Cal.lst", Serial(state), lists[0]);
  if (rc) return rc;
  // Byte 7 of the first file's header is the number of further parts: 2 means .000 and .001. A
  // part that cannot be loaded is left out.
  for (int p = 0; p < lists[0].header[7]; ++p) {
    char part[64];
    std::snprintf(part, sizeof part, "Bump_Cal.lst.%03d", p);
    station::List_File_Structure more;
    if (ombrel->LoadListFile(part, Serial(state), more) == 0) lists.push_back(std::move(more));
  }
  size_t total = 0;
  for (const auto& l : lists) total += l.entries.size();
  Progress(100);
  if (total == 0) return kResultNoRecord;

  // Filled beside the download set and moved in at the end, so an entry that cannot be parsed
  // leaves that set as it was.
  CModuleData found = *state.download;
  size_t n = 0;
  for (const auto& list : lists) {
    const uint32_t entryLength = U32(list.header, 40);
    for (size_t i = 0; i < list.entries.size(); ++i, ++n) {
      Progress(100 + static_cast<int>(n * 800 / total));
      // Bit 0 marks the first entry of a record; the others belong to the record before them.
      if (!(list.entries[i][0] & 1)) continue;
      const size_t left = list.entries.size() - i;
      // The run reaches to the end of the list; the parser stops by itself at the next record.
      // Taking the smaller product keeps it within the loaded entries, whatever entry length the
      // file states.
      const size_t length = std::min(left * size_t{entryLength}, left * kEntrySize);
      std::span<const uint8_t> run(list.entries[i].data(), length);
      EventAll record;
      rc = ParseBumpCalEntries(run, record, nullptr, &state);
      if (rc) return rc;
      record.source[source::kSource] = kSourceStationList;
      found.records.push_back(std::move(record));
    }
  }
  *state.download = std::move(found);
  MergeIntoKept();
  state.kept->modified = 1;
  return 0;
}

int Run::ListInstrumentRecords(CModuleData& into) {
  std::vector<uint8_t> reply;
  if (link.Command(kCmdRecordCount, {}, kTries, reply)) return LINK_ERR_NO_ANSWER;
  if (reply.size() < 2) return LINK_ERR_BAD_REPLY;
  // Big-endian: bytes 0x01 and 0x2C give 300 records.
  const unsigned n = static_cast<unsigned>(reply[0] << 8 | reply[1]);
  if (n == 0) return kResultNoRecord;
  Progress(50);
  const double step = 900.0 / n;
  for (unsigned i = 0; i < n; ++i) {
    if (link.Stopped()) return kResultStopped;
    const uint8_t payload[4] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0};
    if (link.Command(kCmdRecordHeader, payload, kTries, reply)) return LINK_ERR_NO_ANSWER;
    // Five bytes come before the 80 of the header, hence 85.
    if (reply.size() < 85) return LINK_ERR_BAD_REPLY;
    Progress(static_cast<int>(i * step + 50));
    RecordHeader header = RecordHeader::From(std::span<const uint8_t>(reply).subspan(5, 80));
    if (!header.IsValid()) continue;
    header.ToHostOrder();
    EventAll record;
    record.source[source::kSource] = kSourceInstrument;
    // The instrument's own number, not the position in into, since skipped headers shift that. If
    // record 1 is invalid, record 2 lands at position 1 but must still be asked for as 2.
    PutU16(record.source, source::kIndex, static_cast<uint16_t>(i));
    const auto date = header.Date();
    record.SetRecordDate(date.data());
    SaveCopy(&state, header.bytes, record, ".hdr");
    if (!into.ContainsDate(record)) into.records.push_back(std::move(record));
  }
  return 0;
}

int Run::ListStationEvents() {
  if (!IsStationLink(state)) return 0;
  auto ombrel = Station();
  Progress(50);
  std::vector<station::ListEntry> entries;
  int rc = ombrel->ReadEventList("Event.lst", Serial(state), entries);
  if (rc) return rc;
  const double step = entries.empty() ? 100 : 900.0 / static_cast<double>(entries.size());
  station::Instrumet& events = stationEvents;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The result is looked at only after the stop check, so a read broken off by a stop is
    // reported as stopped, not as an error.
    rc = ombrel->ReadEventHeader(Serial(state), events, entries[i]);
    Progress(50 + static_cast<int>(static_cast<double>(i) * step));
    if (link.Stopped()) return kResultStopped;
    if (rc) return rc;
  }
  for (const auto& event : events.events) {
    RecordHeader header = RecordHeader::From(event->hdr.data);
    if (!header.IsValid()) continue;
    // Station headers come in the instrument's byte order as well.
    header.ToHostOrder();
    EventAll record;
    // source takes the whole station entry first; the source kind and date are then written over
    // it. The data download copies it back to find the event again.
    std::memcpy(record.source.data(), event->entry.data(), kEntrySize);
    record.source[source::kSource] = kSourceStationEvent;
    const auto date = header.Date();
    record.SetRecordDate(date.data());
    const uint32_t flags = station::EntryFlags(event->entry);
    // Bit 0 must be set and bits 2 and 4 clear: flags 0x03 are taken, 0x05 and 0x11 are not.
    if ((flags & 1) && !(flags & 0x14) && !state.download->ContainsDate(record)) {
      state.download->records.push_back(record);
      SaveCopy(&state, header.bytes, record, ".hdr");
    }
  }
  return 0;
}

int Run::DownloadStationEventData() {
  if (!IsStationLink(state)) return 0;
  ListStationEvents();
  auto ombrel = Station();
  Progress(50);
  CModuleData& down = *state.download;
  const double step = down.records.empty() ? 100 : 830.0 / static_cast<double>(down.records.size());
  double position = 80;
  station::Instrumet& events = stationEvents;
  // A record is replaced in place once its data has been read and parsed; one that fails on the
  // way stays as the listing left it and does not end the run.
  for (auto& record : down.records) {
    if (link.Stopped()) return kResultStopped;
    if (record.Source() != kSourceStationEvent) continue;
    station::ListEntry entry;
    std::memcpy(entry.data(), record.source.data(), kEntrySize);
    if (!events.FindEvent(entry)) continue;
    if (ombrel->ReadEventData(Serial(state), events, entry)) continue;
    station::Event* read = events.FindEvent(entry);
    if (!read) continue;
    if (read->hdr.data.size() >= RecordHeader::kSize) {
      RecordHeader header = RecordHeader::From(read->hdr.data);
      header.ToHostOrder();
      // A record whose sums disagree is passed over; the rest still come.
      if (!header.VerifySums(read->dat.data)) {
        Log(&state, "station record with wrong sums passed over");
        continue;
      }
    }
    EventAll parsed;
    uint8_t date[6];
    std::memcpy(date, record.RecordDate(), 6);
    if (ParseBumpCalEntries(read->dat.data, parsed, date, &state)) continue;
    // parsed is a fresh record, so the station entry is carried over for later lookups of the
    // event.
    parsed.source = record.source;
    record = std::move(parsed);
    position += step;
    Progress(static_cast<int>(position));
  }
  MergeIntoKept();
  link.Open(true);
  return 0;
}

int Run::DownloadRecordDetail(size_t index, double start, double span, bool first) {
  if (index >= state.kept->records.size()) return LINK_ERR_BAD_ARGUMENT;
  // A copy, so it has to be taken again below once the flags in the kept record change.
  Block384 block = state.kept->records[index].source;
  switch (block[source::kSource]) {
    case kSourceStationEvent: {
      auto ombrel = Station();
      // Only the first record of a run reads the event list, and refreshes the flags of the kept
      // records it matches by key. The bits are OR-ed in, so a flag once set stays.
      if (first) {
        std::vector<station::ListEntry> entries;
        int rc = ombrel->ReadEventList("Event.lst", Serial(state), entries);
        if (rc) return rc;
        for (auto& kept : state.kept->records)
          for (const auto& e : entries)
            if (std::memcmp(e.data() + source::kEventKey, kept.source.data() + source::kEventKey,
                            source::kEventKeySize) == 0)
              PutU32(kept.source, 0, U32(kept.source, 0) | U32(e, 0));
        block = state.kept->records[index].source;
      }
      station::Instrumet events;
      station::ListEntry entry;
      std::memcpy(entry.data(), block.data(), kEntrySize);
      auto event = std::make_unique<station::Event>();
      event->entry = entry;
      events.AddOrUpdateEvent(std::move(event));
      if (ombrel->ReadEventData(Serial(state), events, entry)) return LINK_ERR_NO_ANSWER;
      station::Event* read = events.FindEvent(entry);
      if (!read) return LINK_ERR_NO_ANSWER;
      EventAll parsed;
      uint8_t date[6];
      std::memcpy(date, block.data() + source::kDate, 6);
      const int rc = ParseBumpCalEntries(read->dat.data, parsed, date, &state);
      if (rc == 0) {
        parsed.source = block;
        EventAll& kept = state.kept->records[index];
        if (!parsed.IsSameRecord(kept) && state.notifier) state.notifier->ContentModified();
        kept = std::move(parsed);
      }
      const uint32_t flags = U32(block, 0);
      // A parse failure is reported only when bit 1 is set and bits 2 to 4 are clear: flags 0x03
      // return rc, flags 0x07 return 0. The kept record keeps its old contents in both cases.
      return (flags & 2) && !(flags & 0x1C) ? rc : 0;
    }
    case kSourceNone:
      // A record without a source is taken for an instrument record whose number is its place in
      // the kept set.
      state.kept->records[index].source[source::kSource] = kSourceInstrument;
      PutU16(state.kept->records[index].source, source::kIndex, static_cast<uint16_t>(index));
      [[fallthrough]];
    case kSourceInstrument:
      return InstrumentRecordDetail(index, start, span);
    default:
      return 0;
  }
}

// Asks for the size, gathers the chunks, checks header and sums, then parses. The kept record is
// replaced at the very end, so a failure on the way leaves it alone.
int Run::InstrumentRecordDetail(size_t index, double start, double span) {
  const uint16_t k = U16(state.kept->records[index].source, source::kIndex);
  const uint8_t hi = static_cast<uint8_t>(k >> 8), lo = static_cast<uint8_t>(k);
  std::vector<uint8_t> reply;
  const uint8_t sizePayload[2] = {hi, lo};
  if (link.Command(kCmdRecordSize, sizePayload, kTries, reply)) return LINK_ERR_NO_ANSWER;
  Progress(static_cast<int>(start));
  if (reply.size() < 6) return LINK_ERR_BAD_REPLY;
  // Big-endian in bytes 2 to 5: hex 00 00 12 34 gives 4660 bytes.
  const uint32_t total = static_cast<uint32_t>(reply[2]) << 24 | static_cast<uint32_t>(reply[3]) << 16 |
                         static_cast<uint32_t>(reply[4]) << 8 | reply[5];
  // The total is the device's word: a record is some KiB, never GiB.
  if (total == 0 || total > kMaxRecordBytes) return LINK_ERR_BAD_REPLY;
  std::vector<uint8_t> data;
  data.reserve(total);
  bool headerChecked = false;
  for (unsigned chunk = 0;; ++chunk) {
    if (link.Stopped()) return kResultStopped;
    const uint8_t payload[4] = {hi, lo, static_cast<uint8_t>(chunk >> 8), static_cast<uint8_t>(chunk)};
    if (link.Command(kCmdRecordChunk, payload, kTries, reply)) return LINK_ERR_NO_ANSWER;
    if (reply.size() < 5) return LINK_ERR_BAD_REPLY;
    const bool last = reply[2] == 1;
    // Clipped to what is still due, so data never grows past total and the subtraction cannot
    // wrap. Each reply has five bytes before its data.
    const size_t n = std::min<size_t>(total - data.size(), reply.size() - 5);
    // A chunk that brings nothing and is not the last would be asked for
    // again and again.
    if (n == 0 && !last) return LINK_ERR_BAD_REPLY;
    data.insert(data.end(), reply.begin() + 5, reply.begin() + 5 + static_cast<long>(n));
    Progress(static_cast<int>(start + static_cast<double>(data.size()) * span / total));
    // Checked as soon as the header is in, so that a bad record is not fetched to its end.
    if (!headerChecked && data.size() >= RecordHeader::kSize) {
      RecordHeader h = RecordHeader::From(data);
      h.ToHostOrder();
      if (!h.IsValid()) return LINK_ERR_BAD_REPLY;
      headerChecked = true;
    }
    // 0xFFFF is the highest chunk number the two payload bytes can carry. A transfer that ends
    // short still has to pass the size and sum checks below.
    if (last || data.size() >= total || chunk == 0xFFFF) break;
  }
  if (data.size() < kMinRecordBytes) return kResultRecordUnusable;
  RecordHeader header = RecordHeader::From(data);
  header.ToHostOrder();
  const std::span<const uint8_t> body = std::span<const uint8_t>(data).subspan(RecordHeader::kSize);
  if (!header.VerifySums(body)) return LINK_ERR_BAD_REPLY;
  const auto date = header.Date();
  EventAll parsed;
  const int rc = ParseBumpCalEntries(body, parsed, date.data(), &state);
  if (rc) return rc;
  EventAll& kept = state.kept->records[index];
  parsed.source = kept.source;
  parsed.dateText = kept.dateText;
  std::memcpy(parsed.source.data() + source::kDate, date.data(), 6);
  parsed.detailsPresent = 1;
  // Another date means that number k on the instrument is no longer the record that was listed, so
  // it must not replace the kept one.
  if (std::memcmp(parsed.RecordDate(), kept.RecordDate(), 6) != 0) {
    Log(&state, "IsTimeEqual");
    return LINK_ERR_BAD_REPLY;
  }
  if (!parsed.IsSameRecord(kept) && state.notifier) state.notifier->ContentModified();
  kept = std::move(parsed);
  return 0;
}

}  // namespace

std::filesystem::path DebugCopyFolder(const CalibrationState& state) {
  std::filesystem::path base = state.debugFolder;
  if (base.empty()) base = velmora::suiteDataFolder() / "Report";
  std::u16string serial(state.record.serialText,
                        std::find(std::begin(state.record.serialText), std::end(state.record.serialText), u'\0'));
  if (serial.size() > 19) serial.resize(19);
  return base / velmora::sanitizeFileName(velmora::utf16ToUtf8(serial)) /
         (IsStationLink(state) ? "Ombrel2" : "COM");
}

int ParseBumpCalEntries(std::span<const uint8_t> entries, EventAll& record, const uint8_t* date6) {
  return ParseBumpCalEntries(entries, record, date6, nullptr);
}

// The first entry is the record itself; those after it are told apart by their low bits: bit 1
// carries gases, bit 2 a sensor result, bit 0 begins the next record and ends this one. A tail
// shorter than an entry is ignored.
int ParseBumpCalEntries(std::span<const uint8_t> entries, EventAll& record, const uint8_t* date6,
                        CalibrationState* state) {
  if (entries.size() < kEntrySize) return kResultRecordUnusable;
  const uint32_t flags = U32(entries, 0);
  // A word of all ones also has bit 0 set, so it needs its own test.
  if (!(flags & 1) || flags == 0xFFFFFFFFu) return kResultRecordUnusable;
  record.Reset();
  std::memcpy(record.entry.data(), entries.data(), kEntrySize);
  const uint8_t announcedGases = record.entry[entry::kGasCount];
  for (size_t off = kEntrySize; off + kEntrySize <= entries.size(); off += kEntrySize) {
    const uint8_t* e = entries.data() + off;
    if (e[0] & 1) break;
    if (e[0] & 2) {
      // An entry holds up to three gases, and the announced count ends the filling: with four
      // announced, the first entry gives three and the second one.
      for (size_t k = 0; k < 3 && record.gases.size() < announcedGases; ++k) {
        BumpCaliRptGas item;
        std::memcpy(item.data(), e + k * kGasItemSize, kGasItemSize);
        record.gases.push_back(item);
      }
    } else if (e[0] & 4) {
      // A result entry with these three bytes all zero is dropped as empty.
      if (e[4] || e[5] || e[6]) {
        BumpCaliResDat result;
        std::memcpy(result.data(), e, kEntrySize);
        record.results.push_back(result);
      }
    }
  }
  record.detailsPresent = 1;
  record.SetRecordDate(date6);
  if (state) {
    if (state->queueUpload) state->queueUpload(record);
    SaveCopy(state, entries, record, ".rpt");
  }
  return 0;
}

int RunCalibrationDownload(const DownloadRequest& request, CalibrationState& state, CalLink& link,
                           const ProgressFn& progress) {
  Run run(state, link, progress);
  run.Progress(0);
  int result = link.Open(false);
  // Each exit goes through here, so the link is closed and progress reaches 1000 after a failure
  // too. A stop overrides the code, and is asked for before the link closes.
  auto finish = [&](int rc) {
    run.Progress(1000);
    if (link.Stopped()) rc = kResultStopped;
    link.Close();
    Log(&state, "Calibration Download");
    return rc;
  };
  if (result) return finish(result);
  if (!IsStationLink(state)) {
    // Makes sure that the instrument on the link is the one the records belong to; station files
    // are asked for by serial number instead.
    result = link.CompareSerial(Serial(state).c_str());
    if (result) return finish(result);
  }
  run.Status(state.downloadText);
  // Emptied only now, so a failed open or a wrong instrument leaves the earlier download set.
  state.download->Reset();
  run.Progress(30);
  switch (request.mode) {
    case DownloadMode::List:
      if (IsStationLink(state)) {
        run.DownloadBumpCalList();
        result = run.ListStationEvents();
      } else {
        result = run.ListInstrumentRecords(*state.download);
      }
      // No record is an answer, not a reason to forget what is kept.
      if (result == 0 && state.download->records.empty()) result = kResultNoRecord;
      break;
    case DownloadMode::All: {
      const int listResult = run.DownloadBumpCalList();
      result = run.DownloadStationEventData();
      // On a station only a missing answer from the list files counts against good event data; an
      // empty list, kResultNoRecord, does not. On an instrument link the event download returns 0
      // at once, so the list's own result decides.
      if (result == 0 && listResult == LINK_ERR_NO_ANSWER) result = listResult;
      if (result == 0 && !IsStationLink(state) && listResult) result = listResult;
      break;
    }
    case DownloadMode::One:
      if (link.Stopped()) return finish(result);
      result = run.DownloadRecordDetail(request.index, 80, 850, true);
      break;
    case DownloadMode::Several: {
      const size_t n = request.indexes.size();
      const double step = n ? 830.0 / static_cast<double>(n) : 0;
      // first is true for one index at most, so the event list is read no more than once.
      for (size_t i = 0; i < n && result == 0; ++i)
        result = run.DownloadRecordDetail(request.indexes[i], 80 + static_cast<double>(i) * step, step, i == 0);
      if (result) return finish(result);
      break;
    }
    case DownloadMode::RemoteTest:
      return finish(LINK_ERR_BAD_ARGUMENT);
  }
  run.Status(state.parsingText);
  run.Progress(980);
  return finish(result);
}

// The job owns the request but refers to state, which must outlive it. The link is made inside the
// job and lives for one run.
velmora::Worker<int>::Job MakeCalibrationJob(DownloadRequest request, CalibrationState& state) {
  return [request = std::move(request), &state](std::stop_token stop, const ProgressFn& progress) {
    DeviceCalLink link(state.record.link, state.record.dumpEnabled, stop);
    const int rc = request.mode == DownloadMode::RemoteTest ? RunRemoteTest(request, state, link, progress)
                                                             : RunCalibrationDownload(request, state, link, progress);
    // Read while the link still exists; it is destroyed when the job returns.
    state.openProblem = link.link().OpenProblem();
    return rc;
  };
}

}  // namespace calreport
