/*
 * Turns an item word into a handler call: the tables held by the context give the handler for that
 * word, which gets the caller's arguments and the word's sub-number. A word with no handler gives
 * 0. ModuleItemTables builds the shared set of tables, while the two helpers at the top encode
 * numbers and format readings for handlers. Replies also update a flag kept in the context between
 * calls.
 */
#include "cfgpro/item_tables.h"

#include <cstdio>

#include "cfgpro/context.h"
#include "cfgpro/reply_table.h"
#include "cfgpro/summary_table.h"
#include "cfgpro/controls_table.h"
#include "cfgpro/validate_table.h"

namespace cfgpro {

// Writes high byte first: width 2 and 0x1234 give 12 34. A width other than 1 or 2 writes four
// bytes, so dst must have room for them.
void WriteValueBytes(uint8_t* dst, int width, uint32_t value) {
  if (width == 1) {
    dst[0] = static_cast<uint8_t>(value);
  } else if (width == 2) {
    dst[0] = static_cast<uint8_t>(value >> 8);
    dst[1] = static_cast<uint8_t>(value);
  } else {
    for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  }
}

std::string FormatSensorValue(const CfgproContext& ctx, const StruSensor& s, uint32_t raw, size_t size) {
  const double df = s.Df() ? static_cast<double>(s.Df()) : 1.0;
  const double scale = s.Scale() > 0 ? static_cast<double>(s.Scale()) : 1.0;
  const uint32_t v = SaturateToU32(raw / df + 0.5);
  // Written the same whatever the process locale: a comma locale must not
  // turn "1.5" into "1,5".
  std::string out;
  // Gamma sensors are rounded to a whole number here; other sensors keep the fraction and print it
  // with their own decimal places.
  if (ctx.sensors.IsGammaSensor(s.IdHigh(), s.IdLow())) {
    const uint32_t r = SaturateToU32(v / scale + 0.5);
    if (ctx.record.useSvUnit)
      out = FormatFixed(InputModuleData_GetGammaShowValue(&ctx.record, r, static_cast<uint8_t>(s.UnitId())), 2);
    else
      out = std::to_string(r);
  } else {
    out = FormatFixed(v / scale, s.EffectiveDecimalPoint());
  }
  // The size counts a terminator, so 5 leaves four characters. Zero must leave first, or size - 1
  // would wrap round.
  if (size == 0) return {};
  if (out.size() > size - 1) out.resize(size - 1);
  return out;
}

const ItemTables& ModuleItemTables() {
  static const ItemTables tables = [] {
    ItemTables t;
    t.summary = MakeSummaryTable();
    t.controls = MakeControlsTable();
    t.payload = MakePayloadTable();
    t.reply = MakeReplyTable();
    t.validate = MakeValidateTable();
    return t;
  }();
  return tables;
}

int FormatItemSummary(CfgproContext& ctx, uint32_t word, CModuleData* data, const std::vector<int>* ctrls,
                      std::string* out, int index) {
  SummaryItemHandler h = ctx.tables->summary.Find(word);
  return h ? h(ctx, data, ctrls, out, index, SubOf(word)) : 0;
}

int BuildItemPayload(const CfgproContext& ctx, uint32_t word, CModuleData* data, uint8_t* out, int* outLen,
                     int bufSize, int index) {
  // Handlers rely on this check: they write outLen untested and cast bufSize to size_t, where a
  // negative would become huge.
  if (!out || !outLen || bufSize <= 0) return 0;
  PayloadItemHandler h = ctx.tables->payload.Find(word);
  return h ? h(ctx, data, out, outLen, bufSize, index, SubOf(word)) : 0;
}

int ShowItemInControls(CfgproContext& ctx, uint32_t word, CModuleData* data, const std::vector<int>* ctrls,
                       int index) {
  ControlsItemHandler h = ctx.tables->controls.Find(word);
  return h ? h(ctx, data, ctrls, index, SubOf(word)) : 0;
}

int ParseItemReply(CfgproContext& ctx, uint32_t word, const uint8_t* reply, int replyLen, CModuleData* data,
                   int index) {
  ReplyItemHandler h = ctx.tables->reply.Find(word);
  const int result = h ? h(ctx, reply, replyLen, data, index, SubOf(word)) : 0;
  const uint16_t code = static_cast<uint16_t>(word & 0xFFFF);
  // Runs after the handler, which therefore sees the old flag, and whatever its result.
  if (code == 0x2150) ctx.item2150Flag = true;
  if (code == 0x21A8) ctx.item2150Flag = false;
  return result;
}

int ReadItemFromControls(CfgproContext& ctx, uint32_t word, CModuleData* data, const std::vector<int>* ctrls,
                         int index, int flag) {
  // The first control alone decides for the whole item, before the table is consulted.
  if (ctrls && !ctrls->empty()) {
    const CtrlHandle first = ctx.pages.controls.GetControl(ctrls->front());
    // Hidden items count as valid and are not read.
    if (ctx.pages.controls.GetShowCommand(first) != config_controls::kSwShow) return 1;
  }
  ValidateItemHandler h = ctx.tables->validate.Find(word);
  return h ? h(ctx, ctrls, data, index, flag, SubOf(word)) : 0;
}

}  // namespace cfgpro
