#pragma once
// The item channel over a device link: the revision comes from the module's
// revision cache (asked of the link on a miss), the exchange goes through
// corehelp with three tries. It counts what it carried, for the progress
// of long transfers and for measuring them.
#include "cfgpro/item_channel.h"

class CDeviceLink;

namespace cfgpro {

class RevisionCache;

class LinkChannel : public ItemChannel {
public:
  LinkChannel(CDeviceLink& link, RevisionCache& revisions) : link_(link), revisions_(revisions) {}
  uint8_t Revision(uint32_t word) override;
  bool Send(uint32_t word, std::span<const uint8_t> payload, std::vector<uint8_t>& reply,
            uint32_t* status = nullptr) override;

  CDeviceLink& link() { return link_; }
  uint64_t exchanges = 0, bytesSent = 0, bytesReceived = 0;

private:
  CDeviceLink& link_;
  RevisionCache& revisions_;
};

}  // namespace cfgpro
