// Table 3 rows of the per-sensor values.
#include "cfgpro/record_time.h"
#include "cfgpro/summary_table.h"
#include "controls_support.h"
#include "platform/text.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

bool IsGamma(const CfgproContext& ctx, const StruSensor& s) {
  return ctx.sensors.IsGammaSensor(s.IdHigh(), s.IdLow());
}

// Control i belongs to sensor i, so the counts must match. With no sensors there is nothing to
// show and the row succeeds whatever controls it was given.
int Row2133(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const int count = static_cast<int>(d->Sensors.size());
  if (count == 0) return 1;
  if (c.count() != count) return 0;
  for (int i = 0; i < count; ++i) {
    const SystemTime t = d->Sensors[i].head.GetTime(sensor::LastCalDate.offset);
    std::string text = "N/A";
    // A month or day of zero is not a calendar date, so the text stays "N/A" and the formatter is
    // not called.
    if (t.wMonth && t.wDay) {
      char16_t buf[30] = {};
      InputModuleData_FormatDateTime(&ctx.record, t, buf, 30);
      text = velmora::utf16ToUtf8(buf);
    }
    c.Text(i, text);
    if (SensorConfigInfo* m = d->GetSensorConfig(i))
      m->mutable_basic_info()->mutable_care_info()->set_gmt_last_calibration_date(SystemTimeToSeconds(t));
  }
  return 1;
}

// One control per sensor, each showing one limit slot.
template <uint32_t Slot>
int RowLimit(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  // Unlike Row2133, a record without sensors succeeds here only if there are no controls either.
  Controls c(ctx, ids);
  const int count = static_cast<int>(d->Sensors.size());
  if (c.count() != count) return 0;
  for (int i = 0; i < count; ++i) {
    const StruSensor& s = d->Sensors[i];
    const uint32_t raw = s.Get(sensor::Limit(Slot));
    // Only slot 4 of a gamma sensor, with the record's Sv unit option on, is converted first and
    // shown with two decimals. Other limits use the sensor's own value format.
    if (Slot == 4 && IsGamma(ctx, s) && ctx.record.useSvUnit)
      c.Text(i, FormatFixed(InputModuleData_GetGammaShowValue(&ctx.record, raw, static_cast<uint8_t>(s.UnitId())), 2));
    else
      c.Text(i, FormatSensorValue(ctx, s, raw, 100));
    d->GetSensorConfig(i);
  }
  return 1;
}

// One body serves both intervals, with `Bump` choosing the field read and the message field set.
// `index` is the sensor's position, and one outside the list returns 0.
template <bool Bump>
int RowInterval(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  if (index < 0 || static_cast<size_t>(index) >= d->Sensors.size() || c.count() < 1) return 0;
  const StruSensor& s = d->Sensors[static_cast<size_t>(index)];
  const uint32_t v = s.Get(Bump ? sensor::BumpInterval : sensor::CalInterval);
  // The message is set before the control is looked up, so it holds the value even when the row
  // then returns 0.
  if (SensorConfigInfo* m = d->GetSensorConfig(index)) {
    if (Bump)
      m->set_bump_interval(v);
    else
      m->set_cal_interval(v);
  }
  const auto h = c.Get(0);
  if (!h) return 0;
  // Gamma sensors show their interval, but the box is disabled.
  if (IsGamma(ctx, s)) c.view().Enable(h, false);
  c.view().SetText(h, Dec(v));
  return 1;
}

int Row4178(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  if (index < 0 || static_cast<size_t>(index) >= d->Sensors.size() || c.count() < 1) return 0;
  const uint8_t socket = d->Sensors[static_cast<size_t>(index)].Socket();
  const int k = d->Gas.FindCalRefIndex(socket);
  // A sensor without a calibration reference is a normal case, so the row reports success and
  // sends nothing.
  if (k < 0) return 1;
  auto* refs = d->info.mutable_gas_info()->mutable_sensor_cal_ref_info();
  // Grown to reach entry k whatever it held before, so the write below
  // never lands past the list.
  if (refs->empty())
    for (size_t i = 0; i < d->Gas.calRefs.size(); ++i) refs->Add();
  while (refs->size() <= k) refs->Add();
  const uint32_t selected = d->Gas.calRefs[static_cast<size_t>(k)].Get(calref::CalRefIndex);
  // Position k is the same in the record's list and in the message's list, while the socket is
  // stored inside the entry.
  auto* entry = refs->Mutable(k);
  entry->set_index(socket);
  entry->set_cal_ref_index(selected);
  const auto h = c.Get(0);
  if (!h) return 0;
  c.view().SetText(h, Dec(selected));
  return 1;
}

}  // namespace

void AddSensorRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x2133, Row2133);
  // The slots do not follow the item numbers: 0x2137 to 0x2139 show slots 5, 6 and 4, so only
  // 0x2139 can reach the gamma conversion.
  t.Add(0x2135, RowLimit<1>);
  t.Add(0x2136, RowLimit<2>);
  t.Add(0x2137, RowLimit<5>);
  t.Add(0x2138, RowLimit<6>);
  t.Add(0x2139, RowLimit<4>);
  t.Add(0x2723, RowInterval<true>);
  t.Add(0x2724, RowInterval<false>);
  t.Add(0x4178, Row4178);
}

}  // namespace cfgpro::show
