// Radiation settings: per-sensor low, high and dose limits with their own
// unit codes, the gamma and neutron alarm coefficients and the alarm
// signals that are switched off.
#include <array>

#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

// The position in the list is the combo index, so the order must match the entries of the combo on
// the page. Index 4 stands for code 0x15 here; moving an entry would change the code written for
// the same selection.
constexpr std::array<uint8_t, 9> kRateUnits{0x0A, 0x16, 0x19, 0x09, 0x15, 0x18, 0x0B, 0x17, 0x1A};
// Dose limits have their own list, and the same index usually means a different code: 0 is 0x1C
// here but 0x0A for rates.
constexpr std::array<uint8_t, 6> kDoseUnits{0x1C, 0x1E, 0x20, 0x09, 0x1D, 0x1F};

// The handlers capture this struct by value, but units and name only refer to their data. Both
// must outlive the item tables, as the constant arrays and string literals passed below do.
struct RadLimit {
  uint16_t reply;
  uint16_t write;
  Field value;
  Field unit;
  std::span<const uint8_t> units;
  const char* name;
  bool beepModeAccepts;  // the low limit's page is applied even when a text was refused
};

// With useSvUnit set, the raw value is converted for its unit and shown with two decimals;
// otherwise the stored integer is shown as it is. RadiationValueFromText is the way back when the
// page is read.
std::string FormatRadiationValue(const CfgbasicContext& ctx, uint32_t raw, uint8_t unit) {
  if (ctx.record.useSvUnit) return Format("%.2f", InputModuleData_GetGammaShowValue(&ctx.record, double(raw), unit));
  return Format("%u", raw);
}

int UnitIndex(std::span<const uint8_t> units, uint8_t code) {
  for (size_t k = 0; k < units.size(); ++k)
    if (units[k] == code) return int(k);
  // A code the list does not hold selects nothing rather than a wrong unit.
  return -1;
}

// Handles one kind of limit for all sensors in a single message, three bytes per sensor: the unit
// code, then the value in big-endian order. The page shown has three controls per sensor (value,
// unit, label), while the list read back has only two, so the two index steps differ on purpose.
void AddRadLimit(ItemTables& t, const RadLimit& l) {
  ItemHandlers h;
  h.parse = [l](CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
    const size_t n = d.sensors.size();
    // The sensor list must be filled before this reply arrives, because it decides the expected
    // length: two sensors need exactly 6 bytes.
    if (r.size() != 3 * n) return false;
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
      // The bytes 0x09 0x01 0xF4 give unit 0x09 and value 500. Both stores use |= so that neither
      // is skipped.
      changed |= Store(d.sensors[i].rec, l.value, GetBig(r, 3 * i + 1, 2));
      changed |= Store(d.sensors[i].rec, l.unit, r[3 * i]);
    }
    ReplyChanged(ctx, changed);
    return true;
  };
  h.show = [l](CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
    const size_t n = d.sensors.size();
    if (!Size(c, 3 * n)) return false;
    for (size_t i = 0; i < n; ++i) {
      const StruSensor& s = d.sensors[i];
      const uint32_t raw = s.rec.Get(l.value);
      const uint8_t unit = uint8_t(s.rec.Get(l.unit));
      ShowText(ctx, c[3 * i], FormatRadiationValue(ctx, raw, unit));
      ShowCombo(ctx, c[3 * i + 1], UnitIndex(l.units, unit));
      ShowText(ctx, c[3 * i + 2], SensorLabel(ctx, s, unit));
      // The page is filled even when there is no fleet configuration for the sensor; only the
      // fleet part is left out.
      if (auto* cfg = ctx.GetSensorConfig(i)) {
        auto* limit = ctx.GetSensorLimit(*cfg, l.name);
        limit->set_limit_value(float(s.ToDisplayValue(raw)));
        limit->set_unit_id(unit);
      }
    }
    return true;
  };
  h.summary = [l](CfgbasicContext& ctx, const CModuleData& d, const ControlList&, std::string& out) {
    for (const StruSensor& s : d.sensors) {
      const uint8_t unit = uint8_t(s.rec.Get(l.unit));
      out += "\t" + SensorLabel(ctx, s, unit) + ": " + FormatRadiationValue(ctx, s.rec.Get(l.value), unit) + "\n";
    }
    return true;
  };
  t.AddReply(l.reply, std::move(h));

  WriteHandlers w;
  w.read = [l](CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
    const size_t n = d.sensors.size();
    if (!Size(c, 2 * n)) return false;
    bool allOk = true;
    for (size_t i = 0; i < n; ++i) {
      StruSensor& s = d.sensors[i];
      // The unit held before this pass is used to check and convert the text. The combo is read
      // further down, so a newly chosen unit does not affect how this text is understood.
      const uint8_t unit = uint8_t(s.rec.Get(l.unit));
      std::string text;
      switch (ReadCheckedText(ctx, c[2 * i], text, &s, unit)) {
        case Typed::Missing: break;
        case Typed::Ok: {
          const int v = RadiationValueFromText(ctx, text, unit);
          // The value is checked while still signed, since a negative number cast to uint32_t
          // would become a huge one. The upper bound is what two payload bytes can hold.
          if (v >= 0 && v <= 0xFFFF) {
            ControlsChanged(ctx, Store(s.rec, l.value, uint32_t(v)));
            break;
          }
          ReportOutOfField(ctx, c[2 * i], 0, 0xFFFF);
          [[fallthrough]];
        }
        case Typed::Rejected:
          // In Message mode the first refused text ends the method, and sensors already handled
          // keep their new values. In other modes the loop goes on, so the unit of the refused
          // sensor and all later sensors are still read.
          if (ctx.rangeReport == RangeReport::Message) return false;
          allOk = false;
          break;
      }
      // No selection, or one past the list, keeps the unit code held.
      if (auto sel = ReadCombo(ctx, c[2 * i + 1]); sel && size_t(*sel) < l.units.size())
        ControlsChanged(ctx, Store(s.rec, l.unit, l.units[size_t(*sel)]));
    }
    // For a limit with beepModeAccepts, a refused text still counts as success here; that sensor's
    // old value stays and is built into the payload.
    return allOk || l.beepModeAccepts;
  };
  w.build = [l](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
    for (size_t i = 0; i < d.sensors.size(); ++i) {
      const StruSensor& s = d.sensors[i];
      // The unit is at offset 3 * i and the value right behind it, mirroring the parser: the
      // second sensor occupies bytes 3 to 5.
      if (!buf.PutByte(3 * i, uint8_t(s.rec.Get(l.unit))) || !buf.PutBig(3 * i + 1, s.rec.Get(l.value) & 0xFFFF, 2))
        return false;
    }
    buf.SetLength(3 * d.sensors.size());
    return true;
  };
  t.AddWrite(l.write, std::move(w));
}

// Alarm coefficients in tenths.
void AddCoefficient(ItemTables& t, uint16_t reply, uint16_t write, Field f,
                    void (qi::InstrumentConfigInfo::*set)(uint32_t)) {
  const Slot s{f};
  ItemHandlers h;
  h.parse = ParseBig(s, 2);
  h.show = [s, set](CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    const uint32_t v = Get(d, s);
    // A stored 25 is shown as 2.5, while the fleet record receives the undivided 25.
    ShowText(ctx, c[0], Format("%.1f", v / 10.0));
    (ctx.fleetInfo.*set)(v);
    return true;
  };
  h.summary = [s](CfgbasicContext&, const CModuleData& d, const ControlList&, std::string& out) {
    out += Format("\t%.1f\n", Get(d, s) / 10.0);
    return true;
  };
  t.AddReply(reply, std::move(h));
  WriteHandlers w;
  w.read = [s](CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    uint32_t v = 0;
    switch (ReadScaled(ctx, c[0], nullptr, 10, 10, false, 0xFFFF, v)) {
      case Typed::Missing: return true;
      // A refused entry fails the page only in Message mode. Otherwise the method reports success
      // and the coefficient held before is kept.
      case Typed::Rejected: return ctx.rangeReport != RangeReport::Message;
      case Typed::Ok: ControlsChanged(ctx, Store(d, s, v)); return true;
    }
    return true;
  };
  w.build = BuildBig(s, 2);
  t.AddWrite(write, std::move(w));
}

// Three signals; a set bit switches one off, so a box shows a clear bit.
bool SignalsShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 3)) return false;
  const uint32_t v = d.items.Get(item::kAlarmSettingRadiation);
  // A value of 5 has bits 0 and 2 set, so only the middle box is checked. Values above 7 leave all
  // three boxes unchecked.
  for (int k = 0; k < 3; ++k) ShowCheck(ctx, c[k], v <= 7 && !(v & (1u << k)));
  ctx.fleetInfo.set_alarm_setting_radiation(int32_t(v));
  return true;
}

bool SignalsRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 3)) return false;
  const uint32_t held = d.items.Get(item::kAlarmSettingRadiation);
  // The value is built from zero, so bits above the third that were held before are dropped once
  // the page is read.
  uint32_t v = 0;
  for (int k = 0; k < 3; ++k) {
    const auto on = ReadCheck(ctx, c[k]);
    // A box the page lacks keeps its signal as it is.
    const bool off = on ? !*on : (held & (1u << k)) != 0;
    if (off) v |= 1u << k;
  }
  // Seven means all three signals are off, which is refused. The test comes before the store, so
  // the held value survives; with only the first box checked the result is 6 and passes.
  if (v == 7) {
    ReportSelectOne(ctx, c[0]);
    return false;
  }
  ControlsChanged(ctx, Store(d.items, item::kAlarmSettingRadiation, v));
  return true;
}

bool SignalsSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  auto labels = PrintLabels(ctx, print, 3, print.size() == 3);
  const uint32_t v = d.items.Get(item::kAlarmSettingRadiation);
  ListText list;
  // The limit of 7 matches SignalsShow: a larger value lists no signal, just as it checks no box.
  if (v <= 7)
    for (int k = 0; k < 3; ++k)
      if (!(v & (1u << k))) list.Add(labels[k]);
  out += "\t" + list.Text() + "\n";
  return true;
}

}  // namespace

void RegisterRadiationItems(ItemTables& t) {
  // Low and high limits choose from the rate units and dose from its own list. Only the low limit
  // sets the last flag, so a refused text in a high or dose limit fails the page in every mode.
  AddRadLimit(t, {0x6160, 0x6061, sensor::kLow, sensor::kLowUnit, kRateUnits, "low", true});
  AddRadLimit(t, {0x6162, 0x6063, sensor::kHigh, sensor::kHighUnit, kRateUnits, "high", false});
  AddRadLimit(t, {0x6164, 0x6065, sensor::kDose, sensor::kDoseUnit, kDoseUnits, "dose", false});
  AddCoefficient(t, 0x613C, 0x603D, item::kGammaAlarmCoefficient,
                 &qi::InstrumentConfigInfo::set_gamma_alarm_coefficient);
  AddCoefficient(t, 0x6145, 0x6046, item::kNeutronAlarmCoefficient,
                 &qi::InstrumentConfigInfo::set_neutron_alarm_coefficient);
  t.AddReply(0x615A, {ParseBig(Slot{item::kAlarmSettingRadiation}, 1), SignalsShow, SignalsSummary});
  t.AddWrite(0x605B, {SignalsRead, BuildBig(Slot{item::kAlarmSettingRadiation}, 1)});
}

}  // namespace cfgbasic::items
