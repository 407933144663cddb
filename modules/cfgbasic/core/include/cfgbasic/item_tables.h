#pragma once
// The five item tables as one registry keyed by command code. Each item
// family registers its handlers in one place; the dispatchers below look at
// the low 16 bits of an item word, and at the variant (high 16 bits) only
// for the items that registered a variant-2 handler.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "cfgbasic/context.h"

namespace cfgbasic {

// The write buffer: the entry's extra bytes first, then what the handler
// puts from byte 0. Writes beyond the capacity are refused, never cut.
class PayloadBuffer {
public:
  static constexpr size_t kCapacity = 256;
  static constexpr size_t kMaxExtra = 128;

  explicit PayloadBuffer(std::span<const uint8_t> extra = {});

  bool Put(size_t offset, std::span<const uint8_t> bytes);
  bool PutByte(size_t offset, uint8_t b) { return Put(offset, std::span<const uint8_t>(&b, 1)); }
  // Big-endian, width 1..4.
  bool PutBig(size_t offset, uint32_t value, size_t width);
  void SetLength(size_t length) { length_ = std::min(length, kCapacity); }
  size_t length() const { return length_; }
  std::span<const uint8_t> data() const { return std::span<const uint8_t>(bytes_.data(), length_); }
  std::span<const uint8_t> all() const { return bytes_; }

private:
  std::array<uint8_t, kCapacity> bytes_{};
  size_t length_ = 0;
};

using ControlList = std::vector<int>;

struct ItemHandlers {
  // Keyed by the reply code.
  std::function<bool(CfgbasicContext&, std::span<const uint8_t> reply, CModuleData&)> parse;
  std::function<bool(CfgbasicContext&, const CModuleData&, const ControlList&)> show;
  std::function<bool(CfgbasicContext&, const CModuleData&, const ControlList&, std::string& out)> summary;
};

struct WriteHandlers {
  // Keyed by the write command.
  std::function<bool(CfgbasicContext&, CModuleData&, const ControlList&)> read;
  std::function<bool(CfgbasicContext&, const CModuleData&, PayloadBuffer&)> build;
};

enum class BuildResult { Built, NoHandler, Refused };

class ItemTables {
public:
  void AddReply(uint16_t replyCode, ItemHandlers h, bool variant2 = false);
  void AddWrite(uint16_t writeCommand, WriteHandlers h, bool variant2 = false);

  bool ParseItemReply(CfgbasicContext& ctx, uint32_t item, std::span<const uint8_t> reply, CModuleData& data) const;
  bool ShowItemInControls(CfgbasicContext& ctx, uint32_t item, const CModuleData& data, const ControlList& ctrls) const;
  bool ReadItemFromControls(CfgbasicContext& ctx, uint32_t item, CModuleData& data, const ControlList& ctrls) const;
  BuildResult BuildItemPayload(CfgbasicContext& ctx, uint32_t item, const CModuleData& data, PayloadBuffer& buf) const;
  bool FormatItemSummary(CfgbasicContext& ctx, uint32_t item, const CModuleData& data, const ControlList& ctrls,
                         std::string& out) const;

  bool HasReply(uint16_t code) const { return replies_.count(Key(code, false)) != 0; }
  bool HasWrite(uint16_t code) const { return writes_.count(Key(code, false)) != 0; }

private:
  static uint32_t Key(uint16_t code, bool variant2) { return code | (variant2 ? 0x20000u : 0u); }
  template <typename Map, typename Member>
  static auto Lookup(const Map& m, uint32_t item, Member member) -> decltype(&(m.begin()->second.*member));

  std::map<uint32_t, ItemHandlers> replies_;
  std::map<uint32_t, WriteHandlers> writes_;
};

}  // namespace cfgbasic
