#pragma once
// The station file model's view of a device link object, so the host's
// station access and the modules' station downloads read a station through
// the same CDeviceLink they talk to instruments with.
#include <string_view>

#include "modkit/device_link.h"
#include "station/station_link.h"

namespace modkit {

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

}  // namespace modkit
