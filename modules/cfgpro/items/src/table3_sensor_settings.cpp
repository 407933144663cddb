// Table 3 rows of the per-sensor settings: limits, dates, serials, flags
// and the per-sensor check rows.
#include <algorithm>
#include <cstring>

#include "cfgpro/conversion.h"
#include "cfgpro/record_time.h"
#include "cfgpro/sensor_tree.h"
#include "cfgpro/summary_table.h"
#include "cfgpro/value_conversions.h"
#include "controls_support.h"
#include "platform/text.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

// Shows the stored settings of the sensors on their page controls, and in several handlers also
// writes the value into the sensor's config message so that both hold the same data. Controls are
// known by their place in the id list, so the order on the page carries the meaning, and a handler
// returns 0 when the count does not suit it. Handlers for one sensor find it through SensorAt,
// while the check-row handlers walk the whole list and pair box i with sensor i. The item numbers
// are tied to the handlers at the end, where templates serve two items each.
bool IsGammaSensor(const CfgproContext& ctx, const StruSensor& s) {
  return ctx.sensors.IsGammaSensor(s.IdHigh(), s.IdLow());
}
// Category 10 counts as weather only on a Dunmere2 instrument; on others such a sensor is treated
// like the rest.
bool IsWeather(const CfgproContext& ctx, const StruSensor& s) {
  return InputModuleData_IsDunmere2(&ctx.record) && s.Category(ctx.sensors) == modkit::kSensorCategory10;
}
// Gives null for a negative index or one past the end, so callers test the pointer instead of the
// index. It points into the sensor list and holds only while that list is not resized.
const StruSensor* SensorAt(const CModuleData* d, int index) {
  return index >= 0 && static_cast<size_t>(index) < d->Sensors.size() ? &d->Sensors[static_cast<size_t>(index)]
                                                                       : nullptr;
}
// The callback, when set, decides how a serial looks; without it the stored serial is converted as
// it stands, with no prefix.
std::string SerialText(const CfgproContext& ctx, const StruSensor& s) {
  return ctx.sensorSerialText ? ctx.sensorSerialText(s) : velmora::fromAnsi(s.SerialA);
}
std::string DateText(const CfgproContext& ctx, const SystemTime& t) {
  char16_t buf[64] = {};
  InputModuleData_FormatDateTime(&ctx.record, t, buf, 64);
  return velmora::utf16ToUtf8(buf);
}

// Expects exactly two boxes per sensor, the installed ones first and then the enabled ones: with
// three sensors, boxes 1 and 4 belong to the second sensor.
int Row2130(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const int count = static_cast<int>(d->Sensors.size());
  if (c.count() != 2 * count) return 0;
  for (int i = 0; i < count; ++i) {
    c.Check(i, d->Sensors[i].Get(sensor::Installed) != 0);
    c.Check(count + i, d->Sensors[i].Get(sensor::Enabled) != 0);
  }
  return 1;
}

// Slot chooses the limit at compile time, so items 0x2134 and 0x213E share this code for limits 0
// and 3. There must be exactly one control per sensor.
template <uint32_t Slot>
int RowValues(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const int count = static_cast<int>(d->Sensors.size());
  if (c.count() != count) return 0;
  for (int i = 0; i < count; ++i) {
    c.Text(i, FormatSensorValue(ctx, d->Sensors[i], d->Sensors[i].Get(sensor::Limit(Slot)), 100));
    d->GetSensorConfig(i);
  }
  return 1;
}

// One check box per sensor showing its socket's bit of a mask.
template <bool MultiCal>
int RowCheckRows(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int sub) {
  Controls c(ctx, ids);
  const int count = static_cast<int>(d->Sensors.size());
  if (c.count() < count) return 0;
  // Sub 2 reads the wider mask fields, with 16 sockets instead of 8. Only then are weather sensors
  // merged into one box.
  const bool wide = sub == 2;
  const Field field = MultiCal ? (wide ? area::SenMultiCalWord : area::SenMultiCal)
                               : (wide ? area::SenLogMapWord : area::SenLogMap);
  const uint32_t mask = d->Get(field);
  const uint32_t width = wide ? 16 : 8;
  auto& controls = ctx.pages.controls;
  bool weatherSeen = false;
  for (int i = 0; i < c.count(); ++i) {
    const auto h = c.Get(i);
    if (!h) continue;
    bool shown = i < count;
    if (shown && wide && IsWeather(ctx, d->Sensors[i])) {
      // The first weather sensor's box stands for all of them, and the boxes of later ones are
      // hidden.
      if (weatherSeen)
        shown = false;
      else
        c.view().SetText(h, "Weather Sensor");
      weatherSeen = true;
    }
    controls.SetShowValue(h, shown ? config_controls::kSwShow : config_controls::kSwHide);
    // Boxes beyond the sensor list have been hidden by now and have no sensor to read.
    if (i >= count) continue;
    const StruSensor& s = d->Sensors[i];
    const uint32_t bit = s.Socket();
    // The width test comes first, so a socket past the mask is unticked and never used as a shift
    // count. A mask of 0x05 ticks sockets 0 and 2.
    c.view().SetCheck(h, bit < width && ((mask >> bit) & 1));
    bool enabled = s.Get(sensor::Enabled) != 0;
    // Gamma and merged weather sensors cannot be picked for multi-calibration even while enabled,
    // but their tick still shows the stored bit.
    if (MultiCal && (IsGammaSensor(ctx, s) || (wide && IsWeather(ctx, s)))) enabled = false;
    c.view().Enable(h, enabled);
  }
  // The message gets the whole mask as stored, including bits of sockets that have no box.
  Path(MultiCal ? "sen_multi_cal" : "sen_log_map").SetInt(d->info, mask);
  return 1;
}

int Row213D(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  auto raw = d->area.Raw(area::Item213D);
  char16_t buf[64] = {};
  InputModuleData_FormatDateTimeBin(&ctx.record, buf, 64, raw.data(), 3);
  c.Text(0, velmora::utf16ToUtf8(buf));
  // The area keeps three date bytes but the conversion takes six, so the zeros make it the start
  // of that day. The date is not per sensor, and only sensor 0's message receives it.
  const uint8_t six[6] = {raw[0], raw[1], raw[2], 0, 0, 0};
  if (SensorConfigInfo* m = d->GetSensorConfig(0))
    m->mutable_basic_info()->mutable_care_info()->set_gmt_calibration_overdue_date(BinTimeToSeconds(six));
  return 1;
}

int Row216A(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  const StruSensor* s = SensorAt(d, index);
  if (c.count() != 1 || d->Sensors.empty() || !s) return 0;
  const std::string serial = SerialText(ctx, *s);
  c.Text(0, serial);
  // The serial is the shown sensor's own: another sensor's entry keeps its.
  if (SensorConfigInfo* m = d->GetSensorConfig(index)) m->mutable_basic_info()->set_sensor_sn(serial);
  return 1;
}

// Shows the same text as Row216A but leaves the config message alone.
int Row4146(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  const StruSensor* s = SensorAt(d, index);
  if (c.count() != 1 || !s) return 0;
  c.Text(0, SerialText(ctx, *s));
  return 1;
}

int Row4154(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  const StruSensor* s = SensorAt(d, index);
  if (c.count() != 1 || !s) return 0;
  const uint32_t type = s->Get(sensor::UserCalType);
  // The box shows bit 3 only, while the message takes the whole value: 0x0A ticks it, 0x12 does
  // not.
  c.Check(0, (type >> 3) & 1);
  if (SensorConfigInfo* m = d->GetSensorConfig(index)) m->set_user_cal_type(type);
  return 1;
}

// A valid date survives the trip to calendar seconds and back unchanged.
bool IsValidDate(const SystemTime& t) {
  // The month range must be checked here, before it is used as an index into the day table below.
  if (t.wYear < 1900 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wHour > 23 || t.wMinute > 59 ||
      t.wSecond > 59)
    return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gives 2000 as a leap year and 1900 as a common one. The table allows 29 days in February, so
  // the last test turns that day down in common years.
  const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  return t.wDay <= kDays[t.wMonth - 1] && !(t.wMonth == 2 && t.wDay == 29 && !leap);
}

// Bump selects both the stored date to read and the message field to fill. The message is written
// before the control is looked up, so it has the date even when the control is missing and the
// result is 0.
template <bool Bump>
int RowCareDate(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  const StruSensor* s = SensorAt(d, index);
  if (c.count() < 1 || !s) return 0;
  const SystemTime t = s->head.GetTime(Bump ? sensor::LastBumpDate.offset : sensor::LastCalDate.offset);
  if (SensorConfigInfo* m = d->GetSensorConfig(index)) {
    auto* care = m->mutable_basic_info()->mutable_care_info();
    if (Bump)
      care->set_gmt_last_bumptest_date(SystemTimeToSeconds(t));
    else
      care->set_gmt_last_calibration_date(SystemTimeToSeconds(t));
  }
  const auto h = c.Get(0);
  if (!h) return 0;
  // Only the bump date falls back to N/A; a calibration date is formatted whatever it holds.
  c.view().SetText(h, Bump && !IsValidDate(t) ? std::string("N/A") : DateText(ctx, t));
  return 1;
}

int Row415C(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  const StruSensor* s = SensorAt(d, index);
  if (c.count() != 1 || !s) return 0;
  const uint32_t tolerance = s->Get(sensor::BumpTolerance);
  c.Text(0, Dec(tolerance));
  if (SensorConfigInfo* m = d->GetSensorConfig(index)) m->set_bump_tolerance(tolerance);
  return 1;
}

// In single precision, as the instrument tools compute limit values.
float RawToDisplayF(const StruSensor& s, uint32_t raw) {
  // A zero divisor or a scale that is not positive counts as one, which avoids dividing by zero.
  const float df = s.Df() ? static_cast<float>(s.Df()) : 1.0f;
  const float scale = s.Scale() > 0 ? s.Scale() : 1.0f;
  // Adding a half before the fraction is dropped rounds to the nearest count: raw 1234 with
  // divisor 10 gives 123.9, then 123, and with scale 10 the result is 12.3.
  const double q = static_cast<double>(static_cast<float>(raw) / df) + 0.5;
  return static_cast<float>(SaturateToU32(q)) / scale;
}

// Walks a table of limits, filling each control and collecting the same limits in a local message
// that replaces the sensor's old one at the end. An uninstalled sensor returns 0 before anything
// changes.
int Row4143(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int sub) {
  Controls c(ctx, ids);
  const StruSensor* s = SensorAt(d, index);
  if (c.count() < 9 || !s || !s->Get(sensor::Installed)) return 0;
  // In these layouts limit 7 holds a float instead of tenths, and controls past the tenth have
  // added meanings.
  const bool extended = sub == 3 || sub == 4;
  const uint32_t mask = s->Get(sensor::LimitMask);
  message::qelinstrument::SensorLimitInfo info;
  info.set_limit_mask(static_cast<int32_t>(mask));
  const auto& names = LimitNames();
  const std::string unit = FormatUnitName(*s, static_cast<int>(s->UnitId()), ctx.record, ctx.sensors, ctx.units);
  struct Slot {
    int control;
    uint32_t bit;
    int limit;  // slot of Limits; -1 the low-low limit
  };
  // The low-low limit's place: control 12 of the extended layout; on a
  // page whose tenth control is an edit rather than the cf mark's box, that
  // edit, which the page's read takes as the low-low limit. Left unfilled,
  // it would keep whatever it showed and the read would take that (or
  // ignore what was typed) behind the mask's back.
  const bool lowLowAtNine = c.count() > 9 && (c.Get(9, CtrlKind::Edit) || c.Get(9, CtrlKind::SpinEdit));
  const int lowLow = extended && c.count() > 12 ? 12 : lowLowAtNine ? 9 : -1;
  // Control, mask bit and limit slot do not run in step: control 1 is bit 0x8 and limit 3. The row
  // order also sets the order of the limits in the message.
  const Slot slots[] = {{0, 0x1, 0},       {1, 0x8, 3},  {2, 0x2, 1},  {lowLow, 0x100, -1},
                        {3, 0x4, 2},       {4, 0x10, 4}, {5, 0x20, 5}, {6, 0x40, 6},
                        {7, 0x80, 7},      {8, 0x800, 8}};
  for (const Slot& slot : slots) {
    if (slot.control < 0 || slot.control >= c.count()) continue;
    const auto h = c.Get(slot.control);
    if (!h) continue;
    // Limit 0x80 is not scaled to the sensor's unit, so its label gets no unit here.
    if (extended && slot.bit != 0x80) {
      const RangeDef* rule = ctx.pages.controls.GetRange(c.id(slot.control));
      config_controls::ShowUnitInLabel(c.view(), h, rule && (rule->flags & range::kCloneId), unit);
    }
    // A limit the mask leaves out is greyed and skipped, so the message lists only limits in use.
    if (!(mask & slot.bit)) {
      c.view().SetText(h, "N/A");
      c.view().Enable(h, false);
      continue;
    }
    // The low-low limit is a member of its own, outside the numbered limits, hence the -1.
    const uint32_t raw = slot.limit < 0 ? s->LowLowLimit : s->Get(sensor::Limit(static_cast<uint32_t>(slot.limit)));
    std::string text;
    float value;
    std::string name = names.count(slot.bit) ? names.at(slot.bit) : std::string();
    if (slot.bit == 0x80 && extended) {
      auto b = s->head.Raw(sensor::Limit(7));
      // The float is stored high byte first: 41 20 00 00 becomes 0x41200000, shown as 10.00.
      // Copying the bits keeps the float; a cast would convert the integer instead.
      const uint32_t bits = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                            static_cast<uint32_t>(b[2]) << 8 | b[3];
      std::memcpy(&value, &bits, 4);
      text = FormatFixed(value, 2);
      name += "2";
    } else if (slot.bit == 0x80) {
      // Screen and message differ here: raw 105 is shown as 10.5, but the message takes 105.
      value = static_cast<float>(raw);
      text = FormatFixed(static_cast<float>(raw) / 10.0f, 1);
    } else {
      value = RawToDisplayF(*s, raw);
      text = FormatSensorValue(ctx, *s, raw, 100);
    }
    c.view().SetText(h, text);
    c.view().Enable(h, true);
    auto* limit = info.add_limit_value();
    limit->set_name(name);
    limit->set_limit_value(value);
  }
  // Asking for a check box skips this on pages where control 9 is the low-low edit.
  if (c.Get(9, CtrlKind::Check)) c.Check(9, mask & 0x80);
  if (c.count() > 10) c.Check(10, (s->Get(sensor::FactoryCalType) >> 3) & 1);
  if (extended && c.count() > 11)
    c.Check(11, (d->Get(SensorExtraField(static_cast<uint32_t>(index), sensor_extra::AutoRangeStatus)) >> 7) & 1);
  if (extended && c.count() > 13)
    if (const auto h = c.Get(13, CtrlKind::Check))
      c.view().SetCheck(h, ctx.sensors.IsOxygenSensor(s->IdHigh(), s->IdLow()));
  if (SensorConfigInfo* m = d->GetSensorConfig(index)) *m->mutable_basic_info()->mutable_limit_info() = info;
  return 1;
}

int Row415B(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  const StruSensor* s = SensorAt(d, index);
  if (c.count() < 2 || !s) return 0;
  const uint32_t i = static_cast<uint32_t>(index);
  const uint32_t status = d->Get(SensorExtraField(i, sensor_extra::AutoRangeStatus));
  const uint32_t unit = d->Get(SensorExtraField(i, sensor_extra::AutoRangeUnitId));
  const uint32_t df = d->Get(SensorExtraField(i, sensor_extra::AutoRangeDf));
  const uint32_t dp = d->Get(SensorExtraField(i, sensor_extra::AutoRangeDp));
  const uint32_t threshold = d->Get(SensorExtraField(i, sensor_extra::AutoRangeThreshold));
  // The label starts from the page's own text, not from what is on screen, so repeated calls do
  // not pile up units.
  auto it = ctx.pages.controlTexts.find(c.id(0));
  std::string label = it == ctx.pages.controlTexts.end() ? std::string() : it->second;
  const size_t open = label.rfind('(');
  // Cuts from the last bracket only when it is closed: "Range(ppm)" becomes "Range" before the
  // stored unit is put on.
  if (open != std::string::npos && label.find(')', open) != std::string::npos) label.resize(open);
  c.Text(0, label + "(" + ctx.units.GetUnitName(static_cast<uint8_t>(unit)) + ")");
  c.Text(1, FormatThreshold(static_cast<uint8_t>(df), static_cast<uint8_t>(dp), threshold));
  if (SensorConfigInfo* m = d->GetSensorConfig(index)) {
    auto* option = m->mutable_auto_range_option();
    option->set_status(static_cast<int32_t>(status));
    option->set_unit_id(static_cast<int32_t>(unit));
    option->set_df(static_cast<int32_t>(df));
    option->set_dp(static_cast<int32_t>(dp));
    option->set_threshold(static_cast<int32_t>(threshold));
  }
  return 1;
}

constexpr int kApplyUnitButton = 30150;
// These codes are both the choices offered in the combo and the only sensor units that can change
// the display unit.
constexpr uint8_t kReservedUnitCodes[] = {0, 15, 49};

int Row414A(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const int n = c.count();
  const int count = static_cast<int>(d->Sensors.size());
  if (n < 2 * count) return 0;
  int button = -1;
  // The search runs from the end, so the last control with this id wins.
  for (int k = n - 1; k >= 0; --k)
    if (c.id(k) == kApplyUnitButton) {
      button = k;
      break;
    }
  if (button >= 0) {
    const auto h = c.Get(button);
    if (h && c.view().Kind(h) != CtrlKind::Button) return 0;
    if (h) c.view().Enable(h, EditingAllowed(ctx));
  }
  // With the button present, the last three controls are not boxes: 19 controls give two groups of
  // 8. Without it the whole list is split in half.
  const int g = button >= 0 ? (n - 3) / 2 : n / 2;
  auto& controls = ctx.pages.controls;
  for (int group = 0; group < 2; ++group) {
    // Reset for each group, so the installed and the enabled row both keep one weather box.
    bool weatherSeen = false;
    for (int i = 0; i < g; ++i) {
      const auto h = c.Get(group * g + i);
      if (!h) continue;
      bool shown = i < count;
      if (shown && IsWeather(ctx, d->Sensors[i])) {
        if (weatherSeen)
          shown = false;
        else
          c.view().SetText(h, "Weather Sensor");
        weatherSeen = true;
      }
      controls.SetShowValue(h, shown ? config_controls::kSwShow : config_controls::kSwHide);
      if (i < count)
        c.view().SetCheck(h, d->Sensors[i].Get(group == 0 ? sensor::Installed : sensor::Enabled) != 0);
    }
  }
  if (button >= 1)
    if (const auto combo = c.Get(button - 1, CtrlKind::Combo)) {
      IControlView& view = c.view();
      // Filling only an empty combo keeps a second call from adding the units again.
      if (view.GetCount(combo) == 0)
        for (uint8_t code : kReservedUnitCodes) view.AddString(combo, ctx.units.GetUnitName(code));
      // Each sensor with a listed unit overwrites the record's display unit, so the last one
      // counts; if none has one, the earlier value stays.
      for (const StruSensor& s : d->Sensors) {
        const uint8_t unit = static_cast<uint8_t>(s.UnitId());
        if (std::find(std::begin(kReservedUnitCodes), std::end(kReservedUnitCodes), unit) != std::end(kReservedUnitCodes))
          d->SensorDisplayUnit = unit;
      }
      view.SelectString(combo, ctx.units.GetUnitName(d->SensorDisplayUnit));
    }
  return 1;
}

}  // namespace

void AddSensorSettingRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x2130, Row2130);
  t.Add(0x2134, RowValues<0>);
  t.Add(0x213E, RowValues<3>);
  t.Add(0x213C, RowCheckRows<false>);
  t.Add(0x2168, RowCheckRows<true>);
  t.Add(0x213D, Row213D);
  t.Add(0x216A, Row216A);
  t.Add(0x4143, Row4143);
  t.Add(0x4146, Row4146);
  t.Add(0x4154, Row4154);
  t.Add(0x4155, RowCareDate<false>);
  t.Add(0x4157, RowCareDate<true>);
  t.Add(0x415C, Row415C);
  t.Add(0x415B, Row415B);
  t.Add(0x414A, Row414A);
}

}  // namespace cfgpro::show
