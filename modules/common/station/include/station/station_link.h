#pragma once
// What the station model needs from a device link: the protocol probe, the
// clearing of a pipe's receive buffer, and one command exchange with the
// command's cached revision merged in. The host's and the modules' device
// link objects implement it over corehelp; tests implement it in memory.
#include <cstdint>

#include "corehelp/dxb_header.h"

namespace station {

class StationLink {
public:
  virtual ~StationLink() = default;
  // 1 when an instrument answered; fills the header's version and addresses.
  virtual int DetectInstrument(DxbHeader& header, uint8_t pipe) = 0;
  virtual void ClearBuffer(uint8_t pipe) = 0;
  // True when a reply came; *reply stays valid until the next exchange.
  virtual bool SendWithRevision(const DxbHeader& header, uint16_t code, const void* payload, int length,
                                uint16_t* status, const uint8_t** reply, int* replyLength, int tries) = 0;
};

}  // namespace station
