// Table 5, further per-sensor items: the low and span limits of every
// sensor, enable marks, sensor bit masks, bump tolerance, calibration type
// bit, the auto-range threshold and the cross-calibration factors.
#include <cmath>
#include <memory>
#include <optional>

#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// Sensors that a Dunmere 2 instrument shows as one group.
bool IsGroupedSensor(const CfgproContext& ctx, const StruSensor& s) {
  // Both conditions must hold, so on other instruments every sensor keeps its own mark.
  return InputModuleData_IsDunmere2(&ctx.record) && ctx.sensors.IsSensorCategory10(s.IdHigh(), s.IdLow());
}

// Limit slot Slot of every sensor from typed values, control i for sensor i.
template <uint32_t Slot>
int TypedLimit(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  // Control i belongs to sensor i, so a different count is refused before any limit is read.
  if (Count(ctrls) != d->Sensors.size()) return 0;
  int result = 1;
  for (size_t i = 0; i < d->Sensors.size(); ++i) {
    const CtrlHandle c = ControlAt(ctx, ctrls, i);
    if (!c) continue;
    StruSensor& s = d->Sensors[i];
    const int id = (*ctrls)[i];
    const uint32_t unit = s.Get(sensor::UnitId);
    // Applies to the Slot 0 instantiation only. The range has to be in place before
    // ValidateEditText runs below, because that call checks the text against the control's rule.
    if (Slot == 0 && InputModuleData_Is3GPID(&ctx.record) && (unit == 0 || unit == 2)) {
      // The instrument's range setting bounds the low alarm of ppm and ppb sensors.
      const RangeDef* old = ctx.pages.controls.GetRange(id);
      // Starting from the existing rule keeps its other members, such as the lower bound; a
      // control without a rule starts from the defaults.
      RangeDef rule = old ? *old : RangeDef{};
      const uint32_t setting = d->Get(area::Item213F);
      // Settings 0 and 3 allow up to 500, the others up to 2011. Unit 2 counts in thousandths, so
      // the same settings become 500000 and 2011000.
      rule.max = (setting == 0 || setting == 3) ? 500 : 2011;
      if (unit == 2) rule.max *= 1000;
      // The fixed maximum replaces one taken from another control, so the flag for the latter has
      // to go.
      rule.flags = (rule.flags | range::kMax) & ~range::kId4Max;
      ctx.pages.controls.SetRange(id, rule);
    }
    std::string text = ReadText(ctx, c);
    std::optional<uint32_t> raw;
    if (ValidateEditText(ctx, c, text, &s)) {
      raw = ScaleToRawChecked(ctx, s, ParseLeadingDouble(text));
      if (!raw) {
        View(ctx).SetTextColor(c, kRefusedTextColor);
        ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, id, 0);
      }
    }
    // Covers a text that broke its rule and a number that did not scale. With messages off, the
    // remaining sensors are still read, and the final result reports the refusal.
    if (!raw) {
      if (ctx.validationMessages) return 0;
      result = 0;
      continue;
    }
    StoreSensor(ctx, s, sensor::Limit(Slot), *raw);
  }
  return result;
}

// Stores one enable mark per sensor. The plain form needs exactly one control per sensor; the
// grouped form accepts more and lets one box speak for all grouped sensors.
template <bool Grouped>
int EnableMarks(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  const size_t n = d->Sensors.size();
  if (Grouped ? Count(ctrls) < n : Count(ctrls) != n) return 0;
  std::optional<uint32_t> group;
  for (size_t i = 0; i < n; ++i) {
    StruSensor& s = d->Sensors[i];
    const bool grouped = Grouped && IsGroupedSensor(ctx, s);
    // The first grouped sensor that has a control decides for the group. If its control is
    // missing, group stays empty and the next member is asked instead.
    if (grouped && group) {
      // Later members follow the first without a change of their own.
      s.Set(sensor::Enabled, *group);
      continue;
    }
    const CtrlHandle c = ControlAt(ctx, ctrls, i);
    if (!c) continue;
    const uint32_t on = View(ctx).GetCheck(c) ? 1 : 0;
    if (grouped) group = on;
    StoreSensor(ctx, s, sensor::Enabled, on);
  }
  return 1;
}

// Collects one check box per sensor into a bit mask. The mask is built from zero, so a sensor
// without a control loses its bit. With sub equal to 2, grouped sensors share one box and the
// 16-bit field is written; otherwise each sensor has its own box and the 8-bit field is written.
template <const Field& Narrow, const Field& Wide>
int SensorMask(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int sub) {
  const size_t n = d->Sensors.size();
  if (Count(ctrls) < n) return 0;
  uint32_t bits = 0;
  if (sub != 2) {
    for (size_t i = 0; i < n && i < Count(ctrls); ++i) {
      const CtrlHandle c = ControlAt(ctx, ctrls, i);
      // The bit number is the socket, not the place in the list: a sensor in socket 3 sets 0x08.
      // Masking with 31 keeps the shift within the 32-bit word.
      if (c && View(ctx).GetCheck(c)) bits |= 1u << (d->Sensors[i].Socket() & 31);
    }
    Store(ctx, d, Narrow, bits & 0xFF);
    return 1;
  }
  std::optional<bool> group;
  for (size_t i = 0; i < n; ++i) {
    const StruSensor& s = d->Sensors[i];
    const bool grouped = IsGroupedSensor(ctx, s);
    bool on = false;
    // Later members take over the group's answer but still set the bit of their own socket.
    if (grouped && group) {
      on = *group;
    } else {
      const CtrlHandle c = ControlAt(ctx, ctrls, i);
      if (!c) continue;
      on = View(ctx).GetCheck(c) != 0;
      if (grouped) group = on;
    }
    if (on) bits |= 1u << (s.Socket() & 31);
  }
  Store(ctx, d, Wide, bits & 0xFFFF);
  return 1;
}

int V405D(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int) {
  if (Count(ctrls) < 1) return 0;
  StruSensor* s = SensorAt(d, index);
  if (!s) return 1;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  const std::string text = ReadText(ctx, c);
  if (!ValidateSpinText(ctx, c, text, nullptr)) return 0;
  StoreSensor(ctx, *s, sensor::BumpTolerance, static_cast<uint8_t>(ParseLeadingInt(text)));
  return 1;
}

// The box owns bit 0x08 and the other bits pass through: a stored 0x05 becomes 0x0D when checked,
// and 0x05 again when cleared.
int V4254(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int) {
  if (Count(ctrls) < 1) return 0;
  StruSensor* s = SensorAt(d, index);
  if (!s) return 1;
  if (const CtrlHandle c = ControlAt(ctx, ctrls, 0)) {
    const uint32_t v = s->Get(sensor::UserCalType);
    StoreSensor(ctx, *s, sensor::UserCalType, View(ctx).GetCheck(c) ? v | 0x08 : v & ~0x08u);
  }
  return 1;
}

// Reads the auto-range threshold of one sensor. The number must first scale with the sensor's own
// df and dp values; then, if a rule names a limit control, it may also be bounded by that
// control's text. Sensors past kSensorExtraCount have no block to write to and are passed over.
int V425B(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int) {
  if (Count(ctrls) < 1) return 0;
  StruSensor* s = SensorAt(d, index);
  if (!s || index >= static_cast<int>(area::kSensorExtraCount)) return 1;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  const uint32_t k = static_cast<uint32_t>(index);
  const uint8_t df = static_cast<uint8_t>(d->Get(SensorExtraField(k, sensor_extra::AutoRangeDf)));
  const uint8_t dp = static_cast<uint8_t>(d->Get(SensorExtraField(k, sensor_extra::AutoRangeDp)));
  const uint32_t extraUnit = d->Get(SensorExtraField(k, sensor_extra::AutoRangeUnitId));
  const int id = (*ctrls)[0];
  const std::string text = ReadText(ctx, c);
  const double v = ParseLeadingDouble(text);
  std::optional<uint32_t> raw = ScaleByDigits(df, dp, v);
  bool ok = raw.has_value();
  if (const RangeDef* old = ctx.pages.controls.GetRange(id); ok && old) {
    // The rule is edited as a copy and put back with SetRange, so later users of this control see
    // the new formats and, where the bound was checked, the new maximum.
    RangeDef rule = *old;
    rule.minFormat = rule.maxFormat = "%g";
    const CtrlHandle limit = (rule.flags & range::kId4Max) ? ctx.pages.controls.GetControl(rule.id4max) : 0;
    if (limit) {
      double upper = ParseLeadingDouble(View(ctx).GetText(limit));
      const uint32_t unit = s->Get(sensor::UnitId);
      // The bound is enforced only when the extra unit is 0 and the sensor unit is 40 or 0. In
      // other combinations the threshold just has to scale.
      const bool checked = extraUnit == 0 && (unit == 40 || unit == 0);
      // A sensor in unit 40 shows its limit in steps of 10000 of the threshold's unit, so a limit
      // text of "5" allows up to 50000.
      if (unit == 40) upper *= 10000;
      if (checked) {
        rule.max = upper;
        // Both ends are allowed: a threshold equal to the upper or lower bound passes.
        ok = !(v > upper) && !(v < rule.min);
      }
    }
    ctx.pages.controls.SetRange(id, rule);
  }
  if (!ok) {
    View(ctx).SetTextColor(c, kRefusedTextColor);
    ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, id, 0);
    return 0;
  }
  View(ctx).SetTextColor(c, kDefaultTextColor);
  Store(ctx, d, SensorExtraField(k, sensor_extra::AutoRangeThreshold), *raw);
  return 1;
}

// Edits a copy of the message from the check box and the grid, then stores it if it differs. A
// refused factor drops all grid edits, but the check box is kept, so the item can return 0 and
// still have changed the record.
int V2646(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int) {
  if (Count(ctrls) < 2) return 0;
  StruSensor* s = SensorAt(d, index);
  // A sensor the instrument reported no cross-calibration for has nothing
  // to write: its page shows no gases, and an unchecked box must not make
  // up a block the instrument never had.
  if (!s || !s->CrossCal) return 1;
  IControlView& view = View(ctx);
  // The message is shared by record copies: edits go into a copy of it.
  CrossCalMessage next = s && s->CrossCal ? *s->CrossCal : CrossCalMessage{};
  if (const CtrlHandle box = ControlAt(ctx, ctrls, 0); box && s) next.set_enable_crosscal(view.GetCheck(box) != 0);
  const CtrlHandle grid = ControlAt(ctx, ctrls, 1);
  int result = 1;
  if (grid && s) {
    const int rows = view.GridRowCount(grid);
    // Rows beyond the gases in the message are ignored, so the grid can change entries but not add
    // any.
    for (int i = 0; i < rows && i < next.gas_crosscal_size(); ++i) {
      auto* gas = next.mutable_gas_crosscal(i);
      const std::string factor = view.GridGetCell(grid, i, 1);
      // Factors are kept in hundredths: "1.25" gives 125. The step through float matters because
      // the later conversion truncates: 0.29 * 100 is slightly below 29 as a double, becomes 29 as
      // a float, and would otherwise be stored as 28.
      const double scaled = static_cast<float>(ParseLeadingDouble(factor) * 100);
      // A factor the field cannot hold is refused, not wrapped.
      if (!(scaled >= 0 && scaled < 4294967296.0)) {
        view.GridSetCellTextColor(grid, i, 1, kRefusedTextColor);
        view.GridMarkCell(grid, i, 1);
        ReportRefusal(ctx, MSG_ITEM_CELL_RANGE_ERROR, (*ctrls)[1], 0);
        result = 0;
        break;
      }
      gas->set_cfvalue(static_cast<uint32_t>(scaled));
      gas->set_crosscal_time(static_cast<uint8_t>(ParseLeadingInt(view.GridGetCell(grid, i, 2))));
    }
    if (!result) {
      // Nothing of the grid is kept; the check box is.
      CrossCalMessage kept = s->CrossCal ? *s->CrossCal : CrossCalMessage{};
      kept.set_enable_crosscal(next.enable_crosscal());
      next = kept;
    }
  }
  if (!s) return 1;
  // Comparing the serialized bytes covers all fields at once. On a difference the pointer is
  // replaced, so other record copies go on holding the old message.
  const CrossCalMessage before = s->CrossCal ? *s->CrossCal : CrossCalMessage{};
  if (before.SerializePartialAsString() != next.SerializePartialAsString()) {
    ctx.configChanged = true;
    s->CrossCal = std::make_shared<const CrossCalMessage>(std::move(next));
  }
  return result;
}

}  // namespace

// SensorMask takes the 8-bit field first and the 16-bit field second; swapping them would write
// the wrong one for each sub value. The two EnableMarks forms differ in grouping and in the
// control count they accept.
void AddSensorMoreReads(ItemTable<ValidateItemHandler>& t) {
  t.Add(0x2221, TypedLimit<0>);
  t.Add(0x222B, TypedLimit<3>);
  t.Add(0x222A, EnableMarks<false>);
  t.Add(0x424A, EnableMarks<true>);
  t.Add(0x223C, SensorMask<area::SenLogMap, area::SenLogMapWord>);
  t.Add(0x2268, SensorMask<area::SenMultiCal, area::SenMultiCalWord>);
  t.Add(0x405D, V405D);
  t.Add(0x4254, V4254);
  t.Add(0x425B, V425B);
  t.Add(0x2646, V2646);
}

}  // namespace cfgpro
