// Table 5, the custom gas grid read back into the gas library.
#include <gtest/gtest.h>

#include <cstring>

#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro_fixtures.h"

using namespace cfgpro;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;
using Posted = FakeControlView::PostedMessage;

namespace {

// A simulated view holds one grid of eight rows under id 1001, and Read passes it through the item
// reader into the working data that d refers to. The members depend on their order: ctx is built
// from record and view, and d binds to ctx.work, so both must follow what they use.
struct GridPage {
  FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx{record, view};
  CModuleData& d = ctx.work;
  CtrlHandle grid;
  const std::vector<int> ctrls{1001};

  explicit GridPage(int columns) {
    CtrlDesc desc;
    desc.kind = CtrlKind::Grid;
    desc.id = 1001;
    grid = view.Create(desc);
    ctx.pages.controls.RegisterControl(grid, 1001, nullptr, config_controls::kSwShow);
    for (int col = 0; col < columns; ++col) view.GridInsertColumn(grid, "c" + std::to_string(col), 40);
    // Columns past the first three hold "1.5", except the last five, which hold the whole number
    // "25". With 13 columns that gives decimals in 3 to 7 and whole numbers in 8 to 12; with 16,
    // decimals in 3 to 10 and whole numbers in 11 to 15.
    for (int row = 0; row < 8; ++row) {
      std::vector<std::string> cells = {"Gas " + std::to_string(row), "C" + std::to_string(row), "74-82-8"};
      while (static_cast<int>(cells.size()) < columns) cells.push_back(cells.size() < columns - 5u ? "1.5" : "25");
      view.GridAddRow(grid, cells);
    }
  }
  // Flag 0 reads the whole grid, while a GridCellFlag value narrows the read to the record of that
  // cell. The result is 1 when the cells are accepted and 0 on a refusal.
  int Read(int flag = 0) { return ReadItemFromControls(ctx, 0x227C, &d, &ctrls, 0, flag); }
  float FloatAt(const GasRecord& r, uint32_t offset) const { return r.GetFloat(Field{offset, 4}); }
};

}  // namespace

TEST(CustomGasGrid, WholeGridIntoTheFirstFormat) {
  GridPage p(13);
  p.view.GridSetCell(p.grid, 3, 4, "0.85");
  p.view.GridSetCell(p.grid, 3, 8, "100");
  ASSERT_EQ(p.Read(), 1);
  const GasRecord& r = p.d.Gas.customGas1[3];
  EXPECT_EQ(r.GetNarrow(gasrec::Name), "Gas 3");
  EXPECT_EQ(r.GetNarrow(gasrec::Formula), "C3");
  EXPECT_FLOAT_EQ(p.FloatAt(r, 84), 0.85f);
  EXPECT_EQ(r.Get(Field{104, 4}), 100u);  // layout A: the high alarm at 104
  EXPECT_EQ(r.Get(Field{124, 4}), 0u);
  EXPECT_TRUE(p.ctx.configChanged);
  // Cleared by hand so that the second read shows its own effect: storing equal values again must
  // not count as a change.
  p.ctx.configChanged = false;
  ASSERT_EQ(p.Read(), 1);
  EXPECT_FALSE(p.ctx.configChanged);
}

TEST(CustomGasGrid, LayoutBKeepsTheLelFactorTwice) {
  GridPage p(13);
  // The version has to be set before the read, because it selects the layout: offset 104 now takes
  // the 2.5 of column 7 instead of the high alarm, and column 12 lands at 124.
  p.d.Gas.headerBlock.Set(header::Version, 3);
  p.view.GridSetCell(p.grid, 0, 7, "2.5");
  p.view.GridSetCell(p.grid, 0, 12, "77");
  ASSERT_EQ(p.Read(), 1);
  const GasRecord& r = p.d.Gas.customGas1[0];
  EXPECT_FLOAT_EQ(p.FloatAt(r, 96), 2.5f);
  EXPECT_FLOAT_EQ(p.FloatAt(r, 104), 2.5f);
  EXPECT_EQ(r.Get(Field{124, 4}), 77u);
}

TEST(CustomGasGrid, SecondFormatHasSixteenColumns) {
  GridPage p(16);
  // This allocated size sends the rows to customGas2 instead of customGas1.
  p.d.Gas.headerBlock.Set(header::SizeAllocated, 144);
  p.view.GridSetCell(p.grid, 7, 10, "3.25");
  p.view.GridSetCell(p.grid, 7, 15, "500");
  ASSERT_EQ(p.Read(), 1);
  const GasSlot& r = p.d.Gas.customGas2[7];
  EXPECT_FLOAT_EQ(r.GetFloat(Field{108, 4}), 3.25f);
  EXPECT_EQ(r.Get(Field{132, 4}), 500u);
  EXPECT_EQ(r.Get(Field{112, 4}), 0u);  // not one of the columns
}

// The cases sit on the edges of each rule: column 4 takes 0.01 but not 0.005, and column 9 takes
// whole numbers up to 2147483647 but neither that plus one nor a negative.
TEST(CustomGasGrid, CellRules) {
  struct Case {
    int col;
    const char* text;
    int ok;
    int message;
  } cases[] = {
      {1, "", 0, MSG_ITEM_TEXT_ERROR},       {0, "caf\xC3\xA9", 0, MSG_ITEM_TEXT_ERROR},
      {4, "0", 0, MSG_ITEM_CELL_RANGE_ERROR}, {4, "0.005", 0, MSG_ITEM_CELL_RANGE_ERROR},
      {4, "0.01", 1, 0},                      {4, "1.2.3", 0, MSG_ITEM_CELL_RANGE_ERROR},
      {9, "-1", 0, MSG_ITEM_CELL_RANGE_ERROR}, {9, "2147483648", 0, MSG_ITEM_CELL_RANGE_ERROR},
      {9, "2147483647", 1, 0},                {9, "1.5", 0, MSG_ITEM_CELL_RANGE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.col << " '" << c.text << "'");
    GridPage p(13);
    EnableValidationMessages(p.ctx);
    // A copy, not a reference, so the record can still be compared after the read.
    const GasRecord before = p.d.Gas.customGas1[5];
    p.view.GridSetCell(p.grid, 5, c.col, c.text);
    // The changed cell alone: only its record is read.
    EXPECT_EQ(p.Read(GridCellFlag(5, c.col)), c.ok);
    if (c.ok) {
      EXPECT_TRUE(p.view.posted.empty());
      EXPECT_EQ(p.view.GridGetCellTextColor(p.grid, 5, c.col), -1);
      EXPECT_TRUE(p.ctx.configChanged);
      // Row 4 has valid cells too, so an empty record there proves that the read kept to row 5.
      EXPECT_TRUE(p.d.Gas.customGas1[4] == GasRecord());
    } else {
      EXPECT_EQ(p.view.posted, (std::vector<Posted>{{c.message, 1001, 0}}));
      EXPECT_EQ(p.view.GridGetCellTextColor(p.grid, 5, c.col), kRefusedTextColor);
      EXPECT_TRUE(p.view.IsCellMarked(p.grid, 5, c.col));
      EXPECT_TRUE(p.d.Gas.customGas1[5] == before);
    }
  }
}

TEST(CustomGasGrid, RefusalStopsTheRead) {
  GridPage p(13);
  DisableValidationMessages(p.ctx);
  p.view.GridSetCell(p.grid, 2, 1, "");
  EXPECT_EQ(p.Read(), 0);
  // Rows are stored in order and not rolled back: row 1 stays, and row 3 is never reached.
  EXPECT_EQ(p.d.Gas.customGas1[1].GetNarrow(gasrec::Name), "Gas 1");
  EXPECT_EQ(p.d.Gas.customGas1[2].GetNarrow(gasrec::Formula), "");
  EXPECT_EQ(p.d.Gas.customGas1[3].GetNarrow(gasrec::Name), "");
  EXPECT_EQ(p.view.beeps, 1);  // messages off: a beep instead
  EXPECT_TRUE(p.view.posted.empty());
  // An empty control list is refused, unlike a list whose first control was never registered.
  const std::vector<int> none;
  EXPECT_EQ(ReadItemFromControls(p.ctx, 0x227C, &p.d, &none, 0, 0), 0);
  const std::vector<int> missing{1999};
  EXPECT_EQ(ReadItemFromControls(p.ctx, 0x227C, &p.d, &missing, 0, 0), 1);  // first control hidden: not read
}
