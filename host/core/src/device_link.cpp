/*
 * Wraps one handle of the link library and adapts it to the interface of a station. CDeviceLink
 * creates the handle, keeps the current header and a cache of command revisions, and destroys the
 * handle with itself. Its send methods pass requests on either by command word or by code.
 * DeviceLinkStation forwards to a CDeviceLink and converts the results.
 */
#include "hostcore/device_link.h"

#include "corehelp/link_dump.h"

CDeviceLink::CDeviceLink() : handle(Linkhelp_create()) {}

CDeviceLink::~CDeviceLink() {
  // Needs the live handle, so it comes before the destroy.
  if (restoreRunningMode && handle) Linkhelp_EnterRunningMode(handle, nullptr, 1);
  if (handle) {
    Linkhelp_destroy(handle);
    handle = nullptr;
  }
  revisions.clear();
}

uint8_t CDeviceLink::GetCommandRevision(uint16_t code) {
  auto it = revisions.find(code);
  if (it != revisions.end()) return it->second;
  // Without a handle the revision is 255. The value is stored either way, so a code is asked for
  // once until Reset empties the cache.
  uint8_t rev = handle ? Linkhelp_InquiryCommandRevision(handle, code) : 255;
  revisions[code] = rev;
  return rev;
}

int CDeviceLink::SendAndRecv3(DxbHeader h, uint32_t commandWord, const void* payload, int length, uint32_t* status,
                              uint8_t** reply, int* replyLength, int tries) {
  return Linkhelp_SendAndRecv3(handle, h, commandWord, payload, length, status, reply, replyLength, tries);
}

// The 16-bit code and status select this overload, which goes through the station function; the
// 32-bit pair goes straight to the library.
int CDeviceLink::SendAndRecv3(DxbHeader h, uint16_t code, const void* payload, int length, uint16_t* status,
                              uint8_t** reply, int* replyLength, int tries) {
  return station::SendAndRecv3(*this, h, code, payload, length, status, reply, replyLength, tries);
}

int CDeviceLink::SendWithRevision(DxbHeader h, uint16_t code, const void* payload, int length, uint16_t* status,
                                  uint8_t** reply, int* replyLength, int tries) {
  return SendAndRecv3(h, code, payload, length, status, reply, replyLength, tries);
}

int CDeviceLink::SendAndRecv(int, uint16_t code, const void* payload, int length, uint16_t* replyCode,
                             uint8_t** reply, int* replyLength, int tries) {
  uint32_t word = linkCommandWord(code, GetCommandRevision(code));
  uint32_t s = 0;
  int rc = Linkhelp_SendAndRecv4(handle, 0, word, payload, length, &s, reply, replyLength, tries);
  // The status arrives in 32 bits and the caller gets the low half: 0x00030105 gives 0x0105.
  if (replyCode) *replyCode = static_cast<uint16_t>(s & 0xFFFF);
  return rc;
}

void CDeviceLink::SetDxbHeader(const DxbHeader& h) {
  // A caller may pass the link's own header after editing it; then just the handle needs the
  // update.
  if (&h != &header) header = h;
  Linkhelp_SetDxbHeader(handle, header);
}

int CDeviceLink::SetRelayMode(DxbHeader h, int mode, int selector) {
  return Linkhelp_SetRelayMode(handle, h, mode, selector);
}

// Clears the local copies alone. The handle is not told, so SetDxbHeader has to follow before the
// next exchange with a new header.
void CDeviceLink::Reset() {
  header = DxbHeader{};
  revisions.clear();
}

namespace hostcore {

int DeviceLinkStation::DetectInstrument(DxbHeader& h, uint8_t pipe) {
  return Linkhelp_DetectInstrument(link_.handle, &h, pipe);
}

void DeviceLinkStation::ClearBuffer(uint8_t pipe) { Linkhelp_ClearBuffer(link_.handle, pipe); }

bool DeviceLinkStation::SendAndRecv3(DxbHeader h, uint32_t commandWord, const void* payload, int length,
                                     uint32_t* status, const uint8_t** reply, int* replyLength, int tries) {
  // A uint8_t** does not convert to const uint8_t**, so the reply takes a detour through r, which
  // stays null if the call sets nothing.
  uint8_t* r = nullptr;
  int rc = link_.SendAndRecv3(h, commandWord, payload, length, status, &r, replyLength, tries);
  *reply = r;
  return rc != 0;
}

void DeviceLinkStation::DumpText(std::string_view line) { corehelp::dumpText(link_.handle, line); }

}  // namespace hostcore
