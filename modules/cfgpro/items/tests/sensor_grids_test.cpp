// Item table 3: the sensor grids and the gas choice combos.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cfgpro/builtin_gases.h"
#include "cfgpro/controls_table.h"
#include "cfgpro_fixtures.h"

namespace cfgpro {
namespace {

using config_controls::CtrlDesc;
using config_controls::CtrlHandle;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

struct Page : test::ControlPage<> {
  explicit Page(uint32_t instrument = 0x00000105) : ControlPage(instrument, 2001) {
    modkit::SensorTable::Builder b;
    // IDs are hexadecimal, so "88" is the sensor that FactorTests creates as 136. Its two SubIDs
    // separate a PID sensor from one of another category.
    EXPECT_TRUE(b.AddXml(R"(<content>
  <Sensor ID="1" SubID="1" Category="1"><Name2>LEL</Name2></Sensor>
  <Sensor ID="2" SubID="1" Category="4"><Name2>O2</Name2></Sensor>
  <Sensor ID="3" SubID="1" Category="8"><Name2>QEL</Name2></Sensor>
  <Sensor ID="88" SubID="1" Category="2"><Name2>PID</Name2></Sensor>
  <Sensor ID="88" SubID="2" Category="7"><Name2>Other</Name2></Sensor>
</content>)"));
    ctx.sensors = std::move(b).Build();
  }
  // Returns a reference to the live control. A test that keeps it sees the result of each later
  // show without asking again. The id must exist on the page.
  const FakeControlView::Control& C(int id) const { return *view.Find(H(id)); }
  int Show(uint32_t word, const std::vector<int>& ids, int index = 0) {
    // Takes the whole item word, unlike a bare key: 0x34143 is layout 3 of item 0x4143.
    return ShowItemInControls(ctx, word, &d, &ids, index);
  }
  std::vector<std::string> Items(int id) const {
    std::vector<std::string> out;
    for (int i = 0; i < view.GetCount(H(id)); ++i) out.push_back(view.GetItemText(H(id), i));
    return out;
  }
};

// Expected labels are taken from the built-in table itself, so the tests depend on gas numbers and
// not on how the names are spelled.
std::string BuiltInName(uint32_t g) { return RecordName(BuiltInGasRecord(0, g)); }

void PutRemoteMessage(CModuleData& d, int entry, const uint8_t time[6], std::string_view text) {
  auto table = d.area.Raw(area::RemoteMessages);
  // An entry is 39 bytes: 6 of time and 33 of text. The write goes through to the module's own
  // data.
  uint8_t* e = table.data() + 39 * entry;
  std::memcpy(e, time, 6);
  // Clearing first ends a short text with a zero and removes what an earlier message left. The
  // copy below stops at 33 bytes, so a longer text fills the field without a terminator and never
  // reaches the next entry.
  std::memset(e + 6, 0, 33);
  std::memcpy(e + 6, text.data(), std::min<size_t>(text.size(), 33));
}

TEST(SensorGrids, KeysAreRegistered) {
  const auto keys = ControlsTableKeys();
  for (uint16_t k : {0x415A, 0x417F, 0x7567, 0x2726, 0x413B})
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), k) != keys.end()) << std::hex << k;
  // This item is looked up in the validation table, not among the items that fill controls.
  EXPECT_TRUE(ModuleItemTables().validate.Has(0x4243));
}

TEST(SensorGrids, RemoteMessages) {
  Page p;
  const auto ids = p.List({CtrlKind::Grid, CtrlKind::Button});
  const uint8_t when[6] = {24, 3, 9, 14, 5, 0};
  // With no messages stored the show still succeeds and sets up the columns.
  EXPECT_EQ(p.Show(0x7567, ids), 1);
  EXPECT_EQ(p.C(ids[0]).columns, (std::vector<std::pair<std::string, int>>{{"Time", 60}, {"Message", 120}}));
  EXPECT_TRUE(p.C(ids[0]).rows.empty());

  // Entries 1 and 4 are filled and the rest are empty. The grid skips the empty ones and keeps the
  // order, so they become rows 0 and 1.
  PutRemoteMessage(p.d, 1, when, "second");
  // Thirty-three characters and no terminator: read within the entry.
  PutRemoteMessage(p.d, 4, when, std::string(33, 'x') + "spill");
  // The second pass proves that a repeated show replaces the rows. If it appended, there would be
  // four.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(p.Show(0x7567, ids), 1);
    const auto& rows = p.C(ids[0]).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], "second");
    EXPECT_EQ(rows[1][1], std::string(33, 'x'));
    // Only the presence of the time is checked, which keeps the test free of the date format.
    EXPECT_FALSE(rows[0][0].empty());
    EXPECT_FALSE(p.C(ids[0]).cellEditable.at({1, 1}));
  }
  EXPECT_TRUE(p.view.IsEnabled(p.H(ids[1])));
  // Without the editing bit the button is disabled, but the messages are still listed.
  p.ctx.record.accessMask = 0x01;
  p.Show(0x7567, ids);
  EXPECT_FALSE(p.view.IsEnabled(p.H(ids[1])));

  // The button is required, and of its kind.
  EXPECT_EQ(p.Show(0x7567, {ids[0]}), 0);
  EXPECT_EQ(p.Show(0x7567, p.List({CtrlKind::Grid, CtrlKind::Edit})), 0);
}

std::shared_ptr<const CrossCalMessage> CrossCal(int count, bool enabled,
                                                std::initializer_list<std::array<uint32_t, 3>> gases) {
  auto m = std::make_shared<CrossCalMessage>();
  // The count is passed apart from the list so that a test can make the two disagree.
  m->set_cross_gasnum(static_cast<uint32_t>(count));
  m->set_enable_crosscal(enabled);
  for (const auto& g : gases) {
    auto* e = m->add_gas_crosscal();
    e->set_gas_id(g[0]);
    // The factor is in hundredths: 125 is shown as 1.25 and 80 as 0.80.
    e->set_cfvalue(g[1]);
    e->set_crosscal_time(g[2]);
  }
  return m;
}

TEST(SensorGrids, CrossCalibration) {
  Page p;
  // Only the second sensor gets a cross calibration block. The first serves as the refused case
  // without one.
  p.d.Sensors = {test::MakeSensor(1, 1, 0), test::MakeSensor(2, 1, 1)};
  p.d.Sensors[1].CrossCal = CrossCal(2, false, {{1, 125, 30}, {3, 80, 300}});
  const auto ids = p.List({CtrlKind::Check, CtrlKind::Grid, CtrlKind::Check});
  // The box is ticked beforehand, so finding it clear afterwards shows that the disabled state was
  // really written.
  p.view.SetCheck(p.H(ids[0]), 1);
  EXPECT_EQ(p.Show(0x2726, ids, 1), 1);
  const auto& grid = p.C(ids[1]);
  // The time is shown as a single byte: 300 becomes 300 - 256 = 44. The gas ids 1 and 3 give the
  // names HCL and NO2.
  EXPECT_EQ(grid.rows, (std::vector<std::vector<std::string>>{{"HCL", "1.25", "30"}, {"NO2", "0.80", "44"}}));
  EXPECT_EQ(p.view.GetCheck(p.H(ids[0])), 0);
  EXPECT_EQ(p.view.GetCheck(p.H(ids[2])), 1);
  // Widened to the header: 19 characters of 7 pixels, x 1.2, + 6.
  ASSERT_EQ(grid.columns.size(), 3u);
  EXPECT_EQ(grid.columns[0].second, 100);
  EXPECT_EQ(grid.columns[1].second, 100);
  EXPECT_EQ(grid.columns[2].second, 150);
  EXPECT_EQ(grid.cellValidChars.at({0, 1}), "0123456789.");

  // A count past the list stops at the list's end.
  p.d.Sensors[1].CrossCal = CrossCal(9, true, {{0, 100, 1}});
  EXPECT_EQ(p.Show(0x2726, ids, 1), 1);
  EXPECT_EQ(p.C(ids[1]).rows, (std::vector<std::vector<std::string>>{{"HF", "1.00", "1"}}));
  EXPECT_EQ(p.view.GetCheck(p.H(ids[0])), 1);

  struct Refused {
    const char* why;
    std::function<void(Page&)> change;
    int index;
  } refused[] = {
      {"not installed", [](Page& q) { q.d.Sensors[1].Set(sensor::Installed, 0); }, 1},
      {"no block", [](Page&) {}, 0},
      {"no gases", [](Page& q) { q.d.Sensors[1].CrossCal = CrossCal(0, true, {}); }, 1},
      {"index past", [](Page&) {}, 2},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    r.change(p);
    p.Show(0x2726, ids, 1);  // what was shown stays
    // The row count is taken before the refused call and compared after it, since a refusal must
    // not empty the grid.
    const size_t rows = p.C(ids[1]).rows.size();
    EXPECT_EQ(p.Show(0x2726, ids, r.index), 0);
    EXPECT_EQ(p.C(ids[1]).rows.size(), rows);
  }
  // The third control is required, even though the sensor and its block would be fine.
  EXPECT_EQ(p.Show(0x2726, {ids[0], ids[1]}, 1), 0);
}

TEST(SensorGrids, SensorSockets) {
  constexpr uint32_t k3Gpid = 0x00140105;
  Page p(k3Gpid);
  for (uint8_t socket : {0, 1, 2}) {
    // Sensor ids 1 to 3 go into sockets 0 to 2, each with a name of its own, so a row that shows
    // the wrong socket is noticed.
    StruSensor s = test::MakeSensor(static_cast<uint8_t>(1 + socket), 1, socket);
    s.NameA = std::string("Sensor") + char('A' + socket);
    // Ten characters are a serial without its prefix and are shown as "S01234567890". The
    // nine-character one in socket 1 is shown as it is.
    s.SerialA = socket == 1 ? "123456789" : "1234567890";
    p.d.Sensors.push_back(s);
  }
  const auto ids = p.List({CtrlKind::Grid, CtrlKind::Edit});
  // The edit's text limit sets the length of the serial mask, so it must be set before the show. A
  // limit of 10 gives ten "A" and the prefix "S0" followed by eight places.
  p.view.LimitText(p.H(ids[1]), 10);
  EXPECT_EQ(p.Show(0x413B, ids), 1);
  EXPECT_EQ(p.d.MaxSensor, 3);
  const auto& grid = p.C(ids[0]);
  ASSERT_EQ(grid.rows.size(), 3u);
  EXPECT_EQ(grid.rows[0], (std::vector<std::string>{"1", "SensorA", "S01234567890"}));
  EXPECT_EQ(grid.rows[1], (std::vector<std::string>{"2", "SensorB", "123456789"}));
  // A socket offers the names that fit it and "N/A" for leaving it empty. The first column counts
  // sockets from 1.
  EXPECT_EQ(grid.cellOptions.at({2, 1}), (std::vector<std::string>{"SensorC", "N/A"}));
  EXPECT_EQ(grid.cellMasks.at({0, 2}), (std::pair<std::string, std::string>{"AAAAAAAAAA", "S0________"}));
  EXPECT_TRUE(grid.cellEditable.at({0, 2}));
  EXPECT_FALSE(grid.cellEditable.at({0, 0}));
  EXPECT_EQ(grid.columns[0].second, 80);

  // A kind supported in sockets 0 and 1 but fitted in socket 1 is offered
  // in row 2 only; an empty socket shows N/A and no serial to edit.
  SensorSlot extra{0, 2, 1, "SensorB", ""};
  p.d.SupportedSensors[0x000201] = extra;
  // One more socket than there are sensors, which produces the empty fourth row.
  p.d.MaxSensor = 4;
  p.ctx.record.accessMask = 0x01;
  EXPECT_EQ(p.Show(0x413B, ids), 1);
  EXPECT_EQ(grid.cellOptions.at({0, 1}), (std::vector<std::string>{"SensorA", "N/A"}));
  EXPECT_EQ(grid.cellOptions.at({1, 1}), (std::vector<std::string>{"SensorB", "N/A"}));
  EXPECT_EQ(grid.rows[3], (std::vector<std::string>{"4", "N/A", ""}));
  EXPECT_FALSE(grid.cellEditable.at({3, 2}));
  // Basic user: the fitted sockets cannot be changed.
  EXPECT_FALSE(grid.cellEditable.at({0, 1}));
  EXPECT_FALSE(grid.cellEditable.at({0, 2}));

  EXPECT_EQ(p.Show(0x413B, p.List({CtrlKind::Grid, CtrlKind::Combo})), 0);
  // Elsewhere the prefix is "SC".
  Page q;
  // The same sensors on the default instrument, so a different prefix can only come from the
  // instrument. With a limit of 4, two places remain after "SC".
  q.d.Sensors = p.d.Sensors;
  const auto qids = q.List({CtrlKind::Grid, CtrlKind::Edit});
  q.view.LimitText(q.H(qids[1]), 4);
  q.Show(0x413B, qids);
  EXPECT_EQ(q.C(qids[0]).cellMasks.at({0, 2}), (std::pair<std::string, std::string>{"AAAA", "SC__"}));
}

TEST(GasChoice, BuiltInTable) {
  Page p;
  p.d.Sensors = {test::MakeSensor(1, 1, 0)};  // LEL
  // Gas 145 has an LEL factor and gas 7 has none. The first is therefore offered to an LEL sensor
  // and the second is not.
  p.d.Sensors[0].Set(sensor::CalGasIndex, 145);
  p.d.Sensors[0].Set(sensor::MeasGasIndex, 7);
  const auto ids = p.List({CtrlKind::Combo, CtrlKind::Combo, CtrlKind::Combo});
  // Without a list the gases with an LEL factor are offered.
  EXPECT_EQ(p.Show(0x415A, ids), 1);
  // The third combo holds the complete built-in table, without regard to the sensor.
  EXPECT_EQ(p.Items(ids[2]).size(), kBuiltInGasCount);
  const auto offered = p.Items(ids[0]);
  EXPECT_NE(std::find(offered.begin(), offered.end(), BuiltInName(145)), offered.end());
  EXPECT_EQ(std::find(offered.begin(), offered.end(), BuiltInName(7)), offered.end());
  EXPECT_EQ(p.view.GetItemText(p.H(ids[0]), p.view.GetCurSel(p.H(ids[0]))), BuiltInName(145));
  // The measurement gas is not among the offered ones, so nothing is selected. A fallback to the
  // first entry would show a gas that is not set.
  EXPECT_EQ(p.view.GetCurSel(p.H(ids[1])), -1);
  EXPECT_EQ(p.d.info.sensor_config_info(0).cal_gas_index(), 145u);

  // Once the library has a list for the sensor's type, the list decides alone: gas 7 is now
  // offered despite its missing factor, and the order is that of the list.
  p.d.Gas.igtTables = {{kIgtLel, {5, 7}}};
  EXPECT_EQ(p.Show(0x415A, ids), 1);
  EXPECT_EQ(p.Items(ids[0]), (std::vector<std::string>{BuiltInName(5), BuiltInName(7)}));
  EXPECT_EQ(p.Items(ids[1]), p.Items(ids[0]));
  EXPECT_EQ(p.view.GetItemText(p.H(ids[1]), p.view.GetCurSel(p.H(ids[1]))), BuiltInName(7));

  EXPECT_EQ(p.Show(0x415A, {ids[0], ids[1]}), 0);
  EXPECT_EQ(p.Show(0x415A, p.List({CtrlKind::Combo, CtrlKind::Edit, CtrlKind::Combo})), 0);
  // One sensor is fitted, so index 1 is past the end.
  EXPECT_EQ(p.Show(0x415A, ids, 1), 0);
}

TEST(GasChoice, LoadedLibrary) {
  Page p;
  p.d.Sensors = {test::MakeSensor(1, 1, 0)};
  StruSensor& s = p.d.Sensors[0];
  s.Set(sensor::SupportIgtType, kIgtLel);
  s.Set(sensor::CalIgtType, kIgtLel);
  // With a loaded library the index is a position in the table of the given type, not a gas
  // number. Position 1 of {0, 130, 145} is gas 130.
  s.Set(sensor::CalGasIndex, 1);
  s.Set(sensor::MeasIgtType, kIgtCustom);
  s.Set(sensor::MeasGasIndex, 2);
  // Isobutylene and Methane have LEL factors, Acetaldehyde none.
  p.d.Gas.igtTables = {{kIgtLel, {0, 130, 145}}, {kIgtCustom, {0, 1, 2, 3, 4, 5, 6, 7}}};
  p.d.Gas.customGas1[2].SetRaw(gasrec::Name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("Mine"), 4));
  const float lel = 1.5f;
  // The factor makes custom gas 2 fit the LEL sensor. Custom gas 3 gets a name but no factor, and
  // so must not be offered.
  p.d.Gas.customGas1[2].SetFloat(gasrec::CfLel, lel);
  p.d.Gas.customGas1[3].SetRaw(gasrec::Name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("Bare"), 4));

  const auto combos = p.List({CtrlKind::Combo, CtrlKind::Combo, CtrlKind::Combo});
  EXPECT_EQ(p.Show(0x417F, combos), 1);
  const auto cal = p.Items(combos[0]);
  // Of the LEL table, gas 0 drops out for want of a factor, which leaves 130 and 145. The custom
  // gas with a factor follows them.
  ASSERT_EQ(cal.size(), 3u);
  EXPECT_EQ(cal[0], BuiltInName(130));
  EXPECT_EQ(cal[1], BuiltInName(145));
  EXPECT_EQ(cal[2], "Mine");
  // Item data packs the type into the high 16 bits and the gas number into the low ones: 0x40002
  // is custom type 4, gas 2. It holds the gas number and not the position in the table, so 130
  // appears as such.
  EXPECT_EQ(p.view.GetItemData(p.H(combos[0]), 2), 0x40002);
  EXPECT_EQ(p.view.GetItemData(p.H(combos[0]), 0), (kIgtLel << 16) | 130);
  // The full list adds the eight custom gases to the built-in ones, named or not.
  EXPECT_EQ(p.Items(combos[2]).size(), kBuiltInGasCount + 8);
  // Position 1 of the LEL list is gas 130; the custom gas 2 is "Mine".
  EXPECT_EQ(p.view.GetCurSel(p.H(combos[0])), 0);
  EXPECT_EQ(p.view.GetCurSel(p.H(combos[1])), 2);
  const auto& m = p.d.info.sensor_config_info(0);
  // The message mirrors the stored type and index, before any lookup in the tables.
  EXPECT_EQ(m.cal_igt_type(), static_cast<uint32_t>(kIgtLel));
  EXPECT_EQ(m.meas_gas_index(), 2u);

  // Two edits: their labels, and only the library's names in the list.
  const auto edits = p.List({CtrlKind::Edit, CtrlKind::Edit, CtrlKind::Combo});
  EXPECT_EQ(p.Show(0x417F, edits), 1);
  EXPECT_EQ(p.view.GetText(p.H(edits[0])), BuiltInName(130));
  EXPECT_EQ(p.view.GetText(p.H(edits[1])), "Mine");
  EXPECT_EQ(p.Items(edits[2]).size(), kBuiltInGasCount);

  EXPECT_EQ(p.Show(0x417F, p.List({CtrlKind::Check, CtrlKind::Combo, CtrlKind::Combo})), 0);
  EXPECT_EQ(p.Show(0x417F, {combos[0], combos[1]}), 0);
}

TEST(GasChoice, FactorTests) {
  Page p;
  struct Case {
    uint8_t id, sub;
    float cf98, cf106, cf117, lel;
    bool has;
  } cases[] = {
      {136, 1, 0, 1, 0, 0, true},       // 10.6 eV lamp reads cf106
      {136, 1, 1, 0, 1, 1, false},      // and nothing else
      {136, 2, 0, 0, 0.5f, 0, true},    // lamp not known: any of the three
      {136, 2, 0, 0, 0, 1, false},
      {1, 1, 0, 0, 0, 0.5f, true},      // LEL: its LEL factor
      {1, 1, 0, 0, 0, 0.0001f, false},  // above 0.0001 only
      {2, 1, 1, 1, 1, 1, false},        // oxygen: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.id) << "/" << int(c.sub));
    EXPECT_EQ(test::MakeSensor(c.id, c.sub, 0).HasIgtValue(p.ctx.sensors, c.cf98, c.cf106, c.cf117, c.lel), c.has);
  }
  // Category 8 makes a QEL LEL sensor. The ordinary LEL sensor of category 1 is not one.
  EXPECT_TRUE(test::MakeSensor(3, 1, 0).IsQelLel(p.ctx.sensors));
  EXPECT_FALSE(test::MakeSensor(1, 1, 0).IsQelLel(p.ctx.sensors));

  //                      type  98    106   117   lel
  EXPECT_TRUE(IsIgtValueSet(0, 0.0f, 1.0f, 0.0f, 0.0f));
  EXPECT_TRUE(IsIgtValueSet(1, 1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_TRUE(IsIgtValueSet(2, 0.0f, 0.0f, 1.0f, 0.0f));
  EXPECT_TRUE(IsIgtValueSet(3, 0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FALSE(IsIgtValueSet(4, 1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_FALSE(IsIgtValueSet(0, 1.0f, 0.0f, 1.0f, 1.0f));
  // All seven factors start out set, so the one zeroed below is the single reason a type can fail.
  const float f[7] = {1, 2, 3, 4, 5, 6, 7};
  // Each type names one of the seven columns: 7R 98/106/117, 4R 98/106/117, LEL.
  const int column[8] = {1, 0, 2, 6, -1, 4, 3, 5};
  // Runs one past the last known type: 8 has no column and must be refused as well.
  for (int type = 0; type < 9; ++type) {
    for (int zero = 0; zero < 7; ++zero) {
      float g[7];
      std::copy(f, f + 7, g);
      g[zero] = 0;
      // A type passes unless its own column is the zeroed one. Type 0 reads column 1, so it fails
      // only when zero is 1. Type 4 has no column and fails throughout. The range test comes first
      // because column has no entry for type 8.
      const bool expected = type < 8 && column[type] >= 0 && column[type] != zero;
      EXPECT_EQ(IsIgtValueSetEx(type, g[0], g[1], g[2], g[3], g[4], g[5], g[6]), expected) << type << " " << zero;
    }
  }
}

TEST(SensorGrids, GlanceListsAndMessages) {
  Page p;
  p.d.GlanceItems[1] = {1, 1, 0, "One"};
  p.d.GlanceItems[2] = {2, 1, 0, "Two"};
  p.d.GlanceItems[3] = {3, 1, 0, "Three"};
  // Item 3 appears twice but counts once. Two items are selected, in the order Three, One, and the
  // unselected Two comes last.
  p.d.GlanceSequence = {3, 1, 3};
  const auto glance = p.List({CtrlKind::GlanceList});
  EXPECT_EQ(p.Show(0x4192, glance), 1);
  const auto& box = p.C(glance[0]);
  EXPECT_TRUE(box.glanceButtons);
  EXPECT_EQ(box.glanceColumns, (std::vector<std::pair<std::string, int>>{{"Items", 220}, {"Selected", 60}}));
  EXPECT_EQ(box.glanceNames, (std::vector<std::string>{"One", "Two", "Three"}));
  ASSERT_EQ(box.checkItems.size(), 3u);
  EXPECT_EQ(box.checkItems[2].text, "Two");
  EXPECT_EQ(box.glanceSelected, 2);
  // The reference taken above shows the change: without the editing bit the list stays but its
  // buttons go.
  p.ctx.record.accessMask = 0x01;
  p.Show(0x4192, glance);
  EXPECT_FALSE(box.glanceButtons);

  // The sensor order: its own titles, the sensor names as the names a row
  // may take, and no buttons for a user who may not edit.
  p.d.Sensors = {test::MakeSensor(1, 1, 0), test::MakeSensor(2, 1, 1)};
  const auto order = p.List({CtrlKind::GlanceList});
  EXPECT_EQ(p.Show(0x4195, order), 1);
  const auto& list = p.C(order[0]);
  EXPECT_FALSE(list.glanceButtons);
  EXPECT_EQ(list.glanceColumns,
            (std::vector<std::pair<std::string, int>>{{"Sensor Name", 220}, {"Selected", 60}}));
  EXPECT_EQ(list.glanceNames, (std::vector<std::string>{"LEL", "O2"}));
  EXPECT_EQ(list.glanceSelected, 1);

  const auto messages = p.List({CtrlKind::Grid});
  p.d.WifiMessages[0] = "Hello";
  EXPECT_EQ(p.Show(0x7563, messages), 1);
  const auto& grid = p.C(messages[0]);
  // The mask is 20 places long, which limits a message to 20 characters.
  EXPECT_EQ(grid.cellMasks.at({0, 0}), (std::pair<std::string, std::string>{std::string(20, '*'), std::string(20, '_')}));
  const std::string& chars = grid.cellValidChars.at({9, 0});
  // The printable ASCII characters from space to tilde: 126 - 32 + 1 = 95.
  EXPECT_EQ(chars.size(), 95u);
  EXPECT_EQ(chars.front(), ' ');
  EXPECT_EQ(chars.back(), '~');
  // The user without editing rights set further up still applies here.
  EXPECT_FALSE(grid.cellEditable.at({0, 0}));
}

// The extended limit layout names the sensor's unit in each value's label.
TEST(SensorGrids, UnitInLimitLabels) {
  Page p;
  modkit::UnitTable::Builder units;
  ASSERT_TRUE(units.AddXml(R"(<content><UnitCode ID="0" Type="0"><Name>ppm</Name></UnitCode></content>)"));
  p.ctx.units = std::move(units).Build();
  p.d.Sensors = {test::MakeSensor(1, 1, 0)};
  p.d.Sensors[0].Set(sensor::LimitMask, 0x1 | 0x2);
  std::vector<int> values, labels;
  const char* texts[] = {"Span", "Span2 (%LEL)", "Low (ppm)", "High", "Over", "STEL", "TWA", "CF", "Drift"};
  for (const char* t : texts) {
    // Each label is added just before its edit, and only the edits are passed to the show. The
    // label is found by its place on the page, so this order must be kept.
    labels.push_back(p.Add(CtrlKind::Text));
    p.view.SetText(p.H(labels.back()), t);
    values.push_back(p.Add(CtrlKind::Edit));
  }
  // A clone shows another control's value: its label is left as it is.
  RangeDef clone;
  clone.flags = range::kCloneId;
  // The fourth value is marked as a clone, which is why "High" keeps its text while its neighbours
  // get the unit.
  p.ctx.pages.controls.SetRange(values[3], clone);
  EXPECT_EQ(p.Show(0x34143, values), 1);
  // A label without brackets gets the unit appended, and one with brackets has their content
  // replaced, so "%LEL" becomes "ppm" and the space before it stays. CF is a plain factor and gets
  // no unit.
  const std::vector<std::string> expected = {"Span(ppm)", "Span2 (ppm)", "Low (ppm)", "High", "Over(ppm)",
                                             "STEL(ppm)", "TWA(ppm)", "CF", "Drift(ppm)"};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p.view.GetText(p.H(labels[i])), expected[i]) << i;
  // The plain layout leaves the labels alone.
  p.view.SetText(p.H(labels[0]), "Span");
  EXPECT_EQ(p.Show(0x4143, values), 1);
  EXPECT_EQ(p.view.GetText(p.H(labels[0])), "Span");
}

// A gamma sensor's unit follows the host's choice of Sv.
TEST(SensorGrids, GammaLimitLabelsFollowTheSvChoice) {
  for (bool sv : {false, true}) {
    Page p;
    modkit::SensorTable::Builder sensors;
    ASSERT_TRUE(sensors.AddXml(R"(<content><Sensor ID="4" SubID="1" Category="3"><Name2>Gamma</Name2></Sensor></content>)"));
    // Replaces the page's own sensor table, in which this ID has no entry.
    p.ctx.sensors = std::move(sensors).Build();
    modkit::UnitTable::Builder units;  // codes in hexadecimal
    ASSERT_TRUE(units.AddXml(R"(<content><UnitCode ID="9" Type="3"><Name>uSv/h</Name></UnitCode>
  <UnitCode ID="A" Type="3"><Name>uR/h</Name></UnitCode></content>)"));
    p.ctx.units = std::move(units).Build();
    p.ctx.record.useSvUnit = sv ? 1 : 0;
    p.d.Sensors = {test::MakeSensor(4, 1, 0)};
    // 10 is the unit written as "A" in the table. The sensor stores this code in both passes, so
    // the Sv name comes from the host's setting alone.
    p.d.Sensors[0].Set(sensor::UnitId, 10);
    p.d.Sensors[0].Set(sensor::LimitMask, 0x2);
    std::vector<int> values, labels;
    for (int i = 0; i < 9; ++i) {
      labels.push_back(p.Add(CtrlKind::Text));
      p.view.SetText(p.H(labels.back()), "Low");
      values.push_back(p.Add(CtrlKind::Edit));
    }
    EXPECT_EQ(p.Show(0x34143, values), 1);
    // Place 2 in the row of nine is the low limit, as in the test above.
    EXPECT_EQ(p.view.GetText(p.H(labels[2])), sv ? "Low(uSv/h)" : "Low(uR/h)") << sv;
  }
}

}  // namespace
}  // namespace cfgpro
