#pragma once
// The configuration as the fleet service receives it, and the queue that
// keeps only the newest one for five minutes (cut short at unload).
#include <chrono>
#include <memory>
#include <optional>

#include "cfgbasic/item_tables.h"
#include "modkit/fleet_client.h"
#include "modkit/sensor_tables.h"
#include "schemas/commondatabase.pb.h"

namespace cfgbasic {

using FleetMessage = message::commondatabase::UpdateInstrumentConfigInfo;

// The record's id with the model in bits 16-23: the one nonzero byte of
// bytes 2 and 3, else the id with bits 4-7 and 15 cleared.
uint32_t NormalisedInstrumentId(uint32_t id);

// The work record as the fleet message, nothing when the record names no
// fleet service. The show handlers run against a view without widgets.
std::optional<FleetMessage> BuildFleetRecord(CfgbasicContext& ctx, const ItemTables& tables,
                                             const modkit::UnitTable& units, int64_t now);

class FleetUploader {
public:
  FleetUploader(const InputModuleData& record, FleetProgressSink progress = {},
                std::chrono::milliseconds hold = std::chrono::minutes(5));
  ~FleetUploader();
  // Replaces a waiting message. False when uploads are off or shut down.
  bool Queue(FleetMessage m);
  // Sends a waiting message at once and returns when the send is over.
  void Shutdown();
  bool SenderRunning() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cfgbasic
