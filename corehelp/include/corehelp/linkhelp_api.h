#pragma once
// corehelp's device channel: one opaque handle per link, made by
// Linkhelp_create and released by Linkhelp_destroy, used by one thread at a
// time. A reply pointer handed out by an exchange belongs to the handle and
// stays valid until the next exchange on it. Every failure inside the
// transport server is turned into the function's failure value; nothing
// throws across these functions.
#include <cstdint>

#include "corehelp/dxb_header.h"
#include "corehelp/station.h"
#include "linkhelp/records.h"

namespace velmora {
class ManualResetEvent;
}

namespace velmora { class ManualResetEvent; }

struct LinkhelpChannel;
using LinkhelpHandle = LinkhelpChannel*;
using LinkhelpStopEvent = velmora::ManualResetEvent*;
// Told, on the thread of the exchange, that an exchange or an open over
// `link` ended for want of the instrument: every try went unanswered, or the
// link's device could not be opened (a stop by the user is not told).
using LinkhelpLostWatch = void (*)(const DxbHeader* link, void* context);

extern "C" {

// Channel and exchange.
LinkhelpHandle Linkhelp_create();
void Linkhelp_destroy(LinkhelpHandle h);
void Linkhelp_SetDxbHeader(LinkhelpHandle h, DxbHeader header);
uint8_t Linkhelp_SetDXBVersion(LinkhelpHandle h, uint8_t version);
int Linkhelp_SendAndRecv(LinkhelpHandle h, DxbHeader header, uint16_t command, const void* payload, int length,
                         uint16_t* replyCode, uint8_t** reply, int* replyLength, int tries);
int Linkhelp_SendAndRecv2(LinkhelpHandle h, int ignored, uint16_t command, const void* payload, int length,
                          uint16_t* replyCode, uint8_t** reply, int* replyLength, int tries);
int Linkhelp_SendAndRecv3(LinkhelpHandle h, DxbHeader header, uint32_t commandWord, const void* payload, int length,
                          uint32_t* status, uint8_t** reply, int* replyLength, int tries);
int Linkhelp_SendAndRecv4(LinkhelpHandle h, int ignored, uint32_t commandWord, const void* payload, int length,
                          uint32_t* status, uint8_t** reply, int* replyLength, int tries);
uint8_t Linkhelp_InquiryCommandRevision(LinkhelpHandle h, uint16_t command);
int Linkhelp_IsStopped(LinkhelpHandle h);
int Linkhelp_SetReadTimeOut(LinkhelpHandle h, uint32_t ms);
int Linkhelp_SetManualTotalTimeout(LinkhelpHandle h, uint32_t ms);
int Linkhelp_SetWriteTimeOut(LinkhelpHandle h, uint32_t ms);
void Linkhelp_SetDevicePara(LinkhelpHandle h, linkhelp::DevicePara para);
int Linkhelp_ClearBuffer(LinkhelpHandle h, uint8_t pipe);
// Bytes written or read; 0 when there is no device object; negative when the
// transport call failed, so a failure is never taken for a count.
int Linkhelp_WriteBytes(LinkhelpHandle h, const void* data, int length, uint8_t pipe);
int Linkhelp_ReadBytes(LinkhelpHandle h, void* buffer, int maximum, uint8_t pipe);

// One watcher for the process (the host's status bar); a later call replaces
// it, null removes it. ClearLostWatch removes it only when it was set with
// that context. Once either returns, the old watcher is not called again.
void Linkhelp_SetLostWatch(LinkhelpLostWatch watch, void* context);
void Linkhelp_ClearLostWatch(void* context);

// Open, detection, identity and modes.
int Linkhelp_OpenDevice(LinkhelpHandle h, LinkhelpStopEvent stopEvent, uint8_t dump, int toInstrument);
int Linkhelp_CloseDevice(LinkhelpHandle h, int release);
// After Linkhelp_OpenDevice of a serial link: 1 with the port, its device and
// why it did not open ("COM7 - /dev/ttyUSB0: permission denied; ..."), cut
// to size-1 bytes; 0 when it opened or the link is of another kind.
int Linkhelp_GetOpenProblem(LinkhelpHandle h, char* text, int size);
int Linkhelp_DetectInstrument(LinkhelpHandle h, DxbHeader* header, uint8_t pipe);
int Linkhelp_GetSerialNumber(LinkhelpHandle h, char* text, int size);
int Linkhelp_GetAndCompareTheSN(LinkhelpHandle h, const char* expected);
int Linkhelp_GetInstrumentID(LinkhelpHandle h, uint8_t id[4]);
int Linkhelp_GetAndCompareInstrID(LinkhelpHandle h, uint32_t expected);
int Linkhelp_GetModelName(LinkhelpHandle h, char* text, int size);
int Linkhelp_GetProductName(LinkhelpHandle h, char* text, int size);
int Linkhelp_GetFirmwareVersion(LinkhelpHandle h, char16_t* text, int* number, int size);
int Linkhelp_GetFwloadVersion(LinkhelpHandle h, char* text, int size);
int Linkhelp_GetSysOptions(LinkhelpHandle h, uint8_t* opt0, uint8_t* opt1, uint8_t* opt5, uint8_t* opt6,
                           uint32_t* raw);
// The text is always zero-ended within size (size > 0).
int Linkhelp_GetSpecialInfo(LinkhelpHandle h, uint8_t kind, uint8_t* text, int size);
int Linkhelp_GetRunningMode(LinkhelpHandle h, DxbHeader* header, uint32_t* mode);
int Linkhelp_EnterCommMode(LinkhelpHandle h, DxbHeader* header);
int Linkhelp_EnterRunningMode(LinkhelpHandle h, DxbHeader* header, uint8_t mode);
// *count: on entry the number of entries list has room for, on return the
// number written. 1 when the enumeration succeeded.
int Linkhelp_EnumDevice(LinkhelpHandle h, uint32_t type, linkhelp::DevicePara* list, long* count);
// list holds 20 entries; the caller zeroes *count.
int Linkhelp_EnumTcpClients(LinkhelpHandle h, linkhelp::TCPCLIENT* list, uint32_t* count);
// The same; the second's wait for discovery answers also ends when `cancel`
// is set (the answers that came in by then are still taken).
int Linkhelp_EnumTcpClientsCancellable(LinkhelpHandle h, linkhelp::TCPCLIENT* list, uint32_t* count,
                                       const velmora::ManualResetEvent* cancel);

// Relay, cradle, stations and the server.
int Linkhelp_SetRelayMode(LinkhelpHandle h, DxbHeader header, int mode, int viaStation);
int Linkhelp_SelectCradle(LinkhelpHandle h, DxbHeader header, uint8_t* pipeOut, int cradleSelector);
int Linkhelp_IsDeviceAvailable(LinkhelpHandle h, StationInfo* station);
int Linkhelp_StartServer(LinkhelpHandle h, uint16_t discoveryPort, uint16_t listPort, uint16_t dataPort);

}  // extern "C"
