#pragma once
// The long transfers that run on a worker while the progress dialog is up:
// download everything, upload everything, write the wireless page. Each is
// a plain function of the worker; everything it does to windows goes
// through the bridge, and its result is what the dialog gets with
// "finished".
#include <chrono>
#include <cstdint>

#include "cfgpro/ui_bridge.h"

class CDeviceLink;
namespace velmora {
class ManualResetEvent;
}

namespace cfgpro {

struct CfgproContext;
struct CommandStruct;
class ItemChannel;

inline constexpr int kResultCancelled = 518;
inline constexpr int kResultInvalidEntry = 519;

// Every timed wait of the transfers. False when the cancel came first.
class Waiter {
public:
  virtual ~Waiter() = default;
  virtual bool Wait(std::chrono::milliseconds ms) = 0;
};

// Waits on the dialog's cancel event.
class EventWaiter : public Waiter {
public:
  explicit EventWaiter(const velmora::ManualResetEvent& cancel) : cancel_(cancel) {}
  bool Wait(std::chrono::milliseconds ms) override;

private:
  const velmora::ManualResetEvent& cancel_;
};

struct CommParams {
  bool precommands = false;      // download: read the instrument's lists first
  bool otherInstrument = false;  // upload: another instrument of the model
  velmora::ManualResetEvent* cancel = nullptr;  // also the link's stop event
  Waiter* waiter = nullptr;
  RoadUi ui;
};

int DownloadThread(CfgproContext& ctx, CDeviceLink& link, CommParams& p);
int UploadThread(CfgproContext& ctx, CDeviceLink& link, CommParams& p);
int WirelessWriteThread(CfgproContext& ctx, CDeviceLink& link, CommParams& p);
int WriteWirelessSequence(CfgproContext& ctx, ItemChannel& ch, CommParams& p, bool showProgress,
                          const CommandStruct& page);

}  // namespace cfgpro
