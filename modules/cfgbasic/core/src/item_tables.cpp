/*
 * Maps command and reply codes to the handlers that parse, show, read, build and summarise an
 * item, and provides the buffer in which payloads are built. Handlers are registered with AddReply
 * and AddWrite; each public call then looks one up and runs it. What a missing handler means
 * depends on the call: showing counts as done, building reports NoHandler, the others fail.
 */
#include "cfgbasic/item_tables.h"

#include <algorithm>

namespace cfgbasic {

PayloadBuffer::PayloadBuffer(std::span<const uint8_t> extra) {
  // Extra bytes beyond kMaxExtra are dropped. They form the start of the payload, and Put can
  // overwrite them later.
  length_ = std::min(extra.size(), kMaxExtra);
  std::copy_n(extra.begin(), length_, bytes_.begin());
}

bool PayloadBuffer::Put(size_t offset, std::span<const uint8_t> bytes) {
  // The offset is tested first, so that the subtraction cannot wrap around. Put changes only the
  // bytes, never length_.
  if (offset > kCapacity || bytes.size() > kCapacity - offset) return false;
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + offset);
  return true;
}

bool PayloadBuffer::PutBig(size_t offset, uint32_t value, size_t width) {
  if (width == 0 || width > 4) return false;
  uint8_t b[4];
  // Highest byte first: 0x1234 with width 2 is stored as 12 34. Bits above the given width are
  // lost.
  for (size_t i = 0; i < width; ++i) b[i] = uint8_t(value >> (8 * (width - 1 - i)));
  return Put(offset, std::span<const uint8_t>(b, width));
}

void ItemTables::AddReply(uint16_t replyCode, ItemHandlers h, bool variant2) {
  // Registering the same code and variant again replaces the earlier handlers as a whole.
  replies_[Key(replyCode, variant2)] = std::move(h);
}

void ItemTables::AddWrite(uint16_t writeCommand, WriteHandlers h, bool variant2) {
  writes_[Key(writeCommand, variant2)] = std::move(h);
}

// The variant-2 set's handler where it has one for that table, else the
// general one.
template <typename Map, typename Member>
auto ItemTables::Lookup(const Map& m, uint32_t item, Member member) -> decltype(&(m.begin()->second.*member)) {
  const uint16_t code = uint16_t(item & 0xFFFF);
  // The fallback works per handler: if the variant-2 entry for 0x22140 has parse but no show, show
  // is taken from the general entry for 0x2140. The returned pointer refers into the map.
  if ((item >> 16) == 2) {
    auto v = m.find(Key(code, true));
    if (v != m.end() && v->second.*member) return &(v->second.*member);
  }
  auto it = m.find(Key(code, false));
  return (it == m.end() || !(it->second.*member)) ? nullptr : &(it->second.*member);
}

bool ItemTables::ParseItemReply(CfgbasicContext& ctx, uint32_t item, std::span<const uint8_t> reply,
                                CModuleData& data) const {
  auto h = Lookup(replies_, item, &ItemHandlers::parse);
  return h && (*h)(ctx, reply, data);
}

bool ItemTables::ShowItemInControls(CfgbasicContext& ctx, uint32_t item, const CModuleData& data,
                                    const ControlList& ctrls) const {
  auto h = Lookup(replies_, item, &ItemHandlers::show);
  return !h || (*h)(ctx, data, ctrls);
}

bool ItemTables::ReadItemFromControls(CfgbasicContext& ctx, uint32_t item, CModuleData& data,
                                      const ControlList& ctrls) const {
  auto h = Lookup(writes_, item, &WriteHandlers::read);
  return h && (*h)(ctx, data, ctrls);
}

BuildResult ItemTables::BuildItemPayload(CfgbasicContext& ctx, uint32_t item, const CModuleData& data,
                                         PayloadBuffer& buf) const {
  auto h = Lookup(writes_, item, &WriteHandlers::build);
  if (!h) return BuildResult::NoHandler;
  // A refusing builder may have written part of the buffer; the caller
  // sends nothing then.
  return (*h)(ctx, data, buf) ? BuildResult::Built : BuildResult::Refused;
}

bool ItemTables::FormatItemSummary(CfgbasicContext& ctx, uint32_t item, const CModuleData& data,
                                   const ControlList& ctrls, std::string& out) const {
  auto h = Lookup(replies_, item, &ItemHandlers::summary);
  return h && (*h)(ctx, data, ctrls, out);
}

}  // namespace cfgbasic
