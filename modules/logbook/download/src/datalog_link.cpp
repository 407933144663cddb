/*
 * Carries the workers' commands over the module's device link and joins the dialog's cancel event
 * with the link's own stop state.
 */
#include "logbook/download/datalog_link.h"

#include "platform/manual_reset_event.h"

namespace logbook::download {

bool DeviceDatalogLink::Exchange(uint16_t code, std::span<const uint8_t> payload, std::span<const uint8_t>& reply) {
  uint16_t replyCode = 0;
  uint8_t* bytes = nullptr;
  int length = 0;
  reply = {};
  if (!link_.SendAndRecv(0, code, payload.data(), static_cast<int>(payload.size()), &replyCode, &bytes, &length, 3))
    return false;
  // An acknowledged command without data returns true with an empty span, so callers must check
  // the size before reading.
  if (bytes && length > 0) reply = std::span<const uint8_t>(bytes, static_cast<size_t>(length));
  return true;
}

bool DeviceDatalogLink::IsStopped() { return (cancel_ && cancel_->isSet()) || link_.IsStopped(); }

}  // namespace logbook::download
