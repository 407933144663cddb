// Table 1 rows of the sensors.
#include <cstring>

#include "platform/text.h"
#include "summary_support.h"

namespace cfgpro::summary {
namespace {

using Out = std::string;
using Sensors = std::vector<StruSensor>;

// Both the record test and the sensor category must hold. SocketList relies on this to fold all
// matching sensors into one "Weather Sensor" entry.
bool IsWeather(const CfgproContext& ctx, const StruSensor& s) {
  return InputModuleData_IsDunmere2(&ctx.record) && s.Category(ctx.sensors) == modkit::kSensorCategory10;
}

// S(i): the sensor's name and its unit in brackets.
std::string SensorLabel(const CfgproContext& ctx, const StruSensor& s) {
  uint8_t unit = static_cast<uint8_t>(s.UnitId());
  // The unit is remapped only for gamma sensors while useSvUnit is set. RowLimit<4> tests the same
  // condition before converting its number, so change both together or a value will be printed
  // beside the wrong unit.
  if (ctx.sensors.IsGammaSensor(s.IdHigh(), s.IdLow()) && ctx.record.useSvUnit)
    unit = InputModuleData_GetGammaUnit(&ctx.record, unit);
  return velmora::fromAnsi(s.NameA) + "(" + ctx.units.GetUnitName(unit) + ")";
}

std::string F(const CfgproContext& ctx, const StruSensor& s, uint32_t raw) { return FormatSensorValue(ctx, s, raw, 100); }

// The sensor an index row describes; null past the list or not installed.
const StruSensor* IndexedSensor(const CModuleData* d, int index) {
  // A null module, a negative index, an index past the end and a sensor that is not installed all
  // end as null, which the row handlers turn into a return of 0. The pointer refers into
  // d->Sensors, so it must not be kept after that vector changes.
  if (!d || index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return nullptr;
  const StruSensor& s = d->Sensors[static_cast<size_t>(index)];
  return s.Get(sensor::Installed) ? &s : nullptr;
}

int RowInstalledEnabled(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 2, 2);
  // The first pass prints the installed sensors, the second the enabled ones, each behind its own
  // caption. A line is written even if no sensor qualifies.
  for (int line = 0; line < 2; ++line) {
    *out += "\t" + t[line] + ": ";
    ListWriter list(*out);
    for (const StruSensor& s : d->Sensors)
      if (s.Get(line == 0 ? sensor::Installed : sensor::Enabled)) list.Add(SensorLabel(ctx, s));
    // The writer appends to the same string, so it has to be closed before the newline is added.
    list.Close();
    *out += "\n";
  }
  return 1;
}

int Row2133(CfgproContext& ctx, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  for (const StruSensor& s : d->Sensors) {
    // A date counts as set only if both month and day are nonzero; a sensor with month 0 gets
    // kNotAvailable instead of a formatted date.
    const SystemTime t = s.head.GetTime(sensor::LastCalDate.offset);
    *out += "\t" + SensorLabel(ctx, s) + ": " +
            (t.wMonth && t.wDay ? ClockText(ctx, t) : std::string(kNotAvailable)) + "\n";
  }
  return 1;
}

// Per-sensor lines of one limit slot.
template <uint32_t Slot>
int RowLimit(CfgproContext& ctx, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  for (const StruSensor& s : d->Sensors) {
    const uint32_t raw = s.Get(sensor::Limit(Slot));
    std::string value;
    // Only slot 4 of a gamma sensor under useSvUnit is converted, and it is then shown with two
    // decimals. The conversion takes the sensor's own unit id, not the remapped one that
    // SensorLabel prints. Other slots keep the normal formatting of F.
    if (Slot == 4 && ctx.sensors.IsGammaSensor(s.IdHigh(), s.IdLow()) && ctx.record.useSvUnit)
      value = FormatFixed(InputModuleData_GetGammaShowValue(&ctx.record, raw, static_cast<uint8_t>(s.UnitId())), 2);
    else
      value = F(ctx, s, raw);
    *out += "\t" + SensorLabel(ctx, s) + ": " + value + "\n";
  }
  return 1;
}

// Lists the sensors whose socket bit is set in a module-wide mask. The row returns 0 with nothing
// written if there are fewer controls than sensors.
int SocketList(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int sub, Field mask8,
               Field mask16) {
  Controls c(ctx, ids);
  if (static_cast<size_t>(c.count()) < d->Sensors.size()) return 0;
  // A sub value of 2 selects the 16-bit mask field; other values use the 8-bit one and also switch
  // off the merging of weather sensors.
  const bool wide = sub == 2;
  const uint32_t mask = d->Get(wide ? mask16 : mask8);
  const uint32_t bits = wide ? 16 : 8;
  *out += "\t";
  ListWriter list(*out);
  bool weatherSeen = false;
  for (const StruSensor& s : d->Sensors) {
    const uint32_t p = s.Socket() & 0x1F;
    // Socket 3 needs bit 0x08, so mask 0x08 lists it and mask 0x07 does not. A socket the mask has
    // no bit for passes regardless: socket 9 is listed with an 8-bit mask. Testing p >= bits first
    // also keeps the shift below 16.
    const bool passes = p >= bits || (mask & (1u << p));
    if (wide && IsWeather(ctx, s)) {
      // The first weather sensor decides for the group. The flag is set even when its bit is
      // clear, so later weather sensors neither add a second entry nor appear under their own
      // names.
      if (!weatherSeen && passes) list.Add("Weather Sensor");
      weatherSeen = true;
      continue;
    }
    if (passes) list.Add(SensorLabel(ctx, s));
  }
  list.Close();
  *out += "\n";
  return 1;
}

// Row2168 and Row213C differ only in the pair of mask fields they hand to SocketList.
int Row2168(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int sub) {
  return SocketList(ctx, d, ids, out, sub, area::SenMultiCal, area::SenMultiCalWord);
}
int Row213C(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int sub) {
  return SocketList(ctx, d, ids, out, sub, area::SenLogMap, area::SenLogMapWord);
}

template <uint32_t FieldOffset>
int RowInterval(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int) {
  // The offset is a template argument, so one body serves both the bump and the calibration
  // interval. An unusable sensor returns 0 before out is touched.
  const StruSensor* s = IndexedSensor(d, index);
  if (!s) return 0;
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 1, 1);
  *out += "\t" + t[0] + ": " + Dec(s->Get({FieldOffset, 2})) + "\n";
  return 1;
}

int Row4143(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int) {
  const StruSensor* s = IndexedSensor(d, index);
  if (!s) return 0;
  Controls c(ctx, ids);
  const Texts t(c, c.count() >= 9, 10);
  // The tenth caption is optional: nine controls are enough for this row, and t9 is then empty.
  const std::string t9 = c.count() >= 10 ? c.T(9) : std::string();
  const uint32_t mask = s->Get(sensor::LimitMask);
  // The array order is the print order and is not the bit order. Mask 0x0B prints captions 0, 1
  // and 2 with the limits of slots 0, 3 and 1. The label pointers refer to t and t9, which must
  // outlive the loop.
  struct Line {
    uint32_t bit;
    const std::string* label;
    uint32_t slot;  // 10: the low-low limit
  } lines[] = {{0x1, &t[0], 0},   {0x8, &t[1], 3},  {0x2, &t[2], 1},  {0x100, &t9, 10},
               {0x4, &t[3], 2},   {0x20, &t[5], 5}, {0x40, &t[6], 6}, {0x10, &t[4], 4}};
  // Slot 10 is a marker, not a limit slot: the low-low limit is a separate member and must not go
  // through sensor::Limit.
  for (const Line& l : lines)
    if (mask & l.bit)
      *out += "\t" + *l.label + ": " +
              F(ctx, *s, l.slot == 10 ? s->LowLowLimit : s->Get(sensor::Limit(l.slot))) + "\n";
  return 1;
}

int Row4146(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int) {
  const StruSensor* s = IndexedSensor(d, index);
  if (!s) return 0;
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 1, 1);
  std::string serial = velmora::fromAnsi(s->SerialA);
  // Only a serial of exactly ten characters gets a prefix, measured on the stored text before
  // conversion. So 1234567890 becomes S01234567890 on the three instrument kinds tested here and
  // SC1234567890 on others; other lengths are printed as stored.
  if (s->SerialA.size() == 10) {
    const bool s0 = InputModuleData_Is3GPID(&ctx.record) || InputModuleData_IsPellum3(&ctx.record) ||
                    InputModuleData_Is7HV(&ctx.record);
    serial = (s0 ? "S0" : "SC") + serial;
  }
  *out += "\t" + t[0] + ": " + serial + "\n";
  return 1;
}

int Row4154(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int) {
  Controls c(ctx, ids);
  if (c.empty()) return 0;
  const StruSensor* s = IndexedSensor(d, index);
  if (!s) return 0;
  // The row counts as handled even when this condition fails, so a return of 1 does not mean that
  // text was written.
  if (c.V(0) == config_controls::kSwShow && (s->Get(sensor::UserCalType) & 0x08)) *out += "\t" + c.T(0) + "\n";
  return 1;
}

template <uint32_t FieldOffset>
int RowDate(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int) {
  const StruSensor* s = IndexedSensor(d, index);
  if (!s) return 0;
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 1, 1);
  *out += "\t" + t[0] + ": " + ClockText(ctx, s->head.GetTime(FieldOffset)) + "\n";
  return 1;
}

std::string CorrectionFactor(const CfgproContext& ctx, const StruSensor& s) {
  auto cf = s.head.Raw(sensor::Limit(7));
  // The revision sits in the upper 16 bits of the command value: 0x00030000 gives 3.
  const uint32_t revision = static_cast<uint32_t>(ctx.pages.commands.SensorDataFormatCmd) >> 16;
  if (revision == 3 || revision == 4) {
    // Revisions 3 and 4 store the factor as a float with the high byte first, so bytes 3F 80 00 00
    // give 1.00. The bits are copied with memcpy because reading them through a cast pointer would
    // break the aliasing rules.
    const uint32_t bits = static_cast<uint32_t>(cf[0]) << 24 | static_cast<uint32_t>(cf[1]) << 16 |
                          static_cast<uint32_t>(cf[2]) << 8 | cf[3];
    float v;
    std::memcpy(&v, &bits, 4);
    return FormatFixed(v, 2);
  }
  // Other revisions hold an integer in tenths: 15 is shown as 1.5.
  return FormatFixed(static_cast<float>(s.Get(sensor::Limit(7))) / 10.0f, 1);
}

template <bool ByIgtType>
int RowGasChoice(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int) {
  Controls c(ctx, ids);
  if (c.empty()) return 0;
  const StruSensor* s = IndexedSensor(d, index);
  if (!s) return 0;
  // Three texts: a list of two cannot name the correction factor.
  const Texts t(c, c.count() >= 3 || c.count() == 1, 3);
  // A choice that is not shown is still a handled row, so it returns 1 with no output.
  if (c.V(0) != config_controls::kSwShow) return 1;
  const uint32_t cal = s->Get(sensor::CalGasIndex), meas = s->Get(sensor::MeasGasIndex);
  // ByIgtType decides how a stored gas index is read: by the index together with its IGT type, or
  // by the index alone.
  const std::string calName = ByIgtType ? d->Gas.GetSensorGasLabel(static_cast<int>(cal), static_cast<int>(s->Get(sensor::CalIgtType)))
                                        : d->Gas.GetGasName(cal);
  const std::string measName = ByIgtType ? d->Gas.GetSensorGasLabel(static_cast<int>(meas), static_cast<int>(s->Get(sensor::MeasIgtType)))
                                         : d->Gas.GetGasName(meas);
  *out += "\t" + t[0] + ": " + calName + "\n";
  *out += "\t" + t[1] + ": " + measName + "\n";
  // Bit 0x80 of the limit mask governs the correction factor. Row4143 has no line for that bit, so
  // the factor appears only here.
  if (s->Get(sensor::LimitMask) & 0x80) *out += "\t" + t[2] + ": " + CorrectionFactor(ctx, *s) + "\n";
  return 1;
}

int Row415B(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int) {
  const StruSensor* s = IndexedSensor(d, index);
  if (!s) return 0;
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  // The flag is not in the sensor's own record but in a per-sensor extra area of the module data,
  // found by the sensor's index.
  if (d->Get(SensorExtraField(static_cast<uint32_t>(index), sensor_extra::AutoRangeStatus)) & 0x80)
    *out += "\t" + c.W(0) + ": " + c.W(1) + "\n";
  return 1;
}

}  // namespace

// Ties each item id to its handler. Two ids may share one handler, as 0x2130 and 0x414A do.
void AddSensorRows(ItemTable<SummaryItemHandler>& t) {
  t.Add(0x2130, RowInstalledEnabled);
  t.Add(0x414A, RowInstalledEnabled);
  t.Add(0x2133, Row2133);
  t.Add(0x2134, RowLimit<0>);
  t.Add(0x2135, RowLimit<1>);
  t.Add(0x2136, RowLimit<2>);
  // From here the slot numbers no longer follow the ids: 0x2137 to 0x2139 use slots 5, 6 and 4,
  // and 0x213E uses slot 3.
  t.Add(0x2137, RowLimit<5>);
  t.Add(0x2138, RowLimit<6>);
  t.Add(0x2139, RowLimit<4>);
  t.Add(0x213C, Row213C);
  t.Add(0x213E, RowLimit<3>);
  t.Add(0x2168, Row2168);
  t.Add(0x2723, RowInterval<sensor::BumpInterval.offset>);
  t.Add(0x2724, RowInterval<sensor::CalInterval.offset>);
  t.Add(0x4143, Row4143);
  t.Add(0x4146, Row4146);
  t.Add(0x4154, Row4154);
  t.Add(0x4155, RowDate<sensor::LastCalDate.offset>);
  t.Add(0x4157, RowDate<sensor::LastBumpDate.offset>);
  t.Add(0x415A, RowGasChoice<false>);
  t.Add(0x415B, Row415B);
  t.Add(0x417F, RowGasChoice<true>);
}

}  // namespace cfgpro::summary
