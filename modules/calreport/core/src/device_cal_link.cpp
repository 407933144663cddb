/*
 * Runs the calibration exchanges over one CDeviceLink and turns two stop tokens into events that
 * its waits can end on. A stop request sets stopEvent; an abort sets both, so what ends on a stop
 * also ends on an abort. Open to a station hands one of the two to the device link, chosen by
 * stopEndsExchanges, and to an instrument none. The station link works on the same CDeviceLink.
 */
#include <functional>
#include <mutex>
#include <stop_token>

#include "calreport/cal_link.h"
#include "corehelp/linkhelp_api.h"
#include "modkit/device_link.h"
#include "modkit/device_link_station.h"
#include "platform/manual_reset_event.h"

namespace calreport {

struct DeviceCalLink::Impl {
  Impl(const DxbHeader& header, uint8_t dumpSwitch, std::stop_token token, std::stop_token abortToken, bool stopEnds)
      : stopToken(token),
        abortToken(abortToken),
        onStop(token, [this] { stopEvent.set(); }),
        onAbort(abortToken, [this] {
          abortEvent.set();
          stopEvent.set();
        }),
        dump(dumpSwitch),
        stopEndsExchanges(stopEnds),
        station(link) {
    link.SetDxbHeader(header);
  }
  CDeviceLink link;
  velmora::ManualResetEvent stopEvent;
  velmora::ManualResetEvent abortEvent;
  std::stop_token stopToken;
  std::stop_token abortToken;
  // A stop_callback runs at once when its token has already been stopped, so the events must be
  // declared above the callbacks. Members go in reverse order, so the callbacks are gone before
  // the events they set.
  std::stop_callback<std::function<void()>> onStop;
  std::stop_callback<std::function<void()>> onAbort;
  uint8_t dump;
  bool stopEndsExchanges;
  modkit::DeviceLinkStation station;
};

DeviceCalLink::DeviceCalLink(const DxbHeader& header, uint8_t dump, std::stop_token stop, std::stop_token abort,
                             bool stopEndsExchanges)
    : impl_(std::make_unique<Impl>(header, dump, stop, abort, stopEndsExchanges)) {}

DeviceCalLink::~DeviceCalLink() = default;

CDeviceLink& DeviceCalLink::link() { return impl_->link; }

int DeviceCalLink::Command(uint16_t code, std::span<const uint8_t> payload, int tries, std::vector<uint8_t>& reply) {
  uint16_t replyCode = 0;
  uint8_t* bytes = nullptr;
  int length = 0;
  // Cleared first, so a failed call leaves no old bytes. An answer without data is still LINK_OK,
  // so callers check the size.
  reply.clear();
  if (!impl_->link.SendAndRecv(0, code, payload.data(), static_cast<int>(payload.size()), &replyCode, &bytes, &length,
                               tries))
    return LINK_ERR_NO_ANSWER;
  if (bytes && length > 0) reply.assign(bytes, bytes + length);
  return LINK_OK;
}

station::StationLink& DeviceCalLink::Station() { return impl_->station; }

int DeviceCalLink::Open(bool toInstrument) {
  velmora::ManualResetEvent* event = impl_->stopEndsExchanges ? &impl_->stopEvent : &impl_->abortEvent;
  return impl_->link.OpenDevice(toInstrument ? nullptr : event, impl_->dump, toInstrument ? 1 : 0);
}

void DeviceCalLink::Close() { impl_->link.CloseDevice(); }

int DeviceCalLink::CompareSerial(const char* serial) { return impl_->link.GetAndCompareTheSN(0, serial); }

int DeviceCalLink::GetRunningMode(uint32_t& mode) {
  return impl_->link.handle ? Linkhelp_GetRunningMode(impl_->link.handle, nullptr, &mode) : LINK_ERR_NO_DEVICE_OBJECT;
}

int DeviceCalLink::EnterRunningMode(uint8_t mode) { return impl_->link.EnterRunningMode(nullptr, mode); }

void DeviceCalLink::SetManualTotalTimeout(uint32_t ms) { impl_->link.SetManualTotalTimeout(ms); }

bool DeviceCalLink::Stopped() { return impl_->stopEvent.isSet(); }

bool DeviceCalLink::Aborted() { return impl_->abortEvent.isSet(); }

// This is the abort token, so work that watches it carries on through a plain stop, which Stopped
// reports.
std::stop_token DeviceCalLink::StopToken() { return impl_->abortToken; }

bool DeviceCalLink::Wait(std::chrono::milliseconds time) { return impl_->stopEvent.wait(time); }

}  // namespace calreport
