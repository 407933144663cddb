#pragma once
// What the fleet database service hears of a calibration or bump-test
// record: its results (UpdateInstrumentCalBumpStatus) and the instrument's
// fleet-management info updated with the record's dates and results, sent
// by the module's upload queue, first in first out.
#include <cstdint>
#include <memory>
#include <stop_token>

#include "calreport/records.h"
#include "calreport/report_builders.h"
#include "calreport/values.h"
#include "modkit/fleet_upload_queue.h"

namespace message::commondatabase {
class UpdateInstrumentCalBumpStatus;
}
namespace message::qelinstrument {
class InstrumentFleetManagementInfo;
}

namespace calreport {

// 1 January 2099 23:59:59 UTC: the default of TendwellConstant's
// gmt_max_up_to_date, the "no due date" of the fleet messages.
int64_t FarFleetDate();

// Everything the upload worker reads; copied into the queue, so the worker
// shares nothing with the window but the tables, which never change.
struct FleetContext {
  ValueContext values;
  // The result texts of section "report", read on the UI thread.
  std::string pass = "Pass", fail = "Fail", question = "Pass?", unknown = "N/A";
  int64_t farDate = FarFleetDate();
  static FleetContext WithLabels(const ValueContext& values, ReportLabels& labels);
};

// The product id the service files an identity block's 32-bit id under.
uint32_t FleetProductId(uint32_t id);
// 1 -> 0, 2 -> 2, 3 -> 1, anything else -> 3.
int FleetResultCode(uint16_t overall);

// False when the record reports nothing (no test done, or a done test's
// date is not a date).
bool BuildCalBumpStatus(const EventAll& record, message::commondatabase::UpdateInstrumentCalBumpStatus& status,
                        const FleetContext& ctx);
// Applies the record to what the service knows; false (info untouched or
// partly applied) when the record reports nothing.
bool BuildFleetManagementInfo(const EventAll& record, message::qelinstrument::InstrumentFleetManagementInfo& info,
                              const FleetContext& ctx);

// The exchange of one record: status, then the service's info, then that
// info updated. An info the service did not give (no answer, no parse,
// nonzero error code) is never overwritten with a fresh one.
void ExchangeRecord(CCommonDatabaseClient& client, const EventAll& record, const FleetContext& ctx,
                    std::stop_token stop = {});

using CalibrationUploadQueue = modkit::FleetUploadQueue<EventAll>;
// The module's queue: uploads are off when the record has no fleet URL.
std::unique_ptr<CalibrationUploadQueue> MakeCalibrationUploadQueue(const InputModuleData& record, FleetContext ctx,
                                                                   FleetProgressSink progress = {});
// Queues a copy unless the record has no sensor results; false when nothing
// was queued.
bool QueueFleetUpload(CalibrationUploadQueue& queue, const EventAll& record);

}  // namespace calreport
