/*
 * Sends one command word over the device link, with the revision cache supplying its high half,
 * and copies the answer into the caller's vector while the traffic counters grow.
 */
#include "cfgpro/link_channel.h"

#include "cfgpro/revision_cache.h"
#include "modkit/device_link.h"

namespace cfgpro {

uint8_t LinkChannel::Revision(uint32_t word) { return revisions_.Resolve(word, link_); }

bool LinkChannel::Send(uint32_t word, std::span<const uint8_t> payload, std::vector<uint8_t>& reply,
                       uint32_t* status) {
  // The caller's own high half is dropped: if Revision gives 2, word 0x00034042 goes out as
  // 0x00024042.
  const uint32_t sent = static_cast<uint32_t>(Revision(word)) << 16 | (word & 0xFFFF);
  uint32_t st = 0;
  uint8_t* data = nullptr;
  int length = 0;
  ++exchanges;
  bytesSent += payload.size();
  reply.clear();
  const int ok = Linkhelp_SendAndRecv4(link_.handle, 0, sent, payload.data(), static_cast<int>(payload.size()), &st,
                                       &data, &length, 3);
  if (!ok) return false;
  if (data && length > 0) reply.assign(data, data + length);
  bytesReceived += reply.size();
  if (status) *status = st;
  return true;
}

}  // namespace cfgpro
