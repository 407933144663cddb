// The service's answer to the record-count question, and an event parsed
// from the rest of the input: the decision to send, and every message of the
// event, stay within the rows the event holds.
#include <cstdlib>
#include <string>

#include "logbook/download/datalog_upload.h"
#include "logbook/parse_event.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/velschemas.h"

using namespace logbook::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t split = std::min<size_t>(static_cast<size_t>(data[0]) << 8 | data[1], size - 2);
  const std::string reply(reinterpret_cast<const char*>(data + 2), split);
  message::commondatabase::GetInstrumentDatalogListResponse held;
  velschemas::decodeFromFleet(held, reply);
  logbook::EventAll event;
  const uint8_t* block = data + 2 + split;
  const size_t length = size - 2 - split;
  if (logbook::ParseEvent(block, static_cast<uint32_t>(length), &event, nullptr) != 0) return 0;
  const uint32_t rows = event.GetRowCount();
  if (held.error_code() == 0 && held.total_count() >= rows) return 0;
  UploadIdentity who;
  uint32_t sent = 0;
  for (uint32_t start = 0; start < rows && start < 3 * kRecordsPerMessage; start += kRecordsPerMessage) {
    message::commondatabase::UpdateInstrumentDatalog message;
    BuildUpdateInstrumentDatalog(event, who, message, kRecordsPerMessage, start);
    const auto n = static_cast<uint32_t>(message.instrument_datalog_event(0).sensor_event_record_size());
    if (n > kRecordsPerMessage) std::abort();
    sent += n;
  }
  if (sent > rows) std::abort();
  return 0;
}
