// An instrument reply of any length and content for one of the item
// codes, on records of 0 to 8 sensors; then every write built and the
// item's summary and show taken from whatever was stored.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfgbasic/item_tables.h"
#include "config_controls/fake_control_view.h"
#include "items/first_gen_items.h"

namespace {

constexpr uint16_t kReplies[] = {
    0x2130, 0x2133, 0x2134, 0x213E, 0x2135, 0x2136, 0x2137, 0x2138, 0x2139, 0x6160, 0x6162, 0x6164,
    0x613C, 0x6145, 0x615A, 0x2150, 0x2147, 0x215E, 0x215C, 0x2157, 0x2144, 0x2152, 0x2155, 0x2149,
    0x2175, 0x2176, 0x2142, 0x2174, 0x2164, 0x2163, 0x2143, 0x2172, 0x2171, 0x6166, 0x216E, 0x2158,
    0x2162, 0x2148, 0x215D, 0x616C, 0x616E, 0x617A, 0x2146, 0x615C, 0x215A, 0x6154, 0x6156, 0x2154,
    0x2177, 0x2179, 0x2125, 0x2140, 0x2141, 0x2156, 0x213D, 0x216A, 0x7310};
constexpr uint16_t kWrites[] = {0x222A, 0x2221, 0x222B, 0x2223, 0x2225, 0x2227, 0x2229, 0x6061, 0x6063,
                                0x6065, 0x603D, 0x6046, 0x605B, 0x2240, 0x2254, 0x224E, 0x2246, 0x2248,
                                0x2242, 0x2245, 0x2270, 0x2275, 0x2276, 0x2253, 0x2273, 0x2264, 0x2263,
                                0x2272, 0x2271, 0x6067, 0x226E, 0x224A, 0x2262, 0x2251, 0x2252, 0x606D,
                                0x606F, 0x607B, 0x224D, 0x605D, 0x6055, 0x6057, 0x2244, 0x2277};
constexpr uint8_t kModels[] = {0x41, 0x42, 0x2E, 0x48, 22, 26};

// Built on the first call and shared by all later runs, so registration is not repeated for each
// input.
const cfgbasic::ItemTables& Tables() {
  static const cfgbasic::ItemTables tables = [] {
    cfgbasic::ItemTables t;
    cfgbasic::items::RegisterFirstGenItems(t);
    return t;
  }();
  return tables;
}

}  // namespace

// The first four bytes choose the reply code, the sensor count, the record's settings and the
// variant; the rest is the reply itself, which may be empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint16_t reply = kReplies[data[0] % std::size(kReplies)];
  const size_t sensors = data[1] % 9;
  const uint8_t flags = data[2];
  // The variant sits above the 16-bit code: 0x2130 with variant 2 is passed as 0x22130.
  const uint32_t variant = (data[3] & 1) ? 2 : 0;
  std::span<const uint8_t> wire(data + 4, size - 4);

  config_controls::FakeControlView view;
  cfgbasic::CfgbasicContext ctx(view);
  ctx.record.id = uint32_t(kModels[flags % std::size(kModels)]) << 24;
  ctx.record.useSvUnit = (flags & 0x08) ? 1 : 0;
  ctx.record.extra.datalogRev = (flags & 0x10) ? 'E' : 'D';
  ctx.record.accessMask = (flags & 0x20) ? 0xFF : 0x0D;
  static const int kDivisors[] = {1, 10, 100, 1000};
  for (size_t i = 0; i < sensors; ++i) {
    cfgbasic::StruSensor s;
    // Each sensor is made from one reply byte, or from its index once the reply runs out. Bits 0-1
    // give the type, bits 2-3 the divisor and bits 4-7 the unit class: 0x5A means type 2, divisor
    // 100, unit class 5.
    const uint8_t b = i < wire.size() ? wire[i] : uint8_t(i);
    s.rec.Set(cfgbasic::sensor::kType, b & 3);
    s.rec.Set(cfgbasic::sensor::kDivisor, uint32_t(kDivisors[(b >> 2) & 3]));
    s.rec.Set(cfgbasic::sensor::kUnitClass, b >> 4);
    s.UpdateFormat();
    ctx.work.sensors.push_back(s);
  }

  const auto& tables = Tables();
  if (!tables.ParseItemReply(ctx, reply | (variant << 16), wire, ctx.work)) return 0;

  for (uint16_t w : kWrites) {
    // Each write starts with a fresh buffer holding up to two bytes of the reply.
    cfgbasic::PayloadBuffer buf(wire.first(std::min<size_t>(wire.size(), 2)));
    (void)tables.BuildItemPayload(ctx, w | (variant << 16), ctx.work, buf);
  }
  // Lists shorter and longer than an item expects test the handlers' length checks; three per
  // sensor suits items with three controls for each. No pages are set up here, so id 9999 has no
  // control behind it.
  for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(7), size_t(19), 3 * sensors}) {
    cfgbasic::ControlList list(n, 9999);
    std::string out;
    (void)tables.FormatItemSummary(ctx, reply | (variant << 16), ctx.work, list, out);
    (void)tables.ShowItemInControls(ctx, reply | (variant << 16), ctx.work, list);
  }
  return 0;
}
