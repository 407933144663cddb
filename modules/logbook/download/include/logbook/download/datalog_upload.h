#pragma once
// The upload of downloaded and exported events to the fleet database
// service: a queue of event copies, newest first, and one worker that asks
// the service how many records of an event it holds and sends the rest in
// messages of at most 180 records.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "corehelp/input_module_data.h"
#include "logbook/event_all.h"
#include "modkit/fleet_upload_queue.h"

namespace message::commondatabase {
class GetInstrumentDatalogList;
class UpdateInstrumentDatalog;
}  // namespace message::commondatabase

namespace logbook::download {

inline constexpr uint32_t kRecordsPerMessage = 180;

// What the messages take from the module's instrument record.
struct UploadIdentity {
  std::u16string productName;
  uint32_t instrumentId = 0;  // normalised: the event's model code is compared with it
  bool gasMonitor = false;
  // The unit table's name of a unit code; none: empty names.
  std::function<std::string(uint8_t code)> unitName;
  // What the sheet and the texts are built with; its instrument record is
  // the uploader's own copy.
  SensorContext context;
  static UploadIdentity FromRecord(const InputModuleData& record);
};

void BuildGetInstrumentDatalogList(const EventAll& event, message::commondatabase::GetInstrumentDatalogList& out);
// Records start .. min(record count, start + count) - 1. Builds the event's
// sheet first.
bool BuildUpdateInstrumentDatalog(EventAll& event, const UploadIdentity& who,
                                  message::commondatabase::UpdateInstrumentDatalog& out, uint32_t count,
                                  uint32_t start);

class DatalogUploader {
public:
  // The sensor and unit tables of `tables` are the module's, read (only)
  // on the worker as the window reads them, so the numbers and names sent
  // are the ones shown; they must outlive the uploader. Its instrument and
  // Sv wish are taken from `record`.
  DatalogUploader(const InputModuleData& record, FleetProgressSink progress = {}, const SensorContext& tables = {});
  ~DatalogUploader();
  DatalogUploader(const DatalogUploader&) = delete;
  DatalogUploader& operator=(const DatalogUploader&) = delete;

  // Queues a copy of the event; false (nothing queued, no worker) without a
  // service URL or when the event has no records and no snapshots.
  bool QueueUpload(const EventAll& event);
  // For the module's unload: drops what waits, stops between messages and
  // returns once the message in flight is over.
  void Shutdown();
  size_t Pending() const;
  bool Running() const;

private:
  void Send(CCommonDatabaseClient& client, EventAll& event, std::stop_token stop);
  InputModuleData record_;
  UploadIdentity who_;
  std::unique_ptr<modkit::FleetUploadQueue<EventAll>> queue_;
};

}  // namespace logbook::download
