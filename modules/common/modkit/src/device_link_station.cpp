/*
 * Forwards station calls to the CDeviceLink in link_, adapting only how references, reply pointers
 * and results are passed.
 */
#include "modkit/device_link_station.h"

#include "corehelp/link_dump.h"

namespace modkit {

int DeviceLinkStation::DetectInstrument(DxbHeader& h, uint8_t pipe) { return link_.DetectInstrument(&h, pipe); }

void DeviceLinkStation::ClearBuffer(uint8_t pipe) { link_.ClearBuffer(pipe); }

bool DeviceLinkStation::SendAndRecv3(DxbHeader h, uint32_t commandWord, const void* payload, int length,
                                     uint32_t* status, const uint8_t** reply, int* replyLength, int tries) {
  // Starts as null so that *reply ends up null, not stale, when the link hands back no reply.
  uint8_t* r = nullptr;
  const int rc = link_.SendAndRecv3(h, commandWord, payload, length, status, &r, replyLength, tries);
  *reply = r;
  return rc != 0;
}

void DeviceLinkStation::DumpText(std::string_view line) { corehelp::dumpText(link_.handle, line); }

}  // namespace modkit
