#include "modkit/device_link.h"

#include "station/station_link.h"

CDeviceLink::CDeviceLink() : handle(Linkhelp_create()) {}

CDeviceLink::~CDeviceLink() {
  // The answer does not matter: the object is going either way.
  if (restoreRunningMode && handle) Linkhelp_EnterRunningMode(handle, nullptr, 1);
  if (handle) {
    Linkhelp_destroy(handle);
    handle = nullptr;
  }
  revisions.clear();
}

void CDeviceLink::Reset() {
  header = DxbHeader{};
  revisions.clear();
}

void CDeviceLink::SetDxbHeader(const DxbHeader& h) {
  if (&h != &header) header = h;
  Linkhelp_SetDxbHeader(handle, header);
}

uint8_t CDeviceLink::GetCommandRevision(uint16_t code) {
  auto it = revisions.find(code);
  if (it != revisions.end()) return it->second;
  const uint8_t rev = InquiryCommandRevision(code);
  revisions[code] = rev;
  return rev;
}

int CDeviceLink::SendAndRecv(int, uint16_t code, const void* payload, int length, uint16_t* replyCode,
                             uint8_t** reply, int* replyLength, int tries) {
  const uint32_t word = linkCommandWord(code, GetCommandRevision(code));
  uint32_t s = 0;
  const int rc = Linkhelp_SendAndRecv4(handle, 0, word, payload, length, &s, reply, replyLength, tries);
  if (replyCode) *replyCode = static_cast<uint16_t>(s & 0xFFFF);
  return rc;
}

int CDeviceLink::SendAndRecv3(DxbHeader h, uint16_t code, const void* payload, int length, uint16_t* replyCode,
                              uint8_t** reply, int* replyLength, int tries) {
  return station::SendAndRecv3(*this, h, code, payload, length, replyCode, reply, replyLength, tries);
}

int CDeviceLink::SendAndRecv3(DxbHeader h, uint32_t commandWord, const void* payload, int length, uint32_t* status,
                              uint8_t** reply, int* replyLength, int tries) {
  return Linkhelp_SendAndRecv3(handle, h, commandWord, payload, length, status, reply, replyLength, tries);
}

// corehelp answers a null handle with its bad-argument code; to the modules'
// result texts a link without a handle is a device object that is missing.
int CDeviceLink::OpenDevice(LinkhelpStopEvent stopEvent, uint8_t dump, int full) {
  openProblem.clear();
  if (!handle) return LINK_ERR_NO_DEVICE_OBJECT;
  const int rc = Linkhelp_OpenDevice(handle, stopEvent, dump, full);
  // Asked whatever the result: a serial port that did not open still lets
  // the open answer 0 when the instrument's mode cannot be read, and the
  // failure shows only at the first exchange.
  char text[512] = {};
  if (Linkhelp_GetOpenProblem(handle, text, sizeof text) > 0) openProblem = text;
  return rc;
}

int CDeviceLink::CloseDevice() { return handle ? Linkhelp_CloseDevice(handle, 1) : LINK_ERR_NO_DEVICE_OBJECT; }

int CDeviceLink::IsStopped() { return Linkhelp_IsStopped(handle); }

int CDeviceLink::SetManualTotalTimeout(uint32_t ms) {
  return handle ? Linkhelp_SetManualTotalTimeout(handle, ms) : LINK_ERR_NO_DEVICE_OBJECT;
}

int CDeviceLink::ClearBuffer(uint8_t pipe) { return Linkhelp_ClearBuffer(handle, pipe); }

int CDeviceLink::DetectInstrument(DxbHeader* h, uint8_t pipe) { return Linkhelp_DetectInstrument(handle, h, pipe); }

uint8_t CDeviceLink::InquiryCommandRevision(uint16_t code) { return Linkhelp_InquiryCommandRevision(handle, code); }

int CDeviceLink::EnterRunningMode(DxbHeader* h, uint8_t mode) {
  return handle ? Linkhelp_EnterRunningMode(handle, h, mode) : LINK_ERR_NO_DEVICE_OBJECT;
}

int CDeviceLink::GetAndCompareTheSN(int, const char* serial) {
  return handle ? Linkhelp_GetAndCompareTheSN(handle, serial) : LINK_ERR_NO_DEVICE_OBJECT;
}

int CDeviceLink::IsDeviceAvailable(StationInfo* station) { return Linkhelp_IsDeviceAvailable(handle, station); }

int CDeviceLink::SetRelayMode(DxbHeader h, int mode, int selector) {
  return Linkhelp_SetRelayMode(handle, h, mode, selector);
}

namespace modkit {
std::string WithOpenProblem(std::string text, const std::string& problem) {
  if (!problem.empty()) text.append("\n").append(problem);
  return text;
}
}  // namespace modkit
