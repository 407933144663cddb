#pragma once
// CDeviceLink: one corehelp device handle, the link header last given to it,
// a cache of command revisions, and the wish to return the instrument to
// running mode when done. The host and every module use this one class; it
// is used by one thread, the one that made it.
#include <cstdint>
#include <map>
#include <string>

#include "corehelp/linkhelp_api.h"

class CDeviceLink {
public:
  CDeviceLink();
  ~CDeviceLink();
  CDeviceLink(const CDeviceLink&) = delete;
  CDeviceLink& operator=(const CDeviceLink&) = delete;

  // Header zeroed and revisions forgotten; the handle and its open link
  // stay, so a relay switched to the instrument behind it is asked afresh.
  void Reset();
  // Taken by reference so that handing the object its own header is seen
  // and the copy skipped; corehelp gets the header either way.
  void SetDxbHeader(const DxbHeader& header);
  void SetRestoreRunningMode(int flag) { restoreRunningMode = flag; }

  // The revision of a command, asked once per object; any answer (255
  // included) is kept.
  uint8_t GetCommandRevision(uint16_t code);
  // A 16-bit command with its cached revision merged in, over the handle's
  // own header; *replyCode gets the reply code (code + 0x100, the 0x71xx
  // refusal, or 0 when nothing came). The reserved argument is not used.
  int SendAndRecv(int reserved, uint16_t code, const void* payload, int length, uint16_t* replyCode,
                  uint8_t** reply, int* replyLength, int tries);
  // The same over a given header; every station file command takes it.
  int SendAndRecv3(DxbHeader header, uint16_t code, const void* payload, int length, uint16_t* replyCode,
                   uint8_t** reply, int* replyLength, int tries);
  // The command word as the caller built it, and the whole 32-bit status.
  int SendAndRecv3(DxbHeader header, uint32_t commandWord, const void* payload, int length, uint32_t* status,
                   uint8_t** reply, int* replyLength, int tries);

  // Forwards to corehelp on the handle. Without a handle (Linkhelp_create
  // failed) the ones answering a result code answer 769, no device object;
  // the yes/no ones answer no.
  int OpenDevice(LinkhelpStopEvent stopEvent, uint8_t dump, int full);
  // Why the serial port of the last OpenDevice did not open, as corehelp
  // tells it (the port, its device and the reason); empty when it opened or
  // the link is of another kind. OpenDevice may still answer 0 then, and the
  // exchanges that follow fail; kept here so that the module's error box can
  // name it after the handle is gone.
  const std::string& OpenProblem() const { return openProblem; }
  int CloseDevice();
  int IsStopped();
  int SetManualTotalTimeout(uint32_t milliseconds);
  int ClearBuffer(uint8_t pipe);
  int DetectInstrument(DxbHeader* header, uint8_t pipe);
  // Asked every time; GetCommandRevision is the cached way.
  uint8_t InquiryCommandRevision(uint16_t code);
  int EnterRunningMode(DxbHeader* header, uint8_t mode);
  int GetAndCompareTheSN(int reserved, const char* serial);
  int IsDeviceAvailable(StationInfo* station);
  int SetRelayMode(DxbHeader header, int mode, int selector);

  // The handle comes first: modules reach the host's handle through it.
  LinkhelpHandle handle = nullptr;
  DxbHeader header{};
  int32_t restoreRunningMode = 0;
  std::map<uint16_t, uint8_t> revisions;
  std::string openProblem;
};

namespace modkit {
// A module's "Cannot open COM Port." in its own language, then on its own
// line why the port did not open, when that is known.
std::string WithOpenProblem(std::string text, const std::string& problem);
}  // namespace modkit
