#pragma once
// The mode workers of a datalog run: the event list, single events, all
// events, the station delete, the datalog image and the memory dump with its
// raw-file scan. Each returns a result code; they fill the download model
// and hand what they read to the kept model.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"
#include "logbook/download/datalog_link.h"
#include "logbook/event_all.h"
#include "logbook/module_data.h"
#include "logbook/parse_hooks.h"

namespace station {
class COmbrel2;
}

namespace logbook::download {

class DownloadSink;
class DatalogCopies;

// Result codes beyond the device's own.
inline constexpr int kNoMemoryDump = 513;
inline constexpr int kBadData = 517;
inline constexpr int kStopped = 518;
inline constexpr int kEventDataError = 520;
inline constexpr int kNoDatalogRecord = 521;
inline constexpr int kNoAnswer = 770;
inline constexpr int kCopyFailed = 0xFFFD;
inline constexpr int kDeleteOnDrive = 0xFFFE;

// One block into a fresh event: the core's parser, handing its copies to
// `hooks` (may be null).
int ParseEventBlock(const uint8_t* data, size_t length, EventAll& event, ParseHooks* hooks,
                    const SensorContext& ctx = {});

// The regrouping of a 'K' list below firmware 20000: site-ID events of one
// day become one event named after the day ("%04d/%02d/%02d"), with the
// later events' snapshots, records and fixes appended and the last one's
// end time; every other event keeps its own place, in key order.
void GroupByDay(CModuleData& model);

struct DownloadContext {
  const InputModuleData* record = nullptr;  // serial, link header, family
  CModuleData* kept = nullptr;
  CModuleData* download = nullptr;
  DownloadSink* sink = nullptr;
  DatalogCopies* copies = nullptr;  // null: no copies, no upload
  // What the blocks are parsed with; its instrument is `record`.
  SensorContext sensors;
};

class Downloader {
public:
  Downloader(const DownloadContext& context, DatalogLink& link);

  int UpdateEventList();
  int DownloadEvent(size_t index, double start, double span, bool first);
  int DownloadStationEvent(size_t index, double start, double span, bool first);
  int DownloadAllEvents();
  int DownloadAllGrouped();
  int DeleteStationEvents(const std::vector<uint16_t>& indexes, double start, double step);
  int DownloadDatalogImage();
  int ReadMemoryDump(bool fromFile);

  // The scans of a whole image into the download model; the result of the
  // raw-file scan is that of the last block parsed (0 when none), 520 when
  // the parse work ran past its budget.
  int ScanImage(std::span<const uint8_t> image);
  int ScanRawFile(std::span<const uint8_t> file);

  bool StationFlag() const;
  bool OnDrive() const;

  // Test hook: the station model's pause between read chunks and before a
  // reopen (a station in memory needs neither).
  void SetStationPauses(int chunkMicros, int reopenMillis) {
    chunkPauseMicros_ = chunkMicros;
    reopenPauseMillis_ = reopenMillis;
  }

private:
  int UpdateInstrumentList();
  int UpdateStationList();
  void EmptyKept();
  void HandOver(bool notify);
  void AdoptDownload();
  void Progress(double position);
  void ContentModified();
  int Parse(std::span<const uint8_t> block, EventAll& event);
  std::string Serial() const;
  std::unique_ptr<station::COmbrel2> OpenStation();

  DownloadContext ctx_;
  DatalogLink& link_;
  int chunkPauseMicros_ = -1, reopenPauseMillis_ = -1;  // -1: the model's own
};

}  // namespace logbook::download
