// Table 5, the gas table editor: one named table of up to eight bottle
// gases, its gas count, its date and the grid of its gases. Choosing a gas
// by name fills the row from the module's built-in gas data.
#include <cstring>

#include "cfgpro/builtin_gases.h"
#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// The first 68 bytes of a gas entry are the part that ReadCell copies out, edits and writes back,
// and the part V5011 compares. The reference records start right behind them at 68, and their row
// numbers at 764.
constexpr uint32_t kHeadSize = 68;
constexpr uint32_t kRefsOffset = 68, kRefRowsOffset = 764;
constexpr int kMaxGases = 8;

// Builds the value from the lowest byte up, so the bytes 34 12 (hex) give 0x1234. Reading bytewise
// needs no alignment; n may be at most 4.
uint32_t GetLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
// Bits above the n bytes written are dropped, so the caller has to limit the value first.
void PutLe(uint8_t* p, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Refills the page's controls for this table through table 3.
int Refill(CfgproContext& ctx, CModuleData* d, const Ctrls* ctrls, int index) {
  return ShowItemInControls(ctx, 0x5110, d, ctrls, index);
}

struct Editor {
  CfgproContext& ctx;
  CModuleData* d;
  const Ctrls* ctrls;
  int index;
  CtrlHandle grid;
  int gridId;
  GasBottle& table;

  // k is not checked here; V5011 keeps it within 0 to 7.
  uint8_t* Entry(int k) { return table.data() + bottle::GasOffset(static_cast<uint32_t>(k)); }

  // The change is judged over the whole row (see the row loop): column 0
  // puts the built-in unit in place and column 2 the typed one, so a
  // column-by-column judgement would call every full read a change.
  void StoreHead(int k, const uint8_t* head) { std::memcpy(Entry(k), head, kHeadSize); }

  // Returns false so that ReadCell can refuse and leave in one statement. It only colours and
  // marks the cell; the message to the user comes from elsewhere.
  bool Refuse(int row, int col) {
    View(ctx).GridSetCellTextColor(grid, row, col, kRefusedTextColor);
    View(ctx).GridMarkCell(grid, row, col);
    return false;
  }

  // One cell of gas k; false when it is refused.
  bool ReadCell(int k, int col, bool* refilled, int* refillResult) {
    IControlView& view = View(ctx);
    const std::string text = view.GridGetCell(grid, k, col);
    uint8_t head[kHeadSize];
    // Edits go into a copy of the head, so a refused cell returns without having touched the
    // table.
    std::memcpy(head, Entry(k), kHeadSize);
    const int32_t normal = view.GetTextColor(grid);
    switch (col) {
      case 0: {
        const uint8_t gas = FindBuiltInGasIndex(velmora::toAnsi(text));
        // An index at or past kToxicGasCount leaves the record all zero, and the unit, the 48
        // bytes at 10 and both 16-bit numbers of the row then become zero too.
        uint8_t rec[kToxicGasSize] = {};
        if (gas < kToxicGasCount) GetBuiltInGasName(gas, rec);
        head[9] = gas;
        head[4] = rec[68];
        std::memcpy(head + 10, rec + 16, 48);
        float factor;
        std::memcpy(&factor, rec + 72, 4);
        // The number is rebuilt from its raw value and format byte. If SetValue cannot take the
        // factor, both keep their old contents.
        GasTableNumber n{GetLe(head + 58, 4), head[62]};
        if (n.SetValue(factor)) {
          PutLe(head + 58, 4, n.raw);
          head[62] = n.format;
        }
        // For example, 403 is stored as 403 in direct system mode and as 100 otherwise; the shift
        // drops the remainder.
        uint32_t first = GetLe(rec + 76, 2);
        // The instrument keeps this number in quarters unless it is reached
        // directly in system mode.
        if (!IsSystemModeDirect(ctx.record.link)) first >>= 2;
        PutLe(head + 63, 2, first);
        PutLe(head + 65, 2, GetLe(rec + 78, 2));
        const auto refs = ctx.record.firmwareNumber >= 13400 ? GetBuiltInCalRefs(gas) : GetBuiltInCalRefsAlt(gas);
        uint8_t* e = Entry(k);
        // The whole reference block is cleared first, so a gas with fewer records keeps none of
        // the previous gas's rows. This block lies behind the head and is written straight into
        // the table.
        std::memset(e + kRefsOffset, 0, kMatchRows * kMatchRecordSize + kMatchRows);
        size_t count = 0;
        for (const BuiltInMatch& m : refs) {
          if (count >= kMatchRows) break;
          std::memcpy(e + kRefsOffset + kMatchRecordSize * count, m.record.data(), kMatchRecordSize);
          e[kRefRowsOffset + count] = m.row;
          ++count;
        }
        head[67] = static_cast<uint8_t>(count);
        // The head is stored here because this case returns before the common store below. The
        // refilled flag tells V5011 that other columns of the row changed as well.
        StoreHead(k, head);
        *refilled = true;
        *refillResult = 1;
        return true;
      }
      case 1: {
        const uint8_t format = head[5];
        RangeDef rule;
        rule.flags = range::kMin | range::kMax;
        rule.min = 0;
        double scale = 1;
        // The power of ten comes from two fields of the format byte, bits 2 to 4 and bits 5 to 7,
        // added together. Format 0x24 gives 1 + 1 = 2, so scale is 100 and the largest value
        // accepted is 42949672.95, which still fits 32 bits once scaled.
        for (int i = 0; i < ((format >> 2) & 7) + (format >> 5); ++i) scale *= 10;
        rule.max = 4294967295.0 / scale;
        if (!ValidateCellText(ctx, gridId, text, rule)) return Refuse(k, col);
        GasTableNumber n{GetLe(head, 4), format};
        // Text that passed the range rule can still be refused by the conversion, and in that case
        // the message is sent from here.
        if (!n.SetFromText(text)) {
          ReportRefusal(ctx, MSG_ITEM_CELL_RANGE_ERROR, gridId);
          return Refuse(k, col);
        }
        view.GridSetCellTextColor(grid, k, col, normal);
        PutLe(head, 4, n.raw);
        head[5] = n.format;
        break;
      }
      case 2: {
        uint8_t code = 0;
        // An unknown unit text is not refused; the code already in the row stays. In a full read
        // that is the built-in unit column 0 has just stored.
        if (ctx.units.FindUnitCode(text, &code)) head[4] = code;
        break;
      }
      case 3:
      case 4: {
        RangeDef rule;
        rule.flags = range::kMin | range::kMax | range::kIsInt;
        rule.min = 0;
        // The limit keeps both numbers within the two bytes they are stored in: column 3 goes to
        // offset 63, column 4 to 65.
        rule.max = 65535;
        if (!ValidateCellText(ctx, gridId, text, rule)) return Refuse(k, col);
        view.GridSetCellTextColor(grid, k, col, normal);
        PutLe(head + (col == 3 ? 63 : 65), 2, static_cast<uint32_t>(ParseLeadingInt(text)));
        break;
      }
      default:
        return true;
    }
    StoreHead(k, head);
    return true;
  }
};

// Returns 1 when the read is accepted or the index names no table, and 0 when a control is missing
// or an input is refused. A flag that names one grid cell limits the read to that cell; name, date
// and count are then left alone.
int V5011(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int flag, int sub) {
  if (Count(ctrls) < 3) return 0;
  CGasInfo& gas = d->Gas;
  if (index < 0 || static_cast<size_t>(index) >= gas.bottles.size()) return 1;
  const CtrlHandle grid = ControlAt(ctx, ctrls, 0), spin = ControlAt(ctx, ctrls, 1), edit = ControlAt(ctx, ctrls, 2);
  if (!grid || !spin || !edit) return 0;
  IControlView& view = View(ctx);
  Editor ed{ctx, d, ctrls, index, grid, (*ctrls)[0], gas.bottles[static_cast<size_t>(index)]};
  GasBottle& table = ed.table;

  int onlyRow = -1, onlyCol = -1;
  const bool single = DecodeGridCellFlag(flag, &onlyRow, &onlyCol);
  if (!single) {
    const std::string name = ReadText(ctx, edit);
    if (!ValidatePrintableText(ctx, (*ctrls)[0], name)) {
      view.SetTextColor(edit, kRefusedTextColor);
      return 0;
    }
    view.SetTextColor(edit, kDefaultTextColor);
    const std::string ansi = velmora::toAnsi(name);
    uint8_t stored[16], typed[16] = {};
    std::memcpy(stored, table.data() + bottle::LotNumber.offset, 16);
    // The name is cut to 16 bytes and padded with zeros, and the full field is compared. A name of
    // 16 bytes therefore has no terminator.
    std::memcpy(typed, ansi.data(), std::min<size_t>(ansi.size(), 16));
    if (std::memcmp(stored, typed, 16) != 0) ctx.configChanged = true;
    std::memcpy(table.data() + bottle::LotNumber.offset, typed, 16);

    const std::string countText = ReadText(ctx, spin, 16);
    if (!ValidateSpinText(ctx, spin, countText, nullptr)) return 0;
    if (sub == 2 && static_cast<size_t>(index) < gas.bottleDates.size()) {
      const CtrlHandle picker = ControlAt(ctx, ctrls, 3);
      if (!picker) return 0;
      const SystemTime t = view.GetDateTime(picker);
      SystemTime& date = gas.bottleDates[static_cast<size_t>(index)];
      // Only year, month and day decide whether the date changed; the time of day in the picker is
      // stored but does not count as a change.
      if (t.wYear != date.wYear || t.wMonth != date.wMonth || t.wDay != date.wDay) ctx.configChanged = true;
      date = t;
    }
    // The table holds eight gases; a larger count would be cut to a byte and
    // name gases that are not there.
    const int count = ParseLeadingInt(countText);
    if (count < 0 || count > kMaxGases) {
      view.SetTextColor(spin, kRefusedTextColor);
      ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, (*ctrls)[1]);
      return 0;
    }
    // A new count is stored and the page redrawn from the table at once. The grid rows are not
    // read in this pass.
    if (static_cast<uint32_t>(count) != table.Get(bottle::GasCount)) {
      ctx.configChanged = true;
      table.Set(bottle::GasCount, static_cast<uint32_t>(count));
      return Refill(ctx, d, ctrls, index);
    }
  }
  const int stored = static_cast<int>(table.Get(bottle::GasCount));
  // The limit of eight is repeated because a single-cell read skips the count check above and
  // relies on the stored count.
  for (int k = 0; k + 1 <= stored && k < kMaxGases; ++k) {
    if (single && k != onlyRow) continue;
    uint8_t before[kHeadSize];
    std::memcpy(before, ed.Entry(k), kHeadSize);
    auto judge = [&] {
      if (std::memcmp(before, ed.Entry(k), kHeadSize) != 0) ctx.configChanged = true;
    };
    // The column order matters: column 0 overwrites the unit and the numbers with built-in data,
    // and columns 2 to 4 then put the typed values back.
    for (int col = 0; col <= 4; ++col) {
      if (single && col != onlyCol) continue;
      bool refilled = false;
      int refillResult = 1;
      const bool ok = ed.ReadCell(k, col, &refilled, &refillResult);
      // A refused cell ends the row early, but earlier columns may already be stored, so the row
      // is judged before leaving.
      if (!ok || single) judge();
      if (!ok) return 0;
      if (single) return refilled ? Refill(ctx, d, ctrls, index) : 1;
    }
    judge();
  }
  return 1;
}

}  // namespace

void AddGasTableReads(ItemTable<ValidateItemHandler>& t) { t.Add(0x5011, V5011); }

}  // namespace cfgpro
