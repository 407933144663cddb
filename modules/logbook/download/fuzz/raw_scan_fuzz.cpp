// Any raw file: the scan ends within its work budget, never changes the
// file, and every event it takes parsed whole.
#include <cstdlib>
#include <vector>

#include "logbook/download/downloader.h"

using namespace logbook::download;

namespace {
class NoLink : public DatalogLink {
public:
  bool Exchange(uint16_t, std::span<const uint8_t>, std::span<const uint8_t>&) override { return false; }
  bool IsStopped() override { return false; }
  station::StationLink* Station() override { return nullptr; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputModuleData record;
  logbook::CModuleData kept, download;
  NoLink link;
  Downloader worker({&record, &kept, &download, nullptr, nullptr}, link);
  const std::vector<uint8_t> before(data, data + size);
  const int rc = worker.ScanRawFile(std::span<const uint8_t>(data, size));
  if (rc != 0 && rc != kEventDataError) std::abort();
  if (!std::equal(before.begin(), before.end(), data)) std::abort();
  for (const auto& e : download.events)
    if (e.downloaded != 1) std::abort();
  worker.ScanImage(std::span<const uint8_t>(data, size));
  return 0;
}
