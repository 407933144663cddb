#pragma once
// Reports the work record's configuration to the fleet service: one waiting
// slot, a newer configuration replaces the waiting one, and the sender sends
// it after a delay, or at once when the module shuts down.
#include <chrono>
#include <memory>

#include "corehelp/input_module_data.h"
#include "modkit/fleet_client.h"

namespace cfgpro {

class CModuleData;
struct CfgproContext;

class ConfigFleetUploader {
public:
  static constexpr std::chrono::milliseconds kDelay = std::chrono::minutes(5);

  // Uploads are off when the record names no service address.
  explicit ConfigFleetUploader(const InputModuleData& record, FleetProgressSink progress = {},
                               std::chrono::milliseconds delay = kDelay);
  ~ConfigFleetUploader();
  ConfigFleetUploader(const ConfigFleetUploader&) = delete;
  ConfigFleetUploader& operator=(const ConfigFleetUploader&) = delete;

  // Queues a copy of the record's message (packed before); false when
  // uploads are off or the uploader was shut down.
  bool Queue(const CModuleData& data);
  // Sends what waits and returns once the sender is over (its exchange is
  // bounded by corehelp's time-outs).
  void Shutdown();
  bool SenderRunning() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Points the context's upload hook at the uploader: the record is packed
// (table 3 shows every page into the controls, so the hook must run on the
// window thread) and queued.
void InstallFleetUpload(CfgproContext& ctx, ConfigFleetUploader& uploader);

}  // namespace cfgpro
