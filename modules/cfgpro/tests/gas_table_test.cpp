// Table 5, the gas table editor.
#include <gtest/gtest.h>

#include <cstring>

#include "cfgpro/builtin_gases.h"
#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro_fixtures.h"

using namespace cfgpro;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;
using Posted = FakeControlView::PostedMessage;

namespace {

// The item handler is a plain function without captures, so its count has to live at namespace
// level. The Editor constructor sets it back to 0.
int g_refills = 0;
int RecordRefill(CfgproContext&, CModuleData*, const std::vector<int>*, int, int) {
  ++g_refills;
  return 1;
}

// Takes the module's own tables and adds the counter under 0x5110, so a refill of the page shows
// up as a number while the code under test for 0x5011 stays the real one.
ItemTables TablesWithRefill() {
  ItemTables t = ModuleItemTables();
  t.controls.Add(0x5110, RecordRefill);
  return t;
}

// A gas table page with four controls and two filled rows, on a context of its own. The members
// ctx is built from stand before it and d, a reference into ctx.work, after it; that order must be
// kept, since members are initialised in the order of declaration.
struct Editor {
  FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  ItemTables tables = TablesWithRefill();
  CfgproContext ctx{record, view, tables};
  CModuleData& d = ctx.work;
  CtrlHandle grid, spin, edit, picker;
  // The ids stand in the order in which the read expects the controls: grid, gas count, name,
  // date. Tests that leave controls out shorten the list from its end.
  const std::vector<int> ctrls{1001, 1002, 1003, 1004};

  CtrlHandle Make(CtrlKind kind, int id) {
    CtrlDesc desc;
    desc.kind = kind;
    desc.id = id;
    const CtrlHandle h = view.Create(desc);
    ctx.pages.controls.RegisterControl(h, id, nullptr, config_controls::kSwShow);
    return h;
  }
  Editor() {
    grid = Make(CtrlKind::Grid, 1001);
    spin = Make(CtrlKind::SpinEdit, 1002);
    edit = Make(CtrlKind::Edit, 1003);
    picker = Make(CtrlKind::DateTime, 1004);
    for (int c = 0; c < 5; ++c) view.GridInsertColumn(grid, "c", 40);
    view.GridAddRow(grid, {"", "12.5", "ppm", "100", "200"});
    view.GridAddRow(grid, {"", "7", "ppm", "1", "2"});
    d.Gas.bottles.resize(2);
    d.Gas.bottleDates.resize(2);
    // The count, the text of the spin control and the number of grid rows all say 2, so a plain
    // read takes the rows instead of refilling the page.
    d.Gas.bottles[0].Set(bottle::GasCount, 2);
    view.SetText(spin, "2");
    view.SetText(edit, "Table one");
    g_refills = 0;
  }
  const uint8_t* Entry(int k) { return d.Gas.bottles[0].data() + bottle::GasOffset(static_cast<uint32_t>(k)); }
  // The revision goes into the upper 16 bits of the command word: sub 2 gives 0x25011. Flag 0
  // reads the whole table, while a GridCellFlag value picks a single cell.
  int Read(int flag = 0, int sub = 0) {
    return ReadItemFromControls(ctx, static_cast<uint32_t>(sub) << 16 | 0x5011, &d, &ctrls, 0, flag);
  }
};

// Puts n bytes together with the lowest first, so 0x7D 0x00 gives 125. At most four bytes fit the
// result.
uint32_t Le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

TEST(GasTableEditor, WholeTable) {
  Editor e;
  e.view.SetText(e.edit, "A name of twenty chr");
  ASSERT_EQ(e.Read(), 1);
  // The name entered has 20 characters and the field keeps the first 16, from byte 3 on.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.d.Gas.bottles[0].data() + 3), 16), "A name of twenty");
  // "12.5" is stored as the integer 125, with the number of decimals, 1, in the top three bits of
  // byte 5.
  EXPECT_EQ(Le(e.Entry(0), 4), 125u);
  EXPECT_EQ(e.Entry(0)[5] >> 5, 1);
  EXPECT_EQ(Le(e.Entry(0) + 63, 2), 100u);
  EXPECT_EQ(Le(e.Entry(1) + 65, 2), 2u);
  EXPECT_EQ(e.Entry(1)[9], 0xFF);  // no such built-in gas
  EXPECT_TRUE(e.ctx.configChanged);
  EXPECT_EQ(g_refills, 0);
  // A second read of unchanged controls must leave every byte as it was and must not raise the
  // flag again.
  e.ctx.configChanged = false;
  std::vector<uint8_t> snap(e.d.Gas.bottles[0].bytes().begin(), e.d.Gas.bottles[0].bytes().end());
  ASSERT_EQ(e.Read(), 1);
  EXPECT_FALSE(e.ctx.configChanged);
  for (size_t i = 0; i < snap.size(); ++i)
    if (snap[i] != e.d.Gas.bottles[0].bytes()[i]) ADD_FAILURE() << "byte " << i;
}

TEST(GasTableEditor, GasCountChangesRefillThePage) {
  Editor e;
  e.view.SetText(e.spin, "1");
  ASSERT_EQ(e.Read(), 1);
  EXPECT_EQ(g_refills, 1);
  EXPECT_EQ(e.d.Gas.bottles[0].Get(bottle::GasCount), 1u);
  EXPECT_EQ(Le(e.Entry(0), 4), 0u);  // rows not read in that call

  // 264 is 256 + 8, so a count cut to one byte before the check would pass as 8. Each value gets a
  // new Editor, which keeps the colours and messages of one case out of the next.
  for (const char* bad : {"9", "264", "-1"}) {
    Editor f;
    EnableValidationMessages(f.ctx);
    f.view.SetText(f.spin, bad);
    EXPECT_EQ(f.Read(), 0) << bad;
    EXPECT_EQ(f.d.Gas.bottles[0].Get(bottle::GasCount), 2u);
    EXPECT_EQ(f.view.GetTextColor(f.spin), kRefusedTextColor);
    EXPECT_EQ(f.view.posted, (std::vector<Posted>{{MSG_ITEM_RANGE_ERROR, 1002, 0}}));
  }
}

TEST(GasTableEditor, CellRules) {
  Editor e;
  EnableValidationMessages(e.ctx);
  // 0x20 >> 5 is 1, so entered values are multiplied by ten. 500000000 becomes 5000000000, past
  // the 4294967295 that four bytes hold; 400000000 becomes 4000000000 and fits.
  std::memset(e.d.Gas.bottles[0].data() + bottle::GasOffset(0) + 5, 0x20, 1);  // one decimal
  e.view.GridSetCell(e.grid, 0, 1, "500000000");
  EXPECT_EQ(e.Read(GridCellFlag(0, 1)), 0);
  EXPECT_EQ(e.view.posted, (std::vector<Posted>{{MSG_ITEM_CELL_RANGE_ERROR, 1001, 0}}));
  EXPECT_EQ(e.view.GridGetCellTextColor(e.grid, 0, 1), kRefusedTextColor);
  EXPECT_TRUE(e.view.IsCellMarked(e.grid, 0, 1));
  e.view.GridSetCell(e.grid, 0, 1, "400000000");
  EXPECT_EQ(e.Read(GridCellFlag(0, 1)), 1);
  // The column is stored in two bytes, so 65535 is the last value taken.
  e.view.GridSetCell(e.grid, 1, 4, "65536");
  EXPECT_EQ(e.Read(GridCellFlag(1, 4)), 0);
  e.view.GridSetCell(e.grid, 1, 4, "65535");
  EXPECT_EQ(e.Read(GridCellFlag(1, 4)), 1);
  EXPECT_EQ(Le(e.Entry(1) + 65, 2), 65535u);
  // A refused table name is red and stops the read.
  e.view.SetText(e.edit, " ");
  EXPECT_EQ(e.Read(), 0);
  EXPECT_EQ(e.view.GetTextColor(e.edit), kRefusedTextColor);
}

TEST(GasTableEditor, ChoosingABuiltInGas) {
  const std::vector<std::string> names = FillBuiltInGasNames();
  ASSERT_FALSE(names.empty());
  uint8_t gas = 0xFF;
  std::string name;
  // Looks for the first gas that has reference rows instead of naming one, so the test does not
  // hang on the order of the list. An index of 0xFF, given for an unknown name, fails the
  // comparison too.
  for (const std::string& n : names)
    if ((gas = FindBuiltInGasIndex(n)) < kToxicGasCount && !GetBuiltInCalRefs(gas).empty()) {
      name = n;
      break;
    }
  ASSERT_LT(gas, kToxicGasCount);
  // The two numbers sit on either side of the limit where the reference rows change from one list
  // to the other.
  for (uint32_t firmware : {13399u, 13400u}) {
    SCOPED_TRACE(firmware);
    Editor e;
    e.ctx.record.firmwareNumber = firmware;
    e.view.GridSetCell(e.grid, 0, 0, name);
    EXPECT_EQ(e.Read(GridCellFlag(0, 0)), 1);
    EXPECT_EQ(g_refills, 1);
    const size_t refs = (firmware >= 13400 ? GetBuiltInCalRefs(gas) : GetBuiltInCalRefsAlt(gas)).size();
    EXPECT_EQ(e.Entry(0)[67], refs);
    EXPECT_EQ(e.Entry(0)[9], gas);
    uint8_t rec[kToxicGasSize];
    ASSERT_TRUE(GetBuiltInGasName(gas, rec));
    EXPECT_EQ(e.Entry(0)[4], rec[68]);
    // The record's two-byte value is stored divided by four: 20 there would become 5 in the entry.
    EXPECT_EQ(Le(e.Entry(0) + 63, 2), Le(rec + 76, 2) >> 2);
    EXPECT_TRUE(e.ctx.configChanged);
  }
}

TEST(GasTableEditor, DatesAndPreconditions) {
  Editor e;
  // The weekday stands before the day in SystemTime, so 17 is the day of the month.
  e.view.SetDateTime(e.picker, SystemTime{2026, 5, 0, 17, 10, 0, 0, 0});
  ASSERT_EQ(e.Read(0, 2), 1);
  EXPECT_EQ(e.d.Gas.bottleDates[0].wDay, 17);
  EXPECT_TRUE(e.ctx.configChanged);
  e.ctx.configChanged = false;
  ASSERT_EQ(e.Read(0, 2), 1);
  EXPECT_FALSE(e.ctx.configChanged);
  // Revision 2 without its date picker.
  const std::vector<int> three{1001, 1002, 1003};
  // The date control is needed for revision 2 alone: three controls are refused there and enough
  // for revision 0, which in turn refuses two.
  EXPECT_EQ(ReadItemFromControls(e.ctx, 2u << 16 | 0x5011, &e.d, &three, 0, 0), 0);
  EXPECT_EQ(ReadItemFromControls(e.ctx, 0x5011, &e.d, &three, 0, 0), 1);
  const std::vector<int> two{1001, 1002};
  EXPECT_EQ(ReadItemFromControls(e.ctx, 0x5011, &e.d, &two, 0, 0), 0);
  EXPECT_EQ(ReadItemFromControls(e.ctx, 0x5011, &e.d, &three, 5, 0), 1);  // no such table
}
