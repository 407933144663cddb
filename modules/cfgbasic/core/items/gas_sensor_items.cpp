// Per-sensor gas settings: the installed and enabled masks, the last
// calibration, span and alarm limits, and the over-range value. Every reply
// holds one group per sensor of the record's list, in list order.
#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

// The reply is a count, one type byte per sensor, then the two masks: three sensors make 6 bytes,
// with the masks at r[4] and r[5]. A count or length that disagrees with the record's list is
// refused before anything is stored. The type bytes are passed over without a comparison.
bool FlagsParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  const size_t n = d.sensors.size();
  if (r.empty() || r[0] != n || r.size() != n + 3) return false;
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    // Bit i belongs to sensor i in list order. The |= operator does not short-circuit, so Store
    // still runs for later sensors once a change has been found; a logical || would skip them.
    changed |= Store(d.sensors[i].rec, sensor::kSensorFlagA, (r[n + 1] >> i) & 1u);
    changed |= Store(d.sensors[i].rec, sensor::kSensorFlagB, (r[n + 2] >> i) & 1u);
  }
  ReplyChanged(ctx, changed);
  return true;
}

// Writes the layout FlagsParse accepts. Two sensors with flag B set on the second give five bytes:
// 2, the two types, mask A, and 2 as mask B.
bool FlagsBuild(CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
  const size_t n = d.sensors.size();
  std::vector<uint8_t> p{uint8_t(n)};
  uint8_t a = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    p.push_back(d.sensors[i].Type());
    if (d.sensors[i].rec.Get(sensor::kSensorFlagA)) a |= uint8_t(1u << i);
    if (d.sensors[i].rec.Get(sensor::kSensorFlagB)) b |= uint8_t(1u << i);
  }
  p.push_back(a);
  p.push_back(b);
  if (!buf.Put(0, p)) return false;
  buf.SetLength(p.size());
  return true;
}

// The controls come in two runs, flag A for every sensor and then flag B. With three sensors, c[0]
// to c[2] show A and c[3] to c[5] show B.
bool FlagsShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  const size_t n = d.sensors.size();
  if (!Size(c, 2 * n)) return false;
  for (size_t i = 0; i < n; ++i) {
    ShowCheck(ctx, c[i], d.sensors[i].rec.Get(sensor::kSensorFlagA) != 0);
    ShowCheck(ctx, c[n + i], d.sensors[i].rec.Get(sensor::kSensorFlagB) != 0);
  }
  return true;
}

// Takes one control per sensor and stores flag B alone. Flag A is not taken from the page, so
// FlagsBuild sends back the value held in the record. A missing control leaves its sensor's flag
// as it was.
bool FlagsRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  const size_t n = d.sensors.size();
  if (!Size(c, n)) return false;
  for (size_t i = 0; i < n; ++i)
    if (auto on = ReadCheck(ctx, c[i])) ControlsChanged(ctx, Store(d.sensors[i].rec, sensor::kSensorFlagB, *on));
  return true;
}

// Writes one line per flag, each listing the sensors that have it set. The line labels stay empty
// unless the print list has exactly two entries.
bool FlagsSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  auto labels = PrintLabels(ctx, print, 2, print.size() == 2);
  const Field fields[2] = {sensor::kSensorFlagA, sensor::kSensorFlagB};
  for (int line = 0; line < 2; ++line) {
    ListText list;
    for (const StruSensor& s : d.sensors)
      if (s.rec.Get(fields[line])) list.Add(SensorLabel(ctx, s));
    out += "\t" + labels[line] + ": " + list.Text() + "\n";
  }
  return true;
}

std::string CalibrationText(const CfgbasicContext& ctx, const SystemTime& t) {
  // A month or day of 0 cannot be a date and stands for no calibration; LocalSeconds applies the
  // same test.
  if (t.wMonth == 0 || t.wDay == 0) return "N/A";
  char16_t text[30] = {};
  InputModuleData_FormatDateTime(&ctx.record, t, text, 30);
  return velmora::utf16ToUtf8(text);
}

// Five bytes per sensor: year since 2000, month, day, hour and minute. The bytes 24, 3, 15, 9, 30
// become 15 March 2024, 09:30.
bool CalibrationParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  const size_t n = d.sensors.size();
  if (r.size() != 5 * n) return false;
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    SystemTime t;
    t.wYear = YearFromByte(r[5 * i]);
    t.wMonth = r[5 * i + 1];
    t.wDay = r[5 * i + 2];
    t.wHour = r[5 * i + 3];
    t.wMinute = r[5 * i + 4];
    // The held time must be fetched before SetTime replaces it. The comparison covers just the
    // five fields the reply carries, so seconds and weekday never mark the record as changed.
    const SystemTime held = d.sensors[i].rec.GetTime(sensor::kLastCalibration);
    changed |= held.wYear != t.wYear || held.wMonth != t.wMonth || held.wDay != t.wDay || held.wHour != t.wHour ||
               held.wMinute != t.wMinute;
    d.sensors[i].rec.SetTime(sensor::kLastCalibration, t);
  }
  ReplyChanged(ctx, changed);
  return true;
}

bool CalibrationShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  const size_t n = d.sensors.size();
  if (!Size(c, n)) return false;
  for (size_t i = 0; i < n; ++i) {
    const SystemTime t = d.sensors[i].rec.GetTime(sensor::kLastCalibration);
    ShowText(ctx, c[i], CalibrationText(ctx, t));
    // A sensor without a fleet configuration entry is still shown on the page. For an unset date
    // LocalSeconds supplies 0.
    if (auto* cfg = ctx.GetSensorConfig(i))
      cfg->mutable_basic_info()->mutable_care_info()->set_gmt_last_calibration_date(LocalSeconds(t));
  }
  return true;
}

bool CalibrationSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList&, std::string& out) {
  for (const StruSensor& s : d.sensors)
    out += "\t" + SensorLabel(ctx, s) + ": " + CalibrationText(ctx, s.rec.GetTime(sensor::kLastCalibration)) + "\n";
  return true;
}

// One limit of every sensor: 4 bytes big-endian per sensor.
struct Limit {
  // Item code of the reply, under which AddLimit registers parse, show and summary.
  uint16_t reply;
  uint16_t write;  // 0: read only
  Field field;
  // Key handed to GetSensorLimit to select this limit in the fleet record.
  const char* name;
};

// A gamma sensor shown in sieverts gets a converted value with two decimals; in every other case
// the raw value goes through the sensor's own number format.
std::string OverText(const CfgbasicContext& ctx, const StruSensor& s, uint32_t raw) {
  if (ctx.IsGamma(s) && ctx.record.useSvUnit)
    return Format("%.2f", InputModuleData_GetGammaShowValue(&ctx.record, double(raw), uint8_t(s.UnitClass())));
  return FormatRaw(s, raw);
}

// The span of a third-generation PID sensor in ppm or ppb is bounded by
// what its lamp can see, whatever the page description says.
void PidSpanRule(CfgbasicContext& ctx, const CModuleData& d, const StruSensor& s, int id) {
  const int32_t unitClass = s.UnitClass();
  // Unit classes other than 0 and 2 keep the range rule they already have.
  if (unitClass != 0 && unitClass != 2) return;
  // Starts from the control's present rule, if there is one, so its other settings survive; the
  // maximum and its two flags are replaced.
  RangeDef rule = ctx.controls.GetRange(id) ? *ctx.controls.GetRange(id) : RangeDef{};
  rule.flags = (rule.flags | range::kMax) & ~range::kMaxFromControl;
  const uint32_t lamp = d.items.Get(item::kPidLampType);
  // Lamp types 0 and 3 give 500, the others 2011. Unit class 2 then multiplies by 1000, so 500
  // becomes 500000.
  rule.max = (lamp == 0 || lamp == 3) ? 500 : 2011;
  if (unitClass == 2) rule.max *= 1000;
  ctx.controls.SetRange(id, rule);
}

// Builds the handlers for one limit. They capture l by value because the Limit passed at
// registration is a temporary that is gone when they run. The over flag selects the text form, and
// span turns on the PID rule.
void AddLimit(ItemTables& t, const Limit& l, bool over, bool span) {
  ItemHandlers h;
  h.parse = [l](CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
    const size_t n = d.sensors.size();
    if (r.size() != 4 * n) return false;
    bool changed = false;
    // Sensor i starts at byte 4 * i; the bytes 0, 0, 1, 244 there are stored as 500.
    for (size_t i = 0; i < n; ++i) changed |= Store(d.sensors[i].rec, l.field, GetBig(r, 4 * i, 4));
    ReplyChanged(ctx, changed);
    return true;
  };
  h.show = [l, over](CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
    const size_t n = d.sensors.size();
    if (!Size(c, n)) return false;
    for (size_t i = 0; i < n; ++i) {
      const StruSensor& s = d.sensors[i];
      const uint32_t raw = s.rec.Get(l.field);
      ShowText(ctx, c[i], over ? OverText(ctx, s, raw) : FormatRaw(s, raw));
      if (auto* cfg = ctx.GetSensorConfig(i)) ctx.GetSensorLimit(*cfg, l.name)->set_limit_value(float(s.ToDisplayValue(raw)));
    }
    return true;
  };
  h.summary = [l, over](CfgbasicContext& ctx, const CModuleData& d, const ControlList&, std::string& out) {
    for (const StruSensor& s : d.sensors) {
      const uint32_t raw = s.rec.Get(l.field);
      out += "\t" + SensorLabel(ctx, s) + ": " + (over ? OverText(ctx, s, raw) : FormatRaw(s, raw)) + "\n";
    }
    return true;
  };
  t.AddReply(l.reply, std::move(h));
  // A write code of 0 ends here, so a read-only limit gets reply handlers and no write handlers.
  if (!l.write) return;

  WriteHandlers w;
  w.read = [l, span](CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
    const size_t n = d.sensors.size();
    if (!Size(c, n)) return false;
    bool allOk = true;
    for (size_t i = 0; i < n; ++i) {
      StruSensor& s = d.sensors[i];
      // Must come before ReadScaled, which checks the typed text against the rule installed for
      // this control.
      if (span && ctx.Is3GPID()) PidSpanRule(ctx, d, s, c[i]);
      uint32_t v = 0;
      // Kept at 1 or more so that the scale cannot be zero or negative. With a divisor of 10, a
      // typed 12.5 is stored as 125.
      const double divisor = double(std::max(s.Divisor(), 1));
      switch (ReadScaled(ctx, c[i], &s, 10, divisor, true, UINT32_MAX, v)) {
        case Typed::Missing: break;
        case Typed::Ok: ControlsChanged(ctx, Store(s.rec, l.field, v)); break;
        case Typed::Rejected:
          // In message mode the first refused value ends the read, and sensors before it keep
          // their newly stored values. Otherwise the loop goes on, so each bad edit is reported,
          // and the result is false at the end.
          if (ctx.rangeReport == RangeReport::Message) return false;
          allOk = false;
          break;
      }
    }
    return allOk;
  };
  if (l.field.offset == sensor::kSpan2.offset) {
    // Span 2 is written for one sensor, the one the page entry names in
    // its extra bytes.
    w.build = [](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
      // Byte 0 already holds the sensor position and stays in place. The four value bytes follow
      // it, which makes the length 5.
      const size_t pos = buf.all()[0];
      if (pos >= d.sensors.size()) return false;
      if (!buf.PutBig(1, d.sensors[pos].rec.Get(sensor::kSpan2), 4)) return false;
      buf.SetLength(5);
      return true;
    };
  } else {
    w.build = [l](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
      for (size_t i = 0; i < d.sensors.size(); ++i)
        if (!buf.PutBig(4 * i, d.sensors[i].rec.Get(l.field), 4)) return false;
      buf.SetLength(4 * d.sensors.size());
      return true;
    };
  }
  t.AddWrite(l.write, std::move(w));
}

}  // namespace

// Each AddLimit row gives reply code, write code, field and fleet name. The span flag is set for
// kSpan alone, so the PID lamp rule does not touch span 2 or the alarm limits.
void RegisterGasSensorItems(ItemTables& t) {
  t.AddReply(0x2130, {FlagsParse, FlagsShow, FlagsSummary});
  t.AddWrite(0x222A, {FlagsRead, FlagsBuild});
  t.AddReply(0x2133, {CalibrationParse, CalibrationShow, CalibrationSummary});
  AddLimit(t, {0x2134, 0x2221, sensor::kSpan, "span"}, false, true);
  AddLimit(t, {0x213E, 0x222B, sensor::kSpan2, "span2"}, false, false);
  AddLimit(t, {0x2135, 0x2223, sensor::kLow, "low"}, false, false);
  AddLimit(t, {0x2136, 0x2225, sensor::kHigh, "high"}, false, false);
  AddLimit(t, {0x2137, 0x2227, sensor::kStel, "stel"}, false, false);
  AddLimit(t, {0x2138, 0x2229, sensor::kTwa, "twa"}, false, false);
  AddLimit(t, {0x2139, 0, sensor::kOver, "over"}, true, false);
}

}  // namespace cfgbasic::items
