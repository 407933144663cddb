// Any event block: the parser never reads past it, hands on only bytes that
// lie inside it, hands on a finished event at most once (also when its
// records stop at the block's end), and sizes nothing beyond what the block
// can hold.
#include <cstdint>
#include <cstdlib>

#include "corehelp/input_module_data.h"
#include "logbook/parse_event.h"

namespace {

struct CheckingHooks : logbook::ParseHooks {
  const uint8_t* begin;
  const uint8_t* end;
  int dataCalls = 0;
  CheckingHooks(const uint8_t* data, size_t size) : begin(data), end(data + size) {}
  void Inside(const uint8_t* p, size_t n) const {
    if (p < begin || p > end || n > static_cast<size_t>(end - p)) std::abort();
  }
  bool SaveEventHeaderFile(const uint8_t* p, size_t n, logbook::EventAll&) override {
    Inside(p, n);
    return true;
  }
  bool SaveEventDataFile(const uint8_t* p, size_t n, logbook::EventAll& e) override {
    Inside(p, n);
    ++dataCalls;
    if (e.timeList.size() < e.GetRowCount()) std::abort();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  // The size parity picks the limit layout of the older families.
  InputModuleData instrument{};
  logbook::SensorContext ctx;
  if (size % 2) {
    instrument.extra.gasMonitor = 1;
    ctx.instrument = &instrument;
  }
  logbook::EventAll event;
  CheckingHooks hooks(data, size);
  const int rc = logbook::ParseEvent(data, static_cast<uint32_t>(size), &event, &hooks, ctx);
  if (rc != 0 && rc != logbook::kEventDataError) std::abort();
  if (hooks.dataCalls > 1) std::abort();
  // Every slot, snapshot, fix and interval came out of the block's bytes.
  if (event.records.size() > size || event.snapshots.size() > size || event.snapshotsK.size() > size ||
      event.gps.size() > size)
    std::abort();
  if (event.timeList.size() > size && event.timeList.size() > event.GetRowCount()) std::abort();
  return 0;
}
