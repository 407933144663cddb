// Table 4, sensor items. All-sensor replies carry one value per sensor in
// the order of the record's sensor list and must match its length; per-sensor
// replies concern the sensor at the index position of that list.
#include <algorithm>
#include <cstring>

#include "cfgpro/reply_table.h"
#include "reply_store.h"
#include "schemas/qelinstrument.pb.h"

namespace cfgpro {

namespace {

using namespace reply;

int Count(const CModuleData* d) { return static_cast<int>(d->Sensors.size()); }

StruSensor* SensorAtIndex(CModuleData* d, int index) {
  if (!d || index < 0 || index >= Count(d)) return nullptr;
  return &d->Sensors[static_cast<size_t>(index)];
}

void StoreSensor(CfgproContext& ctx, StruSensor& s, Field f, uint32_t v) {
  const uint32_t before = s.Get(f);
  s.Set(f, v);
  if (s.Get(f) != before) ctx.item2150Flag = true;
}

void StoreU32(CfgproContext& ctx, uint32_t& slot, uint32_t v) {
  if (slot != v) ctx.item2150Flag = true;
  slot = v;
}

// Year minus 2000, month, day, hour, minute; the rest of the time zero.
void StoreDate(CfgproContext& ctx, StruSensor& s, Field f, const uint8_t* p) {
  SystemTime t{};
  t.wYear = static_cast<uint16_t>(2000 + p[0]);
  t.wMonth = p[1];
  t.wDay = p[2];
  t.wHour = p[3];
  t.wMinute = p[4];
  const SystemTime before = s.head.GetTime(f.offset);
  if (std::memcmp(&before, &t, sizeof t) != 0) ctx.item2150Flag = true;
  s.head.SetTime(f.offset, t);
}

uint32_t GasCount(const CModuleData* d) {
  return d->Gas.gasTable.empty() ? 227u : static_cast<uint32_t>(d->Gas.gasTable.size());
}

int R2130(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d) return 0;
  const int n = Count(d);
  if (len != n + 3 || p[0] != n) return 0;
  const uint8_t installed = p[n + 1], enabled = p[n + 2];
  // Eight bits per byte: a sensor at position 8 or later has no bit here and
  // keeps its flags.
  for (int i = 0; i < n && i < 8; ++i) {
    StoreSensor(ctx, d->Sensors[static_cast<size_t>(i)], sensor::Installed, installed >> i & 1);
    StoreSensor(ctx, d->Sensors[static_cast<size_t>(i)], sensor::Enabled, enabled >> i & 1);
  }
  return 1;
}

int R2133(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 5 * Count(d)) return 0;
  for (int i = 0; i < Count(d); ++i) StoreDate(ctx, d->Sensors[static_cast<size_t>(i)], sensor::LastCalDate, p + 5 * i);
  return 1;
}

template <uint32_t Slot>
int AllLimits(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 4 * Count(d)) return 0;
  for (int i = 0; i < Count(d); ++i)
    StoreSensor(ctx, d->Sensors[static_cast<size_t>(i)], sensor::Limit(Slot), BigEndian(p + 4 * i, 4));
  return 1;
}

int R216A(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 1 || Count(d) < 1) return 0;
  // The text begins at b2 and ends at its NUL, the payload's end, or after
  // the 19 characters the instrument can send.
  const std::string_view text = len > 2 ? TextAt(p + 2, std::min(len - 2, 19)) : std::string_view{};
  std::string& serial = d->Sensors[0].SerialA;
  const std::string kept(text.substr(0, 15));
  if (serial != kept) ctx.item2150Flag = true;
  serial = kept;
  return 1;
}

// 0x2723, 0x2724: an interval of the sensor in the socket the reply names.
template <const Field& F>
int SocketInterval(CfgproContext&, const uint8_t* p, int len, CModuleData* d, int index, int) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s || len < 3 || p[0] != s->Socket()) return 0;
  s->Set(F, BigEndian(p + 1, 2));
  return 1;
}

int R2726(CfgproContext&, const uint8_t* p, int len, CModuleData* d, int index, int) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s || len < 8 || p[0] == 0) return 0;
  const int n = p[0];
  // The count byte says how many six-byte entries follow; a payload that
  // does not hold them all is not one cross-calibration.
  if (len < 2 + 6 * n) return 0;
  auto cc = std::make_shared<CrossCalMessage>();
  cc->set_cross_gasnum(static_cast<uint32_t>(n));
  cc->set_enable_crosscal(p[1] != 0);
  for (int k = 0; k < n; ++k) {
    const uint8_t* e = p + 2 + 6 * k;
    auto* g = cc->add_gas_crosscal();
    g->set_gas_id(e[0]);
    g->set_cfvalue(BigEndian(e + 1, 4));
    g->set_crosscal_time(e[5]);
  }
  s->CrossCal = std::move(cc);
  return 1;
}

int R4143(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int sub) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s) return 0;
  // The widths the instrument uses; anything else is not a limit list.
  const uint32_t n = s->DataLen();
  if (n < 1 || n > 8) return 0;
  const uint32_t mask = s->Get(sensor::LimitMask);
  size_t at = 0;
  const size_t size = static_cast<size_t>(len);
  // The next value of `width` bytes, high byte first (a value wider than
  // four bytes keeps its low four); false when the payload has run out.
  auto take = [&](uint32_t width, bool littleEndian, uint32_t& v) {
    if (size < at || size - at < width) return false;
    v = 0;
    if (littleEndian)
      for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[at + i]) << (8 * i);
    else
      for (uint32_t i = 0; i < width; ++i) v = v << 8 | p[at + i];
    at += width;
    return true;
  };
  uint32_t v = 0;
  for (uint32_t bit = 0; bit <= 6; ++bit) {
    if (!(mask >> bit & 1)) continue;
    if (!take(n, false, v)) return 0;
    StoreSensor(ctx, *s, sensor::Limit(bit), v);
  }
  if (mask & 0x80) {
    if (!take(sub == 3 || sub == 4 ? 4 : n, sub == 4, v)) return 0;
    StoreSensor(ctx, *s, sensor::Limit(7), v);
  }
  if (sub == 4) {
    if (mask & 0x100) {
      if (!take(n, false, v)) return 0;
      StoreU32(ctx, s->LowLowLimit, v);
    }
    if (mask & 0x200) {
      if (!take(n, false, v)) return 0;
      StoreU32(ctx, s->HighHighLimit, v);
    }
  }
  if (mask & 0x800) {
    if (!take(n, false, v)) return 0;
    StoreSensor(ctx, *s, sensor::Limit(8), v);
  }
  if (mask & 0x1000) {
    if (!take(n, false, v)) return 0;
    StoreSensor(ctx, *s, sensor::Limit(9), v);
  }
  return 1;
}

int R4146(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s || len < 1) return 0;
  const std::string kept(TextAt(p, static_cast<size_t>(std::min(len, 31))).substr(0, 15));
  if (s->SerialA != kept) ctx.item2150Flag = true;
  s->SerialA = kept;
  return 1;
}

int R414A(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int sub) {
  if ((!p && len > 0) || !d) return 0;
  const bool wide = sub == 2;
  if (len != (wide ? 5 : 3)) return 0;
  const uint32_t installed = wide ? BigEndian(p + 1, 2) : p[1];
  const uint32_t enabled = wide ? BigEndian(p + 3, 2) : p[2];
  const uint32_t bits = wide ? 16 : 8;
  for (StruSensor& s : d->Sensors) {
    // A socket past the mask's width has no bit here: its flags stay.
    if (s.Socket() >= bits) continue;
    StoreSensor(ctx, s, sensor::Installed, installed >> s.Socket() & 1);
    StoreSensor(ctx, s, sensor::Enabled, enabled >> s.Socket() & 1);
  }
  return 1;
}

template <const Field& F>
int SensorByte(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s) return 0;
  if (len < 1) return 1;  // nothing to keep, but no reason to stop the read
  StoreSensor(ctx, *s, F, p[0]);
  return 1;
}

template <const Field& F>
int SensorDate(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s) return 0;
  if (len < 6) return 1;
  StoreDate(ctx, *s, F, p + 1);
  return 1;
}

int R415A(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s) return 0;
  if (len < 4) return 1;
  const uint32_t count = GasCount(d);
  // A gas the library does not have is shown as the library's fallback gas.
  auto gas = [&](const uint8_t* q) {
    const uint32_t v = BigEndian(q, 2) & 0x7FFF;
    return v < count ? v : 130u;
  };
  StoreSensor(ctx, *s, sensor::CalGasIndex, gas(p));
  StoreSensor(ctx, *s, sensor::MeasGasIndex, gas(p + 2));
  return 1;
}

int R415B(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int) {
  if ((!p && len > 0) || !SensorAtIndex(d, index)) return 0;
  if (len < 9) return 1;
  // Sixteen entries in the record; a sensor past them has none to fill.
  if (index >= static_cast<int>(area::kSensorExtraCount)) return 1;
  uint8_t entry[area::kSensorExtraSize] = {};
  std::memcpy(entry, p + 1, 4);
  // The threshold is a number of the record: low byte first.
  const uint32_t threshold = BigEndian(p + 5, 4);
  for (int i = 0; i < 4; ++i) entry[4 + i] = static_cast<uint8_t>(threshold >> (8 * i));
  StoreRaw(ctx, d, Field{area::SensorExtraOffset(static_cast<uint32_t>(index)), area::kSensorExtraSize},
           Bytes(entry, sizeof entry));
  return 1;
}

int R417F(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int index, int) {
  StruSensor* s = SensorAtIndex(d, index);
  if ((!p && len > 0) || !s) return 0;
  if (len < 7) return 1;
  const uint32_t count = GasCount(d);
  const uint32_t calGas = BigEndian(p + 2, 2), measGas = BigEndian(p + 5, 2);
  // Custom gases (kind 4) are eight; the others index the gas table.
  auto fits = [&](uint8_t kind, uint32_t gas) { return kind == 4 ? gas < 8 : gas < count; };
  if (!fits(p[1], calGas) || !fits(p[4], measGas)) return 0;
  StoreSensor(ctx, *s, sensor::SupportIgtType, p[0]);
  StoreSensor(ctx, *s, sensor::CalIgtType, p[1]);
  StoreSensor(ctx, *s, sensor::CalGasIndex, calGas);
  StoreSensor(ctx, *s, sensor::MeasIgtType, p[4]);
  StoreSensor(ctx, *s, sensor::MeasGasIndex, measGas);
  return 1;
}

}  // namespace

void AddSensorReplies(ItemTable<ReplyItemHandler>& t) {
  t.Add(0x2130, R2130);
  t.Add(0x2133, R2133);
  t.Add(0x2134, AllLimits<0>);
  t.Add(0x2135, AllLimits<1>);
  t.Add(0x2136, AllLimits<2>);
  t.Add(0x213E, AllLimits<3>);
  t.Add(0x2139, AllLimits<4>);
  t.Add(0x2137, AllLimits<5>);
  t.Add(0x2138, AllLimits<6>);
  t.Add(0x216A, R216A);
  t.Add(0x2723, SocketInterval<sensor::BumpInterval>);
  t.Add(0x2724, SocketInterval<sensor::CalInterval>);
  t.Add(0x2726, R2726);
  t.Add(0x4143, R4143);
  t.Add(0x4146, R4146);
  t.Add(0x414A, R414A);
  t.Add(0x4154, SensorByte<sensor::UserCalType>);
  t.Add(0x4155, SensorDate<sensor::LastCalDate>);
  t.Add(0x4157, SensorDate<sensor::LastBumpDate>);
  t.Add(0x415A, R415A);
  t.Add(0x415B, R415B);
  t.Add(0x415C, SensorByte<sensor::BumpTolerance>);
  t.Add(0x417F, R417F);
}

}  // namespace cfgpro
