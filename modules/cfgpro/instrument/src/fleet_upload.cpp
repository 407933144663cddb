/*
 * Hands a packed instrument configuration to a background upload queue. InstallFleetUpload sets
 * the context's upload hook; when the hook runs, it packs the data first and then queues it. Queue
 * copies just the info message into the request, so what has not been packed into it by then does
 * not travel. The destructor goes through Shutdown as well, so after an explicit Shutdown the
 * queue is told to stop a second time.
 */
#include "cfgpro/fleet_upload.h"

#include "cfgpro/context.h"
#include "modkit/fleet_upload_queue.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"

namespace cfgpro {

using UploadMessage = message::commondatabase::UpdateInstrumentConfigInfo;

struct ConfigFleetUploader::Impl {
  Impl(const InputModuleData& record, FleetProgressSink progress, std::chrono::milliseconds delay)
      : queue(modkit::FleetQueueOrder::LatestAfterDelay,
              modkit::FleetServiceSettings::FromRecord(record, std::move(progress)),
              [](CCommonDatabaseClient& client, UploadMessage& m, std::stop_token) {
                // The reply is not used; parsing it only tells a good answer
                // from a broken one in the progress messages.
                message::common::CommonResponse response;
                client.UpdateData(m, &response);
              },
              delay) {}
  modkit::FleetUploadQueue<UploadMessage> queue;
};

ConfigFleetUploader::ConfigFleetUploader(const InputModuleData& record, FleetProgressSink progress,
                                         std::chrono::milliseconds delay)
    : impl_(std::make_unique<Impl>(record, std::move(progress), delay)) {}

ConfigFleetUploader::~ConfigFleetUploader() { Shutdown(); }

bool ConfigFleetUploader::Queue(const CModuleData& data) {
  UploadMessage m;
  *m.mutable_instrument_config_info() = data.info;
  return impl_->queue.Queue(std::move(m));
}

void ConfigFleetUploader::Shutdown() { impl_->queue.Shutdown(); }

bool ConfigFleetUploader::SenderRunning() const { return impl_->queue.WorkerRunning(); }

void InstallFleetUpload(CfgproContext& ctx, ConfigFleetUploader& uploader) {
  // The hook holds a reference to the uploader, so the uploader must outlive the last call of the
  // hook.
  ctx.uploadConfiguration = [&uploader](CfgproContext& c, CModuleData& data) {
    PackConfiguration(data, c.conversionEnv());
    uploader.Queue(data);
  };
}

}  // namespace cfgpro
