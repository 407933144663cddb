// Table 5: the alarm limits of one sensor read back from its page.
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// The first limit of a sensor never goes below one count; an oxygen sensor
// may go down to zero (unless its flags keep one count) and never above the
// oxygen of fresh air.
void SetFirstLimitRule(CfgproContext& ctx, const StruSensor& s, int id) {
  const RangeDef* old = ctx.pages.controls.GetRange(id);
  if (!old) return;
  RangeDef rule = *old;
  rule.min = RawToDisplay(s, 1);
  if (ctx.sensors.IsOxygenSensor(s.IdHigh(), s.IdLow())) {
    if (!(s.SensorFlags() & 0x04)) rule.min = RawToDisplay(s, 0);
    rule.max = 20.8;
    rule.flags = (rule.flags | range::kMax) & ~range::kId4Max;
  }
  ctx.pages.controls.SetRange(id, rule);
}

// A typed limit in the sensor's display unit, as its raw value; nothing
// when the rule or the raw field refuses it.
std::optional<uint32_t> TypedRaw(CfgproContext& ctx, CtrlHandle c, int id, const StruSensor& s, bool withSensor) {
  std::string text = ReadText(ctx, c);
  if (!ValidateEditText(ctx, c, text, withSensor ? &s : nullptr)) return std::nullopt;
  std::optional<uint32_t> raw = ScaleToRawChecked(ctx, s, ParseLeadingDouble(text));
  if (!raw) {
    View(ctx).SetTextColor(c, kRefusedTextColor);
    ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, id, 0);
  }
  return raw;
}

// The cf limit: tenths before revision 3, then the float itself stored
// high byte first. Nothing when the value does not fit its field.
std::optional<std::array<uint8_t, 4>> TypedCf(CfgproContext& ctx, const std::string& text, int id,
                                              const StruSensor& s, int sub) {
  const float v = static_cast<float>(ParseLeadingDouble(text));
  uint32_t bits;
  if (sub == 2) {
    const double tenths = std::trunc(static_cast<double>(v) * 10);
    // A value its field cannot hold is refused, never wrapped.
    if (!(tenths >= 0 && tenths < 4294967296.0)) {
      ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, id, 0);
      return std::nullopt;
    }
    const uint32_t raw = static_cast<uint32_t>(tenths);
    std::array<uint8_t, 4> out;
    // Stored as the sensor record keeps every limit.
    StruSensor probe = s;
    probe.Set(sensor::Limit(7), raw);
    std::memcpy(out.data(), probe.head.Raw(sensor::Limit(7)).data(), 4);
    return out;
  }
  if (!std::isfinite(v)) {
    ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, id, 0);
    return std::nullopt;
  }
  std::memcpy(&bits, &v, 4);
  return std::array<uint8_t, 4>{static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                                static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
}

int V4243(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int sub) {
  if (Count(ctrls) < 9) return 0;
  if (index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return 1;
  StruSensor& s = d->Sensors[static_cast<size_t>(index)];
  if (InputModuleData_IsDunmere2(&ctx.record) && ctx.sensors.IsSensorCategory10(s.IdHigh(), s.IdLow())) return 1;
  const uint32_t mask = s.Get(sensor::LimitMask);
  int result = 1;
  // A refusal ends the read when the user is told; otherwise it is noted
  // and the other limits are read.
  const auto refused = [&] {
    result = 0;
    return ctx.validationMessages;
  };

  struct Slot {
    uint32_t bit;
    int slot;  // of Limits; -1 the cf limit, -2 the low-low limit
    bool withSensor;
  };
  static constexpr Slot kOrder[] = {{0, 0, true},  {3, 3, true},  {1, 1, true},  {2, 2, true},   {4, 4, false},
                                    {5, 5, true},  {6, 6, true},  {7, -1, true}, {11, 8, false}, {8, -2, false}};
  for (size_t k = 0; k < std::size(kOrder); ++k) {
    const Slot& slot = kOrder[k];
    if (!(mask >> slot.bit & 1)) continue;
    if (slot.slot == -2 && Count(ctrls) < 10) continue;
    const CtrlHandle c = ControlAt(ctx, ctrls, k);
    if (!c) continue;
    const int id = (*ctrls)[k];
    if (slot.slot == -1) {
      if (!View(ctx).IsEnabled(c)) continue;
      if (sub != 2 && sub != 3 && sub != 4) {
        // Other revisions keep the stored cf; the text still has to pass.
        if (!ValidateControlText(ctx, id, ReadText(ctx, c), &s) && refused()) return 0;
        continue;
      }
      // A refused text is still taken when the user is not told, so a page
      // check keeps what was typed.
      const std::string text = ReadText(ctx, c);
      if (!ValidateControlText(ctx, id, text, &s) && refused()) return 0;
      const auto bytes = TypedCf(ctx, text, id, s, sub);
      if (!bytes) {
        if (refused()) return 0;
        continue;
      }
      const auto before = s.head.Raw(sensor::Limit(7));
      if (std::memcmp(before.data(), bytes->data(), 4) != 0) {
        s.head.SetRaw(sensor::Limit(7), *bytes);
        ctx.configChanged = true;
      }
      continue;
    }
    if (slot.bit == 0) SetFirstLimitRule(ctx, s, id);
    const std::optional<uint32_t> raw = TypedRaw(ctx, c, id, s, slot.withSensor);
    if (!raw) {
      // The low-low limit stops the read whether or not the user is told.
      if (slot.slot == -2) return 0;
      if (refused()) return 0;
      continue;
    }
    if (slot.slot == -2) {
      if (s.LowLowLimit != *raw) ctx.configChanged = true;
      s.LowLowLimit = *raw;
    } else {
      StoreSensor(ctx, s, sensor::Limit(static_cast<uint32_t>(slot.slot)), *raw);
    }
  }
  return result;
}

}  // namespace

void AddAlarmLimitReads(ItemTable<ValidateItemHandler>& t) { t.Add(0x4243, V4243); }

}  // namespace cfgpro
