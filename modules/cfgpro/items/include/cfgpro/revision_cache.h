#pragma once
// The command revisions learnt from an instrument. The cache belongs to one
// instrument: keyed to its serial number and firmware, it starts empty when
// the module talks to another one, so a configure-all over several
// instruments never uses the first one's revisions for the next.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CDeviceLink;

namespace cfgpro {

class RevisionCache {
public:
  // Forgets every revision unless the instrument is the one cached for.
  void KeyTo(std::string_view serial, uint32_t firmware);
  // The revision of the word's code: cached, else asked (a revision of 255,
  // "none", gives way to a nonzero high half of the word).
  uint8_t Resolve(uint32_t word, const std::function<uint8_t(uint16_t)>& ask);
  uint8_t Resolve(uint32_t word, CDeviceLink& link);
  void Store(uint16_t code, uint8_t revision) { map_[code] = revision; }
  bool Has(uint16_t code) const { return map_.count(code) != 0; }
  // The cached revision of a code, 255 ("none") when nothing is cached.
  uint8_t Known(uint16_t code) const {
    auto it = map_.find(code);
    return it == map_.end() ? 255 : it->second;
  }
  void Clear() { map_.clear(); }
  size_t size() const { return map_.size(); }

private:
  std::string serial_;
  uint32_t firmware_ = 0;
  bool keyed_ = false;
  std::map<uint16_t, uint8_t> map_;
};

}  // namespace cfgpro
