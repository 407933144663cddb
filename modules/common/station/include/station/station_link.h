#pragma once
// What the station model needs from a device link: the protocol probe, the
// clearing of a pipe's receive buffer, the command revisions the link keeps,
// the exchange of a whole command word over a given link header, and the
// communication dump for the model's trace lines. The module kit's
// DeviceLinkStation implements it over CDeviceLink for the host and the
// modules alike; tests implement it in memory.
#include <cstdint>
#include <string_view>

#include "corehelp/dxb_header.h"

namespace station {

class StationLink {
public:
  virtual ~StationLink() = default;
  // 1 when an instrument answered; fills the header's version and addresses.
  virtual int DetectInstrument(DxbHeader& header, uint8_t pipe) = 0;
  virtual void ClearBuffer(uint8_t pipe) = 0;
  // The revision the instrument reported for the command, asked once per
  // link and kept whatever it was.
  virtual uint8_t GetCommandRevision(uint16_t code) = 0;
  // One exchange of a command word as it stands; true when a reply came.
  // *reply stays valid until the next exchange.
  virtual bool SendAndRecv3(DxbHeader header, uint32_t commandWord, const void* payload, int length,
                            uint32_t* status, const uint8_t** reply, int* replyLength, int tries) = 0;
  // A line for the link's communication dump; dropped while the dump is off.
  virtual void DumpText(std::string_view line) = 0;
};

// The exchange of a 16-bit command that every station command and the
// device link objects' own SendAndRecv3 go through: the command's revision in
// bits 16..23 of the command word, and the reply code (the low half of the
// 32-bit status, 0 when nothing came) in *status. Link is anything with
// GetCommandRevision and the command-word SendAndRecv3 above.
template <class Link, class ReplyByte>
int SendAndRecv3(Link& link, DxbHeader header, uint16_t code, const void* payload, int length, uint16_t* status,
                 ReplyByte** reply, int* replyLength, int tries) {
  if (status) *status = 0;
  uint32_t word = linkCommandWord(code, link.GetCommandRevision(code));
  uint32_t full = 0;
  int rc = link.SendAndRecv3(header, word, payload, length, &full, reply, replyLength, tries);
  if (status) *status = static_cast<uint16_t>(full & 0xFFFF);
  return rc;
}

}  // namespace station
