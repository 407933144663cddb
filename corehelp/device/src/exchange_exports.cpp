// The channel's life and its exchange functions.
#include <new>

#include "channel.h"

using namespace corehelp;

extern "C" {

// Returns null when the allocation fails. A channel whose device could not be created is still
// returned, with an empty device pointer.
LinkhelpHandle Linkhelp_create() {
  auto* c = new (std::nothrow) LinkhelpChannel();
  if (!c) return nullptr;
  c->device = createDevice(linkhelp::kProgIdDevice);
  return c;
}

void Linkhelp_destroy(LinkhelpHandle h) {
  if (!h) return;
  // Closing comes first because it still needs the channel's members.
  Linkhelp_CloseDevice(h, 1);
  delete h;
}

void Linkhelp_SetDxbHeader(LinkhelpHandle h, DxbHeader header) {
  if (h) h->header = header;
}

// Also puts both addresses back to the 5 and 1 of dxbDefault, so addresses set earlier through
// Linkhelp_SetDxbHeader are lost.
uint8_t Linkhelp_SetDXBVersion(LinkhelpHandle h, uint8_t version) {
  if (!h) return version;
  h->header.version = version;
  h->header.address1 = 5;
  h->header.address2 = 1;
  return version;
}

// Takes the complete command word, so no revision is asked for here. On failure the caller's reply
// pointer keeps its old value.
int Linkhelp_SendAndRecv3(LinkhelpHandle h, DxbHeader header, uint32_t commandWord, const void* payload, int length,
                          uint32_t* status, uint8_t** reply, int* replyLength, int tries) {
  if (!h) return 0;
  const uint8_t* r = nullptr;
  int ok = exchange(*h, header, commandWord, payload, length, status, &r, replyLength, tries);
  if (ok && reply) *reply = const_cast<uint8_t*>(r);
  return ok;
}

// The unnamed int is ignored; the header stored in the channel is used instead.
int Linkhelp_SendAndRecv4(LinkhelpHandle h, int, uint32_t commandWord, const void* payload, int length,
                          uint32_t* status, uint8_t** reply, int* replyLength, int tries) {
  if (!h) return 0;
  return Linkhelp_SendAndRecv3(h, h->header, commandWord, payload, length, status, reply, replyLength, tries);
}

int Linkhelp_SendAndRecv(LinkhelpHandle h, DxbHeader header, uint16_t command, const void* payload, int length,
                         uint16_t* replyCode, uint8_t** reply, int* replyLength, int tries) {
  if (!h) return 0;
  // The inquiry gets no header, so the header argument governs the exchange alone.
  uint8_t revision = inquiryRevision(*h, command);
  uint32_t status = 0;
  int ok = Linkhelp_SendAndRecv3(h, header, linkCommandWord(command, revision), payload, length, &status, reply,
                                 replyLength, tries);
  // The reply code is the low half of the status word: 0x00012020 gives 0x2020.
  if (ok && replyCode) *replyCode = static_cast<uint16_t>(status & 0xFFFF);
  return ok;
}

int Linkhelp_SendAndRecv2(LinkhelpHandle h, int, uint16_t command, const void* payload, int length,
                          uint16_t* replyCode, uint8_t** reply, int* replyLength, int tries) {
  if (!h) return 0;
  return Linkhelp_SendAndRecv(h, h->header, command, payload, length, replyCode, reply, replyLength, tries);
}

uint8_t Linkhelp_InquiryCommandRevision(LinkhelpHandle h, uint16_t command) {
  // Without a channel, command 0 still has revision 0 and other commands get LINK_NO_REVISION.
  if (!h) return command == 0 ? 0 : static_cast<uint8_t>(LINK_NO_REVISION);
  return inquiryRevision(*h, command);
}

int Linkhelp_IsStopped(LinkhelpHandle h) {
  // The channel's own event is not consulted: without a stop event the answer is "not stopped".
  if (!h || !h->stopEvent) return 0;
  return h->stopEvent->isSet() ? 1 : 0;
}

// This and the two setters below store one timeout and then reopen with the changed parameters. A
// null handle returns 1 here, while the exchange functions return 0.
int Linkhelp_SetReadTimeOut(LinkhelpHandle h, uint32_t ms) {
  if (!h) return 1;
  h->para.ReadTotalTimeoutConstant = ms;
  return reopenWithPara(*h);
}

int Linkhelp_SetManualTotalTimeout(LinkhelpHandle h, uint32_t ms) {
  if (!h) return 1;
  h->para.ReadTotalTimeout = ms;
  return reopenWithPara(*h);
}

int Linkhelp_SetWriteTimeOut(LinkhelpHandle h, uint32_t ms) {
  if (!h) return 1;
  h->para.WriteTotalTimeoutConstant = ms;
  return reopenWithPara(*h);
}

// Takes over the four timeouts and leaves the other parameters, such as strDumpFile, as they are.
// Unlike the single setters it does not reopen the device.
void Linkhelp_SetDevicePara(LinkhelpHandle h, linkhelp::DevicePara para) {
  if (!h) return;
  h->para.ReadIntervalTimeout = para.ReadIntervalTimeout;
  h->para.ReadTotalTimeout = para.ReadTotalTimeout;
  h->para.ReadTotalTimeoutConstant = para.ReadTotalTimeoutConstant;
  h->para.WriteTotalTimeoutConstant = para.WriteTotalTimeoutConstant;
}

int Linkhelp_ClearBuffer(LinkhelpHandle h, uint8_t pipe) {
  if (!h) return 0;
  return clearBuffer(*h, pipe);
}

int Linkhelp_WriteBytes(LinkhelpHandle h, const void* data, int length, uint8_t pipe) {
  if (!h) return 0;
  return writeRaw(*h, data, length, pipe);
}

int Linkhelp_ReadBytes(LinkhelpHandle h, void* buffer, int maximum, uint8_t pipe) {
  if (!h) return 0;
  return readRaw(*h, buffer, maximum, pipe);
}

}  // extern "C"
