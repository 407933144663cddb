// The bridge to the core's event parser.
#include "logbook/download/datalog_copies.h"
#include "logbook/download/downloader.h"
#include "logbook/parse_event.h"

namespace logbook::download {

int ParseEventBlock(const uint8_t* data, size_t length, EventAll& event, ParseHooks* hooks, const SensorContext& ctx) {
  // The parser takes 32-bit lengths; every transfer is capped far below.
  if (length > kMaxDatalogBytes) return kEventDataError;
  return ParseEvent(data, static_cast<uint32_t>(length), &event, hooks, ctx);
}

}  // namespace logbook::download
