// How the instrument logs and starts: log interval, log start and the
// behaviour of a full memory, the logged data, start-up and running mode.
#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

// Byte 0 is the start type and byte 1 the memory-full behaviour, the order StartBuild writes. The
// page lists them the other way round.
bool StartParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 2) return false;
  bool changed = Store(d.items, item::kDatalogStartType, r[0]);
  changed |= Store(d.items, item::kMemoryFullStop, r[1]);
  ReplyChanged(ctx, changed);
  return true;
}

bool StartBuild(CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
  const uint8_t p[2] = {uint8_t(d.items.Get(item::kDatalogStartType)), uint8_t(d.items.Get(item::kMemoryFullStop))};
  if (!buf.Put(0, p)) return false;
  buf.SetLength(2);
  return true;
}

// Control 0 belongs to the memory-full item and control 1 to the start type. A page with one
// control leaves the start type out, yet both values go to the fleet record.
bool StartShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (c.size() != 1 && c.size() != 2) return false;
  const uint32_t full = d.items.Get(item::kMemoryFullStop), start = d.items.Get(item::kDatalogStartType);
  ShowRadio(ctx, c[0], int(full));
  if (c.size() == 2) ShowRadio(ctx, c[1], int(start));
  ctx.fleetInfo.set_datalog_start_type(int32_t(start));
  ctx.fleetInfo.set_memory_full_stop(int32_t(full));
  return true;
}

// With one control the start type stays as held, and StartBuild still sends it in the two-byte
// payload.
bool StartRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (c.size() != 1 && c.size() != 2) return false;
  if (auto i = ReadRadio(ctx, c[0])) ControlsChanged(ctx, Store(d.items, item::kMemoryFullStop, uint32_t(*i) & 0xFF));
  if (c.size() == 2)
    if (auto i = ReadRadio(ctx, c[1]))
      ControlsChanged(ctx, Store(d.items, item::kDatalogStartType, uint32_t(*i) & 0xFF));
  return true;
}

// The number of print ids tells which labels exist. Three ids are a heading and two memory-full
// choices. With seven or more, 0 heads the memory-full line, 1 the start line, 2 and 3 are the
// memory-full choices and the start types begin at 4. Eight ids give no start line, and an
// unlisted count gives an empty one.
bool StartSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  const size_t n = print.size();
  const uint32_t full = d.items.Get(item::kMemoryFullStop), start = d.items.Get(item::kDatalogStartType);
  auto label = [&](size_t k) { return PrintLabel(ctx, print, k); };
  if (n == 3) {
    out += "\t" + label(0) + ": " + label(full ? 2 : 1) + "\n";
    return true;
  }
  if (n == 7 || n == 9) {
    // Offset of the last start label, which caps larger values: with seven ids a start type of 5
    // uses label 6, the last one, instead of running past the list.
    const uint32_t last = n == 7 ? 2 : 4;
    out += "\t" + label(1) + ": " + label(4 + std::min(start, last)) + "\n";
  }
  if (n == 7 || n == 8 || n == 9)
    out += "\t" + label(0) + ": " + label(full ? 3 : 2) + "\n";
  else
    out += "\t: \n";
  return true;
}

// Decides how the logged-data item is to be understood: for revision E a mask of four independent
// bits, otherwise one radio index. Show, read and summary must agree on it.
bool RevisionE(const CfgbasicContext& ctx) { return ctx.record.extra.datalogRev == 'E'; }

bool DataShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  const uint32_t v = d.items.Get(item::kDatalogDataType);
  if (RevisionE(ctx)) {
    if (c.size() < 4) return false;
    // Box k stands for bit k, so a value of 5 ticks the first and third boxes.
    for (int k = 0; k < 4; ++k) ShowCheck(ctx, c[k], (v >> k) & 1);
  } else {
    if (!Size(c, 1)) return false;
    ShowRadio(ctx, c[0], int(v));
  }
  ctx.fleetInfo.set_datalog_data_type(v);
  return true;
}

bool DataRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  const uint32_t held = d.items.Get(item::kDatalogDataType);
  if (!RevisionE(ctx)) {
    if (!Size(c, 1)) return false;
    if (auto i = ReadRadio(ctx, c[0])) ControlsChanged(ctx, Store(d.items, item::kDatalogDataType, uint32_t(*i) & 0xFF));
    return true;
  }
  if (c.size() < 4) return false;
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    auto on = ReadCheck(ctx, c[k]);
    // A box that yields no reading keeps its held bit. With 5 held, box 0 unread and the other
    // boxes read as clear, the result is 1.
    if (on ? *on : ((held >> k) & 1) != 0) v |= 1u << k;
  }
  // Logging nothing is no choice: the record keeps what it held and the
  // write stops.
  if (v == 0) {
    ReportSelectOne(ctx, c[0]);
    return false;
  }
  ControlsChanged(ctx, Store(d.items, item::kDatalogDataType, v));
  return true;
}

// On revision E labels are added only when there are exactly four print ids; otherwise the list
// stays empty. The other revisions have three labels, and a value above 2 uses the last.
bool DataSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  const uint32_t v = d.items.Get(item::kDatalogDataType);
  if (RevisionE(ctx)) {
    ListText list;
    if (print.size() == 4)
      for (size_t k = 0; k < 4; ++k)
        if ((v >> k) & 1) list.Add(PrintLabel(ctx, print, k));
    out += "\t" + list.Text() + "\n";
  } else {
    auto labels = PrintLabels(ctx, print, 3, print.size() >= 3);
    out += "\t" + labels[std::min<uint32_t>(v, 2)] + "; \n";
  }
  return true;
}

// Model 0x42 keeps the edited running mode in bit 1, the others in bit 0.
uint32_t RunningBit(const CfgbasicContext& ctx) { return ModelCode(ctx) == 0x42 ? 2u : 1u; }

bool RunningShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  const uint32_t v = d.items.Get(item::kRunningMode);
  ShowRadio(ctx, c[0], (v & RunningBit(ctx)) ? 1 : 0);
  ctx.fleetInfo.set_running_mode(int32_t(v));
  return true;
}

// Changes only the bit RunningBit names and keeps the rest of the byte. On model 0x42 a held 5
// becomes 7 for a nonzero index and stays 5 for index 0.
bool RunningRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  auto index = ReadRadio(ctx, c[0]);
  // No reading is not a failure: the held mode stays and the write can go on.
  if (!index) return true;
  const uint32_t held = d.items.Get(item::kRunningMode), bit = RunningBit(ctx);
  ControlsChanged(ctx, Store(d.items, item::kRunningMode, *index != 0 ? (held | bit) : (held & ~bit)));
  return true;
}

bool RunningSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  // Masking first keeps the other mode bits from influencing the choice. The value passed on is 0
  // or 2 on model 0x42 and 0 or 1 elsewhere.
  out += TwoChoice()(ctx, d.items.Get(item::kRunningMode) & RunningBit(ctx), print);
  return true;
}

}  // namespace

void RegisterDatalogItems(ItemTables& t) {
  AddNumber(t, 0x2164, 0x2264, {item::kLogInterval}, 2,
            [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_log_interval(v); });
  t.AddReply(0x2163, {StartParse, StartShow, StartSummary});
  t.AddWrite(0x2263, {StartRead, StartBuild});
  // One set of handlers serves two reply codes that fill the same item, so the later reply
  // replaces what the earlier one stored. There is a single write for both.
  const ItemHandlers data{ParseBig(Slot{item::kDatalogDataType}, 1), DataShow, DataSummary};
  t.AddReply(0x2143, data);
  t.AddReply(0x2172, data);
  t.AddWrite(0x2272, {DataRead, BuildBig(Slot{item::kDatalogDataType}, 1)});
  AddRadioByte(t, 0x2171, 0x2271, {item::kStartupMode},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_startup_mode(int32_t(v)); }, TwoChoice());
  t.AddReply(0x6166, {ParseBig(Slot{item::kRunningMode}, 1), RunningShow, RunningSummary});
  t.AddWrite(0x6067, {RunningRead, BuildBig(Slot{item::kRunningMode}, 1)});
}

}  // namespace cfgbasic::items
