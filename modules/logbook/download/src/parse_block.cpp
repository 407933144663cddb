// The bridge to the core's event parser, and the support test the list
// and the scans share.
#include <algorithm>

#include "logbook/download/downloader.h"
#include "logbook/parse_hooks.h"

#if __has_include("logbook/parse_event.h")
#include "logbook/parse_event.h"
#define LOGBOOK_DOWNLOAD_HAVE_PARSER 1
#endif

namespace logbook::download {

bool IsSupportedEvent(const EventHeader& h) {
  if (h.bytes[0] == 0xFD && h.bytes[1] == 0xFD && h.ModelLetter() == 'L') return h.bytes[61] == 1 || h.bytes[61] == 3;
  switch (h.ModelLetter()) {
    case 'C': case 'D': case 'E': case 'F': case 'H': case 'K': return true;
    default: return false;
  }
}

#ifdef LOGBOOK_DOWNLOAD_HAVE_PARSER
int ParseEventBlock(const uint8_t* data, size_t length, EventAll& event, ParseHooks* hooks) {
  // The parser takes 32-bit lengths; the transfers are capped far below.
  if (length > 0xFFFFFFFFu) return kEventDataError;
  return ParseEvent(data, static_cast<uint32_t>(length), &event, hooks);
}
#else
// Without the family parsers an event is taken with its header alone: its
// header and record parts still go to the hooks.
int ParseEventBlock(const uint8_t* data, size_t length, EventAll& event, ParseHooks* hooks) {
  event.Reset();
  if (length < kEventHeaderSize) return kEventDataError;
  std::copy_n(data, kEventHeaderSize, event.header.bytes.begin());
  ConvertHeaderByteOrder(event.header);
  if (event.header.bytes[0] != 0xFD || event.header.bytes[1] != 0xFD) return kEventDataError;
  if (!IsSupportedEvent(event.header)) return 0;
  event.FormatStartTime();
  size_t headerLength = event.header.IsFHLFamily() ? event.header.u16(32) : event.header.u16(21);
  headerLength = std::clamp<size_t>(headerLength, kEventHeaderSize, length);
  if (hooks) {
    hooks->SaveEventHeaderFile(data, headerLength, event);
    hooks->SaveEventDataFile(data + headerLength, length - headerLength, event);
  }
  return 0;
}
#endif

}  // namespace logbook::download
