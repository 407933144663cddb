/*
 * Runs one download request from start to end by turning its mode into calls on a Downloader. The
 * link is opened first, except when a raw file is read, and a directly connected instrument must
 * match the serial number in the record. The memory dump is wrapped in a rate change: the
 * instrument is told the new rate, the link is reopened at it, and afterwards both go back. Events
 * travel through the module's lists, while the return code says how the run ended.
 */
#include "logbook/download/download_thread.h"

#include <algorithm>
#include <cstring>

#include "logbook/download/download_sink.h"
#include "platform/manual_reset_event.h"

namespace logbook::download {
namespace {

// The position is the code exchanged with the instrument, so the order must stay: code 4 is 19200,
// code 11 is 115200.
constexpr uint32_t kBaudRates[] = {2400, 4800, 9600, 14400, 19200, 28800, 38400, 50000, 57600, 76800, 100000, 115200};

// The memory dump at the highest rate the instrument offers, and back.
int DumpWithBaudRaise(InputModuleData& record, CDeviceLink& link, DatalogLink& dl, Downloader& worker,
                      velmora::ManualResetEvent* cancel) {
  // An instrument without a dump is told before its rate is touched.
  if (!InputModuleData_IsPellum3(&record) && !InputModuleData_Is7HV(&record) && !InputModuleData_Is3GPID(&record))
    return kNoMemoryDump;
  // Kept aside because the record's rate is overwritten below, while the switch back and the
  // failure path still need the old one.
  const int32_t oldBaud = record.link.baudRate;
  link.SetManualTotalTimeout(1000);
  bool raised = false;
  std::span<const uint8_t> reply;
  const uint8_t ask[] = {0};
  // No answer here is not an error: the dump then runs at the present rate.
  if (dl.Exchange(0x4086, ask, reply)) {
    uint32_t highest = 0;
    // Each reply byte counts as a code, so {2, 4, 11} gives 9600, 19200 and 115200, and 115200 is
    // chosen.
    for (uint8_t code : reply) highest = std::max(highest, BaudFromCode(code));
    if (highest > static_cast<uint32_t>(oldBaud)) {
      const uint8_t to[] = {0, CodeFromBaud(highest)};
      // The instrument has to hear this at the old rate, so the header changes only after it has
      // answered. Until then there is nothing to undo.
      if (!dl.Exchange(0x423B, to, reply)) return kNoAnswer;
      record.link.baudRate = static_cast<int32_t>(highest);
      link.SetDxbHeader(record.link);
      int rc = link.OpenDevice(cancel, record.dumpEnabled, 1);
      if (rc) {
        // The instrument went on without us; the module's header still
        // names the rate the instrument returns to on its own.
        record.link.baudRate = oldBaud;
        link.SetDxbHeader(record.link);
        return rc;
      }
      raised = true;
    }
  }
  int result = worker.ReadMemoryDump(false);
  if (!raised) return result;
  // The switch back must not be cut short by a stop, and the stop must
  // still be what the run reports.
  const bool stopped = cancel && cancel->isSet();
  if (cancel) cancel->reset();
  const uint8_t back[] = {0, CodeFromBaud(static_cast<uint32_t>(oldBaud))};
  const bool switched = dl.Exchange(0x423B, back, reply);
  record.link.baudRate = oldBaud;
  link.SetDxbHeader(record.link);
  const int reopened = link.OpenDevice(cancel, record.dumpEnabled, 1);
  if (stopped && cancel) cancel->set();
  // The way back decides first: an instrument left at the raised rate or
  // a link that cannot be reopened matters more than how the dump went.
  if (!switched) return kNoAnswer;
  if (reopened) return reopened;
  return result;
}

}  // namespace

// A code past the end of the table yields 19200 instead of an error.
uint32_t BaudFromCode(uint8_t code) { return code < std::size(kBaudRates) ? kBaudRates[code] : 19200; }

// 0xFF stands for a rate the table does not hold.
uint8_t CodeFromBaud(uint32_t baud) {
  for (uint8_t i = 0; i < std::size(kBaudRates); ++i)
    if (kBaudRates[i] == baud) return i;
  return 0xFF;
}

int ThreadCommDownload(const DownloadRequest& request, DownloadModule& module, DownloadSink& sink,
                       velmora::ManualResetEvent* cancel) {
  InputModuleData& record = *module.record;
  sink.SetProgressPos(0);
  CDeviceLink link;
  link.SetDxbHeader(record.link);
  DeviceDatalogLink dl(link, cancel);
  DownloadContext ctx{&record, module.kept, module.download, &sink, module.copies, module.sensors};
  ctx.sensors.instrument = &record;
  ctx.sensors.radiationInSv = record.useSvUnit != 0;
  Downloader worker(ctx, dl);
  const bool viaStation = record.link.stationMode != 0;

  // A lambda, so that every early return still passes through the closing steps below: final
  // progress, stop check, open problem and close.
  auto run = [&]() -> int {
    if (request.mode != kModeOpenRawFile) {
      int rc = link.OpenDevice(cancel, record.dumpEnabled, 0);
      if (rc) return rc;
      if (!viaStation) {
        // One byte longer than the field and zeroed, so the text ends properly even when the
        // serial fills the whole field.
        char serial[sizeof record.serial + 1] = {};
        std::memcpy(serial, record.serial, sizeof record.serial);
        rc = link.GetAndCompareTheSN(0, serial);
        if (rc) return rc;
        link.SetManualTotalTimeout(module.replyTimeoutMs);
      }
    }
    if (request.mode == kModeOpenRawFile) sink.SetProgressText(module.texts.openFile);
    else if (request.mode == kModeDeleteEvents) sink.SetProgressText(module.texts.deleting);
    else sink.SetProgressText(module.texts.download);
    module.download->Reset();
    sink.SetProgressPos(30);

    int rc = 0;
    switch (request.mode) {
      case kModeUpdateList:
        rc = worker.UpdateEventList();
        break;
      case kModeDownloadAll: {
        // The revision letter and the model decide between event by event, grouped by day, and one
        // image of the whole datalog. For 'K' the firmware number decides.
        const char letter = static_cast<char>(record.extra.datalogRev);
        if (InputModuleData_IsKorrin2(&record) || InputModuleData_IsStavikPro(&record) ||
            InputModuleData_IsPellum3(&record) || letter == 'E' || letter == 'F' || letter == 'H')
          rc = worker.DownloadAllEvents();
        else if (letter == 'K')
          rc = record.firmwareNumber >= 20000 ? worker.DownloadAllEvents() : worker.DownloadAllGrouped();
        else
          rc = worker.DownloadDatalogImage();
        break;
      }
      case kModeDownloadEvent:
        rc = dl.IsStopped() ? kStopped : worker.DownloadEvent(request.eventIndex, 80, 850, true);
        break;
      case kModeDownloadSelected: {
        const size_t n = request.eventIndexes.size();
        // Four events give a step of 207.5, so the third starts at 80 + 2 * 207.5 = 495. The loop
        // ends at the first error.
        const double step = n ? 830.0 / static_cast<double>(n) : 0;
        for (size_t i = 0; i < n && rc == 0; ++i)
          rc = worker.DownloadEvent(request.eventIndexes[i], 80 + static_cast<double>(i) * step, step, i == 0);
        break;
      }
      case kModeDeleteEvents: {
        const size_t n = request.eventIndexes.size();
        rc = worker.DeleteStationEvents(request.eventIndexes, 80, n ? 830.0 / static_cast<double>(n) : 830.0);
        break;
      }
      case kModeDumpMemory:
        rc = DumpWithBaudRaise(record, link, dl, worker, cancel);
        break;
      case kModeOpenRawFile:
        rc = worker.ReadMemoryDump(true);
        break;
      default:
        rc = LINK_ERR_BAD_ARGUMENT;
        break;
    }
    if (rc) return rc;
    if (request.mode != kModeDeleteEvents && request.mode != kModeOpenRawFile) sink.SetProgressText(module.texts.parsing);
    sink.SetProgressPos(980);
    return 0;
  };

  int result = run();
  sink.SetProgressPos(1000);
  // A stop outranks whatever the run returned, success included.
  if (cancel && cancel->isSet()) result = kStopped;
  if (module.openProblem) *module.openProblem = link.OpenProblem();
  link.CloseDevice();
  return result;
}

}  // namespace logbook::download
