// Table 5, per-sensor settings read from their page.
#include <gtest/gtest.h>

#include "read_fixture.h"

using namespace cfgpro;
using config_controls::CtrlKind;

namespace {

using Fixture = test::ReadFixture;
using test::Rule;

// Two sensors: one decimal shown with a scale of 1, none with a scale of 10.
struct SensorPage : Fixture {
  // The two sensors differ in how typed text becomes a stored number: the first turns 50.5 into
  // 505 through its decimal, the second turns 20 into 200 through its scale.
  SensorPage() {
    d.Sensors = {test::MakeSensor(1, 2, 0, 2, 1, 1), test::MakeSensor(3, 4, 1, 2, 10, 0)};
  }
};

// The bounds apply to the number as typed, before scaling: with a scale of 10, an entry of 20 is
// checked as 20 and stored as 200. The rule has no integer flag, so decimals are left to each
// sensor's resolution.
const RangeDef kLimit = Rule(range::kMin | range::kMax, 0, 1000);

}  // namespace

// Size and lookups together pin the exact set of keys, so a key added to or dropped from the table
// must be changed here too.
TEST(SensorReads, KeysAreThoseOfTheSensorPages) {
  ItemTable<ValidateItemHandler> t;
  AddSensorReads(t);
  const uint16_t keys[] = {0x2223, 0x2225, 0x2227, 0x2229, 0x2643, 0x2644, 0x4278, 0x4279, 0x425A, 0x427F};
  EXPECT_EQ(t.size(), std::size(keys));
  for (uint16_t k : keys) EXPECT_TRUE(t.Has(k)) << std::hex << k;
}

TEST(SensorReads, AlarmLimits) {
  // Each key is paired with the limit slot it writes. The four keys share one behaviour, so the
  // same steps run for all of them.
  const std::pair<uint16_t, uint32_t> items[] = {{0x2223, 1}, {0x2225, 2}, {0x2227, 5}, {0x2229, 6}};
  for (auto [key, slot] : items) {
    for (bool messages : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << key << " messages " << messages);
      SensorPage f;
      messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
      const CtrlHandle a = f.Make(CtrlKind::Edit, 100, &kLimit), b = f.Make(CtrlKind::Edit, 101, &kLimit);
      f.view.SetText(a, "50.5");
      f.view.SetText(b, "20");
      EXPECT_EQ(f.Read(key, {100, 101}), 1);
      EXPECT_EQ(f.d.Sensors[0].Get(sensor::Limit(slot)), 505u);
      EXPECT_EQ(f.d.Sensors[1].Get(sensor::Limit(slot)), 200u);
      // The first sensor's entry breaks its resolution; with messages off
      // the second is still read.
      f.view.SetText(a, "50.55");
      f.view.SetText(b, "30");
      EXPECT_EQ(f.Read(key, {100, 101}), 0);
      EXPECT_EQ(f.d.Sensors[0].Get(sensor::Limit(slot)), 505u);
      // With messages on the read stops at the first refusal and the second sensor keeps 200. With
      // them off 30 is read and stored as 300, though the item as a whole still returns 0.
      EXPECT_EQ(f.d.Sensors[1].Get(sensor::Limit(slot)), messages ? 200u : 300u);
      EXPECT_EQ(f.view.posted.size(), messages ? 1u : 0u);
      // Two sensors need two controls.
      EXPECT_EQ(f.Read(key, {100}), 0);
    }
  }
}

TEST(SensorReads, Intervals) {
  for (auto [key, field] : {std::pair{0x2643, sensor::BumpInterval}, {0x2644, sensor::CalInterval}}) {
    SCOPED_TRACE(key);
    SensorPage f;
    const RangeDef days = Rule(range::kIsInt | range::kMin | range::kMax, 1, 365);
    const CtrlHandle h = f.Make(CtrlKind::Edit, 100, &days);
    f.view.SetText(h, "30");
    // Index 1 selects the second sensor; the single control belongs to whichever sensor the index
    // names.
    EXPECT_EQ(f.Read(key, {100}, 1), 1);
    EXPECT_EQ(f.d.Sensors[1].Get(field), 30u);
    EXPECT_EQ(f.Read(key, {100}, 2), 1);  // no such sensor
    f.view.SetText(h, "400");
    EXPECT_EQ(f.Read(key, {100}, 1), 0);
    // The control still shows the refused 400. Once disabled it is passed over: the read succeeds
    // and the stored 30 remains.
    f.view.Enable(h, false);
    EXPECT_EQ(f.Read(key, {100}, 1), 1);
    EXPECT_EQ(f.d.Sensors[1].Get(field), 30u);
  }
}

TEST(SensorReads, GasChoiceByName) {
  SensorPage f;
  const CtrlHandle cal = f.Combo(100, "Isobutylene||Nope", 0), meas = f.Combo(101, "Benzene", 0);
  // The third control holds the full gas list. The other two may offer a shorter one, so their
  // choice is looked up here by name and the position in this list is stored.
  f.Combo(102, "Acetone||Benzene||Isobutylene", 0);
  // Starts at 9, a position the full list does not have, so that the expected 2 can only come from
  // the read.
  f.d.Sensors[0].Set(sensor::CalGasIndex, 9);
  EXPECT_EQ(f.Read(0x425A, {100, 101, 102}), 1);
  // Isobutylene is entry 0 of its own combo but entry 2 of the full list.
  EXPECT_EQ(f.d.Sensors[0].Get(sensor::CalGasIndex), 2u);
  EXPECT_EQ(f.d.Sensors[0].Get(sensor::MeasGasIndex), 1u);
  f.view.SetCurSel(cal, 1);  // not in the full list: kept
  EXPECT_EQ(f.Read(0x425A, {100, 101, 102}), 1);
  EXPECT_EQ(f.d.Sensors[0].Get(sensor::CalGasIndex), 2u);
  // Without the full list the names cannot be turned into positions, so the item is refused.
  EXPECT_EQ(f.Read(0x425A, {100, 101}), 0);
  (void)meas;
}

TEST(SensorReads, GasChoiceByItemData) {
  SensorPage f;
  // Each table lists gas numbers, and the record stores a position in the table, not the gas
  // number.
  f.d.Gas.igtTables = {{kIgtLel, {9, 5}}, {kIgtCustom, {0, 1, 2, 3}}};
  const intptr_t count = static_cast<intptr_t>(kBuiltInGasCount);
  const CtrlHandle cal = f.Combo(100, "Methane||Bad", 0), meas = f.Combo(101, "Custom 3", 0);
  // The third control is a static text here, so there is no full list to search and the gas comes
  // from the item data of the chosen entries.
  f.Make(CtrlKind::Static, 102);
  // The table goes in the high half and the gas number in the low half. Gas 5 is the second number
  // in {9, 5}, so the stored index is 1.
  f.view.SetItemData(cal, 0, intptr_t{kIgtLel} << 16 | 5);
  f.view.SetItemData(cal, 1, count + 8);
  // Numbers from the built-in count upward mean custom gases, so count + 3 is stored as custom gas
  // 3.
  f.view.SetItemData(meas, 0, count + 3);
  EXPECT_EQ(f.Read(0x427F, {100, 101, 102}), 1);
  const StruSensor& s = f.d.Sensors[0];
  EXPECT_EQ(s.Get(sensor::CalIgtType), uint32_t{kIgtLel});
  EXPECT_EQ(s.Get(sensor::CalGasIndex), 1u);
  EXPECT_EQ(s.Get(sensor::MeasIgtType), uint32_t{kIgtCustom});
  EXPECT_EQ(s.Get(sensor::MeasGasIndex), 3u);
  // A ninth custom gas does not exist: refused without a word.
  f.view.SetCurSel(cal, 1);
  EXPECT_EQ(f.Read(0x427F, {100, 101, 102}), 0);
  EXPECT_TRUE(f.view.posted.empty());
  EXPECT_EQ(f.d.Sensors[0].Get(sensor::CalGasIndex), 1u);
}

TEST(SensorReads, GasBottleRow) {
  SensorPage f;
  f.d.Gas.calRefs.resize(2);
  f.d.Gas.calRefs[1].Set(calref::Index, 1);  // socket of sensor 1
  // The bounds 1 to 3 match the three grid rows: the typed number counts rows from one, while grid
  // calls count from zero.
  const RangeDef rows = Rule(range::kIsInt | range::kMin | range::kMax, 1, 3);
  const CtrlHandle edit = f.Make(CtrlKind::Edit, 100, &rows), grid = f.Make(CtrlKind::Grid, 101);
  f.view.GridInsertColumn(grid, "Gas", 40);
  f.view.GridInsertColumn(grid, "Level", 40);
  for (int i = 0; i < 3; ++i) f.view.GridAddRow(grid, {"g", "1"});
  f.view.SetText(edit, "2");
  EXPECT_EQ(f.Read(0x4278, {100, 101}, 1), 1);
  EXPECT_EQ(f.d.Gas.calRefs[1].Get(calref::CalRefIndex), 2u);
  EXPECT_TRUE(f.ctx.configChanged);
  // Number 2 is the second row.
  EXPECT_EQ(f.view.GridGetCellBackColor(grid, 1, 1), 0x4040FFu);
  // The row after the chosen one must not take the highlight colour.
  EXPECT_EQ(f.view.GridGetCellBackColor(grid, 2, 0), 0xFF000000u);
  // A chosen cell fills the number in and reports no change yet.
  EXPECT_EQ(f.Read(0x4278, {100, 101}, 1, GridCellFlag(2, 0)), 0);
  EXPECT_EQ(f.view.GetText(edit), "3");
  // A sensor without a bottle: nothing to read.
  EXPECT_EQ(f.Read(0x4278, {100, 101}, 0), 1);
}

TEST(SensorReads, UserGasList) {
  SensorPage f;
  // Position 0 holds gas 7 and position 1 holds gas 1, so the position found differs from the
  // number shown in the grid.
  f.d.Gas.igtTables = {{kIgtLel, {7, 1}}};
  const CtrlHandle grid = f.Make(CtrlKind::Grid, 100);
  for (const char* t : {"Kind", "Gas", "Name"}) f.view.GridInsertColumn(grid, t, 40);
  f.view.GridAddRow(grid, {"", "2 - Gas", ""});
  // Names the table for the first row; the read then stores the gas position of that row in
  // element 0.
  f.d.Gas.my_gas_list[4] = kIgtLel;
  // A page write names no cell: every row is read, so a cell the write
  // overtook still counts; a second read finds nothing changed.
  EXPECT_EQ(f.Read(0x4279, {100}), 1);
  EXPECT_EQ(f.d.Gas.my_gas_list[0], 1);
  // The cell is cut down to the bare number once it has been read.
  EXPECT_EQ(f.view.GridGetCell(grid, 0, 1), "2");
  EXPECT_TRUE(f.ctx.configChanged);
  f.ctx.configChanged = false;
  EXPECT_EQ(f.Read(0x4279, {100}), 1);
  EXPECT_FALSE(f.ctx.configChanged);
  // The stored position and the cell are put back so that the read naming a cell has something to
  // change again.
  f.d.Gas.my_gas_list[0] = 0;
  f.view.GridSetCell(grid, 0, 1, "2 - Gas");
  EXPECT_EQ(f.Read(0x4279, {100}, 0, GridCellFlag(0, 1)), 1);
  EXPECT_EQ(f.view.GridGetCell(grid, 0, 1), "2");
  EXPECT_EQ(f.d.Gas.my_gas_list[0], 1);  // gas number 2 (index 1) is position 1
  EXPECT_EQ(f.view.GridGetCell(grid, 0, 2), f.d.Gas.GetSensorGasName(1, kIgtLel));
  EXPECT_TRUE(f.ctx.configChanged);
  EXPECT_EQ(f.Read(0x4279, {}, 0, GridCellFlag(0, 1)), 0);  // no grid
}
