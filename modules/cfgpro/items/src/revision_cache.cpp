/*
 * Remembers command revisions for one device, so a repeated code needs no new question; KeyTo
 * empties the map when serial or firmware differ from the last ones.
 */
#include "cfgpro/revision_cache.h"

#include "modkit/device_link.h"

namespace cfgpro {

void RevisionCache::KeyTo(std::string_view serial, uint32_t firmware) {
  if (keyed_ && serial == serial_ && firmware == firmware_) return;
  map_.clear();
  serial_.assign(serial);
  firmware_ = firmware;
  keyed_ = true;
}

uint8_t RevisionCache::Resolve(uint32_t word, const std::function<uint8_t(uint16_t)>& ask) {
  const uint16_t code = static_cast<uint16_t>(word & 0xFFFF);
  auto it = map_.find(code);
  if (it != map_.end()) return it->second;
  uint8_t rev = ask ? ask(code) : 255;
  // 255 counts as no answer. The word's high half then stands in: 0x00032143 gives revision 3.
  if (rev == 255 && (word >> 16) != 0) rev = static_cast<uint8_t>(word >> 16);
  map_[code] = rev;
  return rev;
}

uint8_t RevisionCache::Resolve(uint32_t word, CDeviceLink& link) {
  return Resolve(word, [&link](uint16_t code) { return link.GetCommandRevision(code); });
}

}  // namespace cfgpro
