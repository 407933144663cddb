#pragma once
// CDeviceLink: one corehelp device handle, the link header last given to it,
// a cache of command revisions, and the wish to return the instrument to
// running mode when done. Used by one thread, the one that made it.
#include <cstdint>
#include <map>

#include "corehelp/linkhelp_api.h"
#include "station/station_link.h"

class CDeviceLink {
public:
  CDeviceLink();
  ~CDeviceLink();
  CDeviceLink(const CDeviceLink&) = delete;
  CDeviceLink& operator=(const CDeviceLink&) = delete;

  // The revision of a command, asked once per object; any answer (255
  // included) is kept.
  uint8_t GetCommandRevision(uint16_t code);
  // The command word as the caller built it, and the whole 32-bit status.
  int SendAndRecv3(DxbHeader header, uint32_t commandWord, const void* payload, int length, uint32_t* status,
                   uint8_t** reply, int* replyLength, int tries);
  // A 16-bit command with its cached revision merged in; *status gets the
  // reply code (0 when nothing came). Every station file command takes it.
  int SendAndRecv3(DxbHeader header, uint16_t code, const void* payload, int length, uint16_t* status,
                   uint8_t** reply, int* replyLength, int tries);
  // The same exchange under the name the host's callers know.
  int SendWithRevision(DxbHeader header, uint16_t code, const void* payload, int length, uint16_t* status,
                       uint8_t** reply, int* replyLength, int tries);
  int SendAndRecv(int reserved, uint16_t code, const void* payload, int length, uint16_t* replyCode,
                  uint8_t** reply, int* replyLength, int tries);
  void SetDxbHeader(const DxbHeader& header);
  int SetRelayMode(DxbHeader header, int mode, int selector);
  void SetRestoreRunningMode(int flag) { restoreRunningMode = flag; }
  void Reset();

  // The handle comes first: modules reach the host's handle through it.
  LinkhelpHandle handle = nullptr;
  DxbHeader header;
  int32_t restoreRunningMode = 0;
  std::map<uint16_t, uint8_t> revisions;
};

namespace hostcore {

// The station model's view of a device link object.
class DeviceLinkStation : public station::StationLink {
public:
  explicit DeviceLinkStation(CDeviceLink& link) : link_(link) {}
  int DetectInstrument(DxbHeader& header, uint8_t pipe) override;
  void ClearBuffer(uint8_t pipe) override;
  uint8_t GetCommandRevision(uint16_t code) override { return link_.GetCommandRevision(code); }
  bool SendAndRecv3(DxbHeader header, uint32_t commandWord, const void* payload, int length, uint32_t* status,
                    const uint8_t** reply, int* replyLength, int tries) override;
  // Into the link's communication dump, while it is on.
  void DumpText(std::string_view line) override;

private:
  CDeviceLink& link_;
};

}  // namespace hostcore
