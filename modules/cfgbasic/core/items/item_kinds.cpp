/*
 * Builds ready-made handler sets for instrument values that differ only in message numbers, slot,
 * width and texts. A reply is parsed into its slot, then shown in one control, copied to the fleet
 * record and turned into summary text; a write reads the control back into the slot and builds the
 * payload from there. The handlers meet only in the CModuleData passed to them, so a payload
 * carries an edit only if read ran before build.
 */
#include "items/item_kinds.h"

#include <cstdarg>
#include <cstdio>

namespace cfgbasic::items {

uint32_t Get(const CModuleData& d, Slot s) { return s.ext ? d.extension.Get(s.f) : d.items.Get(s.f); }

bool Store(CModuleData& d, Slot s, uint32_t value) {
  return s.ext ? Store(d.extension, s.f, value) : Store(d.items, s.f, value);
}

// The result holds at most 255 characters: vsnprintf cuts longer text to fit the buffer and still
// terminates it.
std::string Format(const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

SummaryText TwoChoice(size_t exact) {
  return [exact](const CfgbasicContext& ctx, uint32_t v, const ControlList& print) {
    // The label index below is not checked, so PrintLabels has to return two entries even when
    // take is false.
    const bool take = exact ? print.size() == exact : print.size() > 1;
    auto labels = PrintLabels(ctx, print, 2, take);
    return "\t" + labels[v ? 1 : 0] + "\n";
  };
}

SummaryText Choices(size_t count) {
  return [count](const CfgbasicContext& ctx, uint32_t v, const ControlList& print) {
    auto labels = PrintLabels(ctx, print, count, print.size() == count);
    // With count 4, the values 0, 1 and 2 pick their own label, while 3 and 255 both pick label 3.
    // A count of 0 would wrap in count - 1, so it must be at least 1.
    return "\t" + labels[v < count - 1 ? v : count - 1] + "\n";
  };
}

SummaryText PlainNumber() {
  return [](const CfgbasicContext&, uint32_t v, const ControlList&) { return Format("\t%u\n", v); };
}

std::function<bool(CfgbasicContext&, std::span<const uint8_t>, CModuleData&)> ParseBig(Slot s, size_t width) {
  return [s, width](CfgbasicContext& ctx, std::span<const uint8_t> reply, CModuleData& d) {
    // A reply of the wrong length is refused before anything is stored, so the slot keeps its old
    // value.
    if (reply.size() != width) return false;
    ReplyChanged(ctx, Store(d, s, GetBig(reply, 0, width)));
    return true;
  };
}

std::function<bool(CfgbasicContext&, const CModuleData&, PayloadBuffer&)> BuildBig(Slot s, size_t width) {
  return [s, width](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
    if (!buf.PutBig(0, Get(d, s), width)) return false;
    buf.SetLength(width);
    return true;
  };
}

void AddRadioByte(ItemTables& t, uint16_t reply, uint16_t write, Slot s, FleetSet fleet, SummaryText summary) {
  ItemHandlers h;
  h.parse = ParseBig(s, 1);
  h.show = [s, fleet](CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    const uint32_t v = Get(d, s);
    ShowRadio(ctx, c[0], int(v));
    // The setter is called unconditionally; an empty std::function would throw here, so every
    // caller must pass one.
    fleet(ctx.fleetInfo, v);
    return true;
  };
  h.summary = [s, summary](CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
    out += summary(ctx, Get(d, s), print);
    return true;
  };
  t.AddReply(reply, std::move(h));
  // A write number of 0 makes the item read-only: the reply side is registered and nothing else.
  if (!write) return;
  WriteHandlers w;
  w.read = [s](CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    // A group without a checked button keeps the value: writing 255 back
    // would change the instrument without anyone having edited it.
    if (auto index = ReadRadio(ctx, c[0])) ControlsChanged(ctx, Store(d, s, uint32_t(*index) & 0xFF));
    return true;
  };
  w.build = BuildBig(s, 1);
  t.AddWrite(write, std::move(w));
}

void AddNumber(ItemTables& t, uint16_t reply, uint16_t write, Slot s, size_t width, FleetSet fleet) {
  ItemHandlers h;
  h.parse = ParseBig(s, width);
  h.show = [s, fleet](CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    const uint32_t v = Get(d, s);
    ShowText(ctx, c[0], Format("%u", v));
    fleet(ctx.fleetInfo, v);
    return true;
  };
  h.summary = [s](CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
    out += PlainNumber()(ctx, Get(d, s), print);
    return true;
  };
  t.AddReply(reply, std::move(h));
  if (!write) return;
  WriteHandlers w;
  // Width 1 gives 255 and width 2 gives 65535. From width 4 on, the limit is that of the uint32_t
  // a slot holds, which also avoids a shift by 64 at width 8.
  const int64_t max = width >= 4 ? int64_t(UINT32_MAX) : (int64_t(1) << (8 * width)) - 1;
  w.read = [s, max](CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
    if (!Size(c, 1)) return false;
    int64_t v = 0;
    switch (ReadInteger(ctx, c[0], 0, max, v)) {
      case Typed::Rejected: return false;
      case Typed::Missing: return true;
      case Typed::Ok: ControlsChanged(ctx, Store(d, s, uint32_t(v))); return true;
    }
    return true;
  };
  w.build = BuildBig(s, width);
  t.AddWrite(write, std::move(w));
}

}  // namespace cfgbasic::items
