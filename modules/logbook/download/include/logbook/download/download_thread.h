#pragma once
// One datalog run, the job of the progress dialog's worker: opens the
// instrument (or the station) through corehelp, checks it is still the one
// detected, runs the mode and returns exactly one result code. Progress,
// status and notices reach the window only through the sink.
#include <cstdint>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"
#include "logbook/download/downloader.h"

namespace velmora {
class ManualResetEvent;
}

namespace logbook::download {

enum DownloadMode : int {
  kModeUpdateList = 0,
  kModeDownloadAll = 1,
  kModeDownloadEvent = 2,
  kModeDownloadSelected = 3,
  kModeDeleteEvents = 4,
  kModeDumpMemory = 5,
  kModeOpenRawFile = 6,
};

struct DownloadRequest {
  int mode = kModeUpdateList;
  uint16_t eventIndex = 0;
  std::vector<uint16_t> eventIndexes;
};

// The status texts of a run, as the window read them from its language file.
struct DownloadTexts {
  std::u16string download = u"Downloading...";
  std::u16string parsing = u"Parsing...";
  std::u16string openFile = u"Please open a bin file first.";
  std::u16string deleting = u"Deleting...";
};

// The module's state the run works on; all of it is the worker's while the
// run lasts. The record's link header carries a raised baud rate only while
// the memory dump runs.
struct DownloadModule {
  InputModuleData* record = nullptr;
  CModuleData* kept = nullptr;
  CModuleData* download = nullptr;
  DatalogCopies* copies = nullptr;
  // The tables the events are parsed with, the same the window reloads
  // them with, so a downloaded event reads as it will from the project.
  // Its instrument is always the run's record.
  SensorContext sensors;
  DownloadTexts texts;
  // The reply time-out of a direct link (a station link keeps its own).
  uint32_t replyTimeoutMs = 15000;
  // Given why the serial port did not open (CDeviceLink::OpenProblem).
  std::string* openProblem = nullptr;
};

// The cancel event is the dialog's: set by its Cancel, read here and by
// corehelp between exchanges. Null: the run cannot be stopped.
int ThreadCommDownload(const DownloadRequest& request, DownloadModule& module, DownloadSink& sink,
                       velmora::ManualResetEvent* cancel);

// The baud rates of the one-byte codes the memory dump switches with.
uint32_t BaudFromCode(uint8_t code);  // unknown codes: 19200
uint8_t CodeFromBaud(uint32_t baud);  // unknown rates: 0xFF

}  // namespace logbook::download
