// An Event.lst and one event's .hdr and .dat from the fuzz input, read
// through the station file commands into the list and the event download.
// The first byte chooses what runs: which of the first four events are
// downloaded (bits 0-3), whether the list is read a second time and merged
// into the kept one before (bit 4), and whether the first download starts
// afresh (bit 5 clear) or adds to what is kept.
#include <cstdlib>
#include <cstring>

#include "logbook/download/downloader.h"
#include "memory_link.h"
#include "station/ombrel2.h"
#include "station_files.h"

using namespace logbook::download;

namespace {

class StationFuzzLink : public DatalogLink {
public:
  explicit StationFuzzLink(stationsim::StationFiles& files) : link_(files) {}
  bool Exchange(uint16_t, std::span<const uint8_t>, std::span<const uint8_t>&) override { return false; }
  bool IsStopped() override { return false; }
  station::StationLink* Station() override { return &link_; }

private:
  MemoryStationLink link_;
};

std::vector<uint8_t> Take(const uint8_t*& data, size_t& size) {
  if (size < 2) return {};
  size_t n = std::min<size_t>(static_cast<size_t>(data[0]) << 8 | data[1], size - 2);
  std::vector<uint8_t> out(data + 2, data + 2 + n);
  data += 2 + n;
  size -= 2 + n;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t plan = data[0];
  ++data;
  --size;
  const std::string serial = "P3SIM00001";
  auto list = Take(data, size);
  auto hdr = Take(data, size);
  std::vector<uint8_t> dat(data, data + size);
  stationsim::StationFiles files;
  files.put(serial + "\\Event.lst", list);
  // The event files under the name the first entry gives them.
  station::List_File_Structure parsed;
  if (station::ParseListFile(list, parsed) == 0 && !parsed.entries.empty()) {
    const auto& entry = parsed.entries[0];
    const std::string base = serial + "\\" + station::EntryFolder(entry) + "\\" + station::EntryBaseName(entry);
    files.put(base + ".hdr", hdr);
    files.put(base + ".dat", dat);
  }
  InputModuleData record;
  std::memcpy(record.serial, serial.data(), serial.size());
  record.link.stationMode = 1;
  logbook::CModuleData kept, download;
  StationFuzzLink link(files);
  Downloader worker({&record, &kept, &download, nullptr, nullptr}, link);
  worker.SetStationPauses(0, 0);
  if (worker.UpdateEventList() != 0) return 0;
  kept.MergeEvents(download);
  if (plan & 0x10) {
    if (worker.UpdateEventList() != 0) return 0;
    kept.MergeEvents(download);
  }
  bool first = !(plan & 0x20);
  for (size_t i = 0; i < kept.events.size() && i < 4; ++i) {
    if (!(plan >> i & 1)) continue;
    worker.DownloadEvent(i, 80, 10, first);
    first = false;
  }
  return 0;
}
