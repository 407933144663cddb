// Table 4, instrument-wide items: the replies that carry one setting of the
// whole instrument. Rows that only move fixed-width numbers into fields are
// descriptor rows of one handler; the others have their own function.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "cfgpro/reply_table.h"
#include "platform/text.h"
#include "reply_store.h"

namespace cfgpro {

namespace reply {

void StoreWideText(CfgproContext& ctx, CModuleData* d, Field f, std::string_view ansi) {
  const std::u16string before = d->area.GetWide16(f);
  d->area.SetWide16(f, velmora::ansiToUtf16(ansi));
  if (d->area.GetWide16(f) != before) ctx.item2150Flag = true;
}

void StoreNarrowText(CfgproContext& ctx, CModuleData* d, Field f, std::string_view ansi) {
  const std::string before = d->area.GetNarrow(f);
  d->area.SetNarrow(f, ansi);
  if (d->area.GetNarrow(f) != before) ctx.item2150Flag = true;
}

}  // namespace reply

namespace {

using namespace reply;

int Accept(CfgproContext&, const uint8_t*, int, CModuleData*, int, int) { return 1; }

bool LengthOk(const ReplyFieldRow& row, int len) {
  return row.exact ? len == row.length : len >= row.length;
}

// One handler for every descriptor row: the payload's bytes, in order, each
// value `bytes` wide and high byte first, into the row's fields.
template <size_t I>
int FieldRowHandler(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  const ReplyFieldRow& row = kReplyFieldRows[I];
  if ((!p && len > 0) || !d || !LengthOk(row, len)) return 0;
  int at = 0;
  for (const ReplyValue& v : row.values) {
    if (v.bytes == 0) break;
    StoreReplied(ctx, d, v.field, BigEndian(p + at, v.bytes));
    at += v.bytes;
  }
  return 1;
}

// 0x213C, 0x2168: revision 2 sends a 16-bit map, the others a byte. Both
// are kept without raising the flag.
template <const Field& Wide, const Field& Narrow>
int MapByRevision(CfgproContext&, const uint8_t* p, int len, CModuleData* d, int, int sub) {
  if ((!p && len > 0) || !d) return 0;
  if (sub == 2) {
    if (len < 2) return 0;
    d->Set(Wide, BigEndian(p, 2));
  } else {
    if (len < 1) return 0;
    d->Set(Narrow, p[0]);
  }
  return 1;
}

int R2125(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  // The instrument always sends four bytes; anything shorter is not a value.
  if ((!p && len > 0) || !d || len < 4) return 0;
  StoreReplied(ctx, d, area::SystemOptionBits, BigEndian(p, 4));
  return 1;
}

template <const Field& F, int N>
int RawBytes(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != N) return 0;
  StoreRaw(ctx, d, F, Bytes(p, N));
  return 1;
}

int R2146(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 17) return 0;
  StoreWideText(ctx, d, area::SiteId, TextAt(p, 8));
  StoreWideText(ctx, d, area::UserId, TextAt(p + 9, 8));
  return 1;
}

int R2152(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 6) return 0;
  SystemTime t{};
  t.wYear = static_cast<uint16_t>(2000 + p[0]);
  t.wMonth = p[1];
  t.wDay = p[2];
  t.wHour = p[3];
  t.wMinute = p[4];
  t.wSecond = p[5];
  const SystemTime before = d->area.GetTime(area::ClockInfo.offset);
  if (std::memcmp(&before, &t, sizeof t) != 0) ctx.item2150Flag = true;
  d->area.SetTime(area::ClockInfo.offset, t);
  return 1;
}

uint32_t Le24(const uint8_t* p) { return p[0] | p[1] << 8 | static_cast<uint32_t>(p[2]) << 16; }

int R2158(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int sub) {
  if ((!p && len > 0) || !d) return 0;
  if (sub == 2) {
    if (len != 9) return 0;
    const uint32_t on = Le24(p + 1);
    const uint32_t period = Le24(p + 5);
    StoreReplied(ctx, d, area::PumpSpeed, p[0]);
    StoreReplied(ctx, d, area::DutyCycleWord, period ? on * 100 / period : 0);
    // The period is kept in three places of the record: its low word and
    // the two bytes the duty write reads beside it.
    StoreReplied(ctx, d, area::PumpRateBase, period & 0xFFFF);
    StoreReplied(ctx, d, area::Item224AByte7, period >> 16 & 0xFF);
    StoreReplied(ctx, d, area::Item224AByte8, period >> 24 & 0xFF);
    return 1;
  }
  if (len != 2) return 0;
  StoreReplied(ctx, d, area::PumpSpeed, p[0]);
  StoreReplied(ctx, d, area::DutyCycle, p[1]);
  return 1;
}

int R215A(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 4) return 0;
  StoreReplied(ctx, d, area::SecurityLevel, p[0]);
  StoreRaw(ctx, d, area::Item215ATail, Bytes(p + 1, 3));
  return 1;
}

int R215F(CfgproContext&, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 1 || len > 32) return 0;
  uint32_t bits = 0;
  for (int i = 0; i < len; ++i) {
    if (p[i] >= 32) return 0;
    bits |= 1u << p[i];
  }
  d->Set(area::LanguageList, bits);
  return 1;
}

int R2162(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 7) return 0;
  StoreReplied(ctx, d, area::Item2162Byte0, p[0]);
  StoreReplied(ctx, d, area::Item2162Byte1, p[1]);
  StoreReplied(ctx, d, Field{area::Item2162Values.offset, 2}, BigEndian(p + 2, 2));
  StoreReplied(ctx, d, area::Item2162Value2, BigEndian(p + 4, 2));
  StoreWideText(ctx, d, area::Item2162Name, TextAt(p + 6, std::min(len - 6, 49)));
  return 1;
}

int R2164(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int sub) {
  if ((!p && len > 0) || !d || len != (sub == 2 ? 3 : 2)) return 0;
  StoreReplied(ctx, d, area::LogInterval, BigEndian(p, 2));
  if (sub == 2) StoreReplied(ctx, d, area::LogIntervalExtra, p[2]);
  return 1;
}

int R2174(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len != 4) return 0;
  // Kept in the order received: the first byte is the lowest of the value.
  StoreReplied(ctx, d, area::UnitFeature, p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
  return 1;
}

// 0x2198 and 0x613A: the payload is a text ending at its end or at a NUL,
// kept in a field of the given width. The comparison looks only at what the
// field can hold, so a longer payload never reads past the field.
template <const Field& F, bool Terminated>
int TextIntoField(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 12) return 0;
  std::string_view text = TextAt(p, static_cast<size_t>(len));
  if (Terminated) {
    StoreNarrowText(ctx, d, F, text);
  } else {
    // A field the instrument fills to its last byte, without a terminator
    // (0x2198's twelve bytes): the text is cut to the field, never past it.
    StoreRaw(ctx, d, F, Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  return 1;
}

int R21A3(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 46) return 0;
  for (uint32_t k = 0; k < 3; ++k)
    StoreWideText(ctx, d, Field{area::CellularTexts.offset + 32 * k, 32}, TextAt(p + 15 * k, 15));
  StoreReplied(ctx, d, area::CellularNetworkType, p[45]);
  return 1;
}

int R4180(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int sub) {
  using namespace area;
  if ((!p && len > 0) || !d) return 0;
  if (sub >= 0 && sub <= 2) {
    if (len < 4) return 0;
    StoreReplied(ctx, d, WorkerDown, p[0]);
    StoreReplied(ctx, d, WorkerDownWindow, p[1]);
    StoreReplied(ctx, d, WorkerDownWarningTimer, p[2]);
    StoreReplied(ctx, d, WorkerDownSensitivity, p[3]);
    StoreReplied(ctx, d, WorkerDownExtra, len >= 5 ? p[4] : 0);
    // The later revision's values do not exist here; cleared, not compared.
    for (Field f : {WorkerDownExtra1, WorkerDownExtra2, WorkerDownExtra3, WorkerDownExtra4}) d->Set(f, 0);
    return 1;
  }
  if (sub != 3 || len < 9) return 0;
  // The same byte order the write sends them in.
  const Field order[] = {WorkerDown,       WorkerDownExtra1,      WorkerDownExtra2,
                         WorkerDownExtra3, WorkerDownExtra4,      WorkerDownWindow,
                         WorkerDownSensitivity, WorkerDownExtra, WorkerDownWarningTimer};
  for (int i = 0; i < 9; ++i) StoreReplied(ctx, d, order[i], p[i]);
  return 1;
}

int R4191(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 1) return 0;
  if (d->GlanceEnable != p[0]) ctx.item2150Flag = true;
  d->GlanceEnable = p[0];
  return 1;
}

int R4195(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 1) return 0;
  const int n = p[0];
  if (len != 2 * n + 1) return 0;
  // The record has room for 20 ids and the write sends at most 20.
  const int kept = std::min(n, 20);
  std::array<uint8_t, 41> block{};
  block[0] = static_cast<uint8_t>(kept);
  for (int i = 0; i < kept; ++i) {
    // Kept as numbers, low byte first like every number of the record.
    block[1 + 2 * i] = p[2 + 2 * i];
    block[2 + 2 * i] = p[1 + 2 * i];
  }
  StoreRaw(ctx, d, Field{area::SensorOrderCount.offset, 41}, Bytes(block.data(), block.size()));
  return 1;
}

int R61D1(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 4) return 0;
  const uint32_t a = p[0] | p[1] << 8;
  StoreReplied(ctx, d, area::Item61D1Word0, a);
  StoreReplied(ctx, d, area::Item61D1Word1, p[2] | p[3] << 8);
  d->Set(area::Item61D1, a & 1);
  return 1;
}

int R7310(CfgproContext& ctx, const uint8_t* p, int len, CModuleData* d, int, int) {
  if ((!p && len > 0) || !d || len < 1) return 0;
  StoreWideText(ctx, d, area::ModuleFw, TextAt(p + 1, static_cast<size_t>(std::min(len - 1, 6))));
  return 1;
}

template <size_t... I>
void AddFieldRows(ItemTable<ReplyItemHandler>& t, std::index_sequence<I...>) {
  (t.Add(kReplyFieldRows[I].code, FieldRowHandler<I>), ...);
}

}  // namespace

void AddInstrumentReplies(ItemTable<ReplyItemHandler>& t) {
  using namespace area;
  AddFieldRows(t, std::make_index_sequence<kReplyFieldRows.size()>{});
  for (uint16_t code : kReplyAcceptCodes) t.Add(code, Accept);
  t.Add(0x2125, R2125);
  t.Add(0x213C, MapByRevision<SenLogMapWord, SenLogMap>);
  t.Add(0x213D, RawBytes<Item213D, 3>);
  t.Add(0x2146, R2146);
  t.Add(0x2152, R2152);
  t.Add(0x2158, R2158);
  t.Add(0x215A, R215A);
  t.Add(0x215F, R215F);
  t.Add(0x2162, R2162);
  t.Add(0x2164, R2164);
  t.Add(0x2168, MapByRevision<SenMultiCalWord, SenMultiCal>);
  t.Add(0x2174, R2174);
  t.Add(0x2198, TextIntoField<Item2198List, false>);
  t.Add(0x21A3, R21A3);
  t.Add(0x4180, R4180);
  t.Add(0x4191, R4191);
  t.Add(0x4195, R4195);
  t.Add(0x613A, TextIntoField<Item613AText, true>);
  t.Add(0x61D1, R61D1);
  t.Add(0x7310, R7310);
}

}  // namespace cfgpro
