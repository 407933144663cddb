// Instrument replies from the fuzz input drive the event list, the event
// download, the datalog image and the memory dump: each ends, with a result
// code, holding no more than the transfer cap.
#include <cstdlib>

#include "fuzz_link.h"
#include "logbook/download/datalog_copies.h"
#include "logbook/download/downloader.h"

using namespace logbook::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputModuleData record;
  record.id = 0x05030000;
  logbook::CModuleData kept, download;
  const int roads = size ? data[0] : 0;
  FuzzLink link(size ? data + 1 : data, size ? size - 1 : 0);
  Downloader worker({&record, &kept, &download, nullptr, nullptr}, link);
  const int rc = worker.UpdateEventList();
  if (rc == 0) {
    kept.MergeEvents(download);
    for (size_t i = 0; i < kept.events.size() && i < 8; ++i) worker.DownloadEvent(i, 80, 10, i == 0);
  }
  if (roads & 1) worker.DownloadDatalogImage();
  if (roads & 2) worker.ReadMemoryDump(false);
  // Every exchange consumed input or failed: far fewer than the input has
  // bytes, whatever the replies said.
  if (link.exchanges > size + 16) std::abort();
  return 0;
}
