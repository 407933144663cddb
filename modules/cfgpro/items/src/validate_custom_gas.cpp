// Table 5, the custom gas grid: eight rows, one custom gas each, read back
// into the gas library with every cell checked by its column's rule.
#include <cfloat>
#include <cstring>

#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// Reads the custom gas grid back into the gas library, cell by cell. Columns maps each grid column
// to a kind and a byte offset for one of three record layouts, and V227C picks the layout, checks
// the cell, writes its value into a working copy of the row and copies that back. A refused cell
// is coloured and ends the read with 0, while cells accepted before it stay stored.
enum class Cell : uint8_t { Text, Float, Int };

// A twin of width zero means the value goes to one place only.
struct Column {
  Cell kind;
  Field field;
  Field twin{0, 0};  // a second place the same value goes (layout B's CF LEL)
};

const Column kText[] = {{Cell::Text, gasrec::Name}, {Cell::Text, gasrec::Formula}, {Cell::Text, gasrec::Cas}};

// The position in this list is the grid column, so the order must follow the grid. The wide layout
// has 16 columns, the other two 13 each.
std::vector<Column> Columns(bool wide, bool layoutB) {
  std::vector<Column> c(std::begin(kText), std::end(kText));
  auto floats = [&](std::initializer_list<uint32_t> offsets) {
    for (uint32_t o : offsets) c.push_back({Cell::Float, {o, 4}});
  };
  auto ints = [&](std::initializer_list<uint32_t> offsets) {
    for (uint32_t o : offsets) c.push_back({Cell::Int, {o, 4}});
  };
  if (wide) {
    floats({80, 84, 88, 92, 96, 100, 104, 108});
    ints({116, 120, 124, 128, 132});
  } else if (layoutB) {
    floats({80, 84, 88, 92});
    c.push_back({Cell::Float, {96, 4}, {104, 4}});
    ints({108, 112, 116, 120, 124});
  } else {
    floats({80, 84, 88, 92, 96});
    ints({104, 108, 112, 116, 120});
  }
  return c;
}

// The smallest value is 0.01, so zero is outside this rule although IntRule allows it. The upper
// bound keeps the value within a float, which it is narrowed to later.
RangeDef FloatRule() {
  RangeDef r;
  r.flags = range::kMin | range::kMax;
  r.min = 0.01;
  r.max = FLT_MAX;
  return r;
}

RangeDef IntRule() {
  RangeDef r;
  r.flags = range::kMin | range::kMax | range::kIsInt;
  r.min = 0;
  r.max = 2147483647.0;
  return r;
}

// One custom gas record, of either size, as bytes.
std::span<uint8_t> RecordBytes(CGasInfo& gas, bool wide, int row) {
  return wide ? gas.customGas2[static_cast<size_t>(row)].bytes() : gas.customGas1[static_cast<size_t>(row)].bytes();
}

// Clearing the field first removes the tail of a longer old text. One byte is held back for the
// closing zero, so an 8-byte field keeps at most 7 bytes.
void PutText(std::vector<uint8_t>& rec, Field f, std::string_view text) {
  std::memset(rec.data() + f.offset, 0, f.width);
  std::memcpy(rec.data() + f.offset, text.data(), std::min<size_t>(text.size(), f.width - 1));
}

// Stores the low byte first: 0x01020304 becomes 04 03 02 01.
void PutU32(std::vector<uint8_t>& rec, Field f, uint32_t v) {
  for (int i = 0; i < 4; ++i) rec[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

int V227C(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int flag, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle grid = ControlAt(ctx, ctrls, 0);
  if (!grid) return 0;
  const int gridId = (*ctrls)[0];
  IControlView& view = View(ctx);
  CGasInfo& gas = d->Gas;
  const bool wide = gas.headerBlock.Get(header::SizeAllocated) > 128;
  const uint16_t lamp = gas.GetLampType();
  // The lamp type matters only for the narrow record; a wide one has a single layout.
  const std::vector<Column> columns = Columns(wide, !wide && (lamp == 3 || lamp == 5));
  // Kept so that a cell refused earlier gets its usual colour back once it passes.
  const int32_t normal = view.GetTextColor(grid);

  int onlyRow = -1, onlyCol = -1;
  // The flag can name one cell; then only that cell is checked and stored, and the read ends with
  // 1.
  const bool single = DecodeGridCellFlag(flag, &onlyRow, &onlyCol);
  if (single && (onlyRow < 0 || onlyRow >= 8 || onlyCol < 0 || onlyCol >= static_cast<int>(columns.size())))
    return 1;  // a cell outside the table has nothing to read
  for (int row = 0; row < 8; ++row) {
    if (single && row != onlyRow) continue;
    std::span<uint8_t> stored = RecordBytes(gas, wide, row);
    std::vector<uint8_t> work(stored.begin(), stored.end());
    for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
      if (single && col != onlyCol) continue;
      const Column& c = columns[static_cast<size_t>(col)];
      const std::string text = view.GridGetCell(grid, row, col);
      int ok = 0;
      switch (c.kind) {
        case Cell::Text: ok = ValidatePrintableText(ctx, gridId, text); break;
        case Cell::Float: ok = ValidateCellText(ctx, gridId, text, FloatRule()); break;
        case Cell::Int: ok = ValidateCellText(ctx, gridId, text, IntRule()); break;
      }
      if (!ok) {
        view.GridSetCellTextColor(grid, row, col, kRefusedTextColor);
        view.GridMarkCell(grid, row, col);
        return 0;
      }
      view.GridSetCellTextColor(grid, row, col, normal);
      if (c.kind == Cell::Text) {
        PutText(work, c.field, velmora::toAnsi(text));
      } else if (c.kind == Cell::Float) {
        const float v = static_cast<float>(ParseLeadingDouble(text));
        uint32_t raw;
        // The float's bits are stored, not its rounded value: 1.0 is 0x3F800000.
        std::memcpy(&raw, &v, 4);
        PutU32(work, c.field, raw);
        if (c.twin.width) PutU32(work, c.twin, raw);
      } else {
        PutU32(work, c.field, static_cast<uint32_t>(ParseLeadingInt(text)));
      }
      // Must run before the copy below, after which the two would always be equal and no change
      // would be noticed.
      const int differs = wide ? CompareGasEntry(work, stored) : CompareCustomGasEntry(work, stored);
      if (differs) ctx.configChanged = true;
      std::copy(work.begin(), work.end(), stored.begin());
      if (single) return 1;
    }
  }
  return 1;
}

}  // namespace

void AddCustomGasReads(ItemTable<ValidateItemHandler>& t) { t.Add(0x227C, V227C); }

}  // namespace cfgpro
