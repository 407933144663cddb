// Table 5, the sensor serial and the installed-sensor grid read from their
// page.
#include <gtest/gtest.h>

#include "read_fixture.h"

using namespace cfgpro;
using config_controls::CtrlKind;
using Posted = config_controls::FakeControlView::PostedMessage;

namespace {

using test::Rule;

std::vector<uint32_t> g_refills;
int RecordRefill(CfgproContext&, CModuleData*, const std::vector<int>*, int index, int sub) {
  g_refills.push_back(static_cast<uint32_t>(sub) << 16 | static_cast<uint32_t>(index));
  return 1;
}

SensorSlot Slot(uint8_t socket, uint8_t id, uint8_t sub, const char* name, const char* serial = "") {
  return {socket, id, sub, name, serial};
}

constexpr uint32_t kPellum3 = 0x05010000;
// Year code 'K' and month code '3' decode; a serial of twelve characters
// shows as stored and ends in its date.

// Three sockets: CO or H2S in socket 0, H2S or LEL in socket 1, O2 in 2.
struct GridPage : test::ReadFixture {
  ItemTables tables = [] {
    ItemTables t = ModuleItemTables();
    t.controls.Add(0x413B, RecordRefill);
    return t;
  }();
  CtrlHandle grid, edit;
  const std::vector<int> ids{1201, 1202};

  explicit GridPage(uint32_t model = 0x00000105) : test::ReadFixture(model) {
    ctx.tables = &tables;
    modkit::SensorTable::Builder b;
    EXPECT_TRUE(b.AddXml(R"(<content><Sensor ID="7" SubID="1" Category="1"><Name2>LEL</Name2></Sensor></content>)"));
    ctx.sensors = std::move(b).Build();
    grid = Make(CtrlKind::Grid, 1201);
    edit = Make(CtrlKind::Edit, 1202);
    d.MaxSensor = 3;
    for (const SensorSlot& s : {Slot(0, 1, 1, "CO"), Slot(0, 2, 1, "H2S"), Slot(1, 2, 1, "H2S"), Slot(1, 7, 1, "LEL"),
                                Slot(2, 4, 1, "O2")})
      d.SupportedSensors[static_cast<uint32_t>(s.socket) << 16 | s.id << 8 | s.subId] = s;
    d.InstalledSensors[0] = Slot(0, 1, 1, "CO", "ABCDEFGHIJK3");
    d.InstalledSensors[1] = Slot(1, 2, 1, "H2S", "ZYXWVUTSRQK3");
    d.SerialYearCodes['K'] = 6;
    d.SerialMonthCodes['3'] = 3;
    for (int c = 0; c < 3; ++c) view.GridInsertColumn(grid, "c", 80);
    view.GridAddRow(grid, {"1", "CO", "ABCDEFGHIJK3"});
    view.GridAddRow(grid, {"2", "H2S", "ZYXWVUTSRQK3"});
    view.GridAddRow(grid, {"3", "N/A", ""});
    g_refills.clear();
  }
  int ReadCell(int row, int col, int sub = 2) {
    view.posted.clear();
    return Read(static_cast<uint32_t>(sub) << 16 | 0x4246, ids, 0, GridCellFlag(row, col));
  }
};

}  // namespace

TEST(InstalledSensorReads, Registered) {
  ItemTable<ValidateItemHandler> t;
  AddInstalledSensorReads(t);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_TRUE(t.Has(0x4246));
  EXPECT_TRUE(MakeValidateTable().Has(0x4246));
}

// Revision 0: one edit whose text carries a two-character prefix.
TEST(InstalledSensorReads, SensorSerialEdit) {
  test::ReadFixture f;
  RangeDef rule = Rule(range::kLen);
  rule.len = 14;
  const CtrlHandle e = f.Make(CtrlKind::Edit, 100, &rule);
  f.d.Sensors = {test::MakeSensor(1, 1, 0)};
  f.view.SetText(e, "SC1234567890AB");
  EXPECT_EQ(f.Read(0x4246, {100}), 1);
  // Ten characters are kept.
  EXPECT_EQ(f.d.Sensors[0].head.GetWide(sensor::Serial), "1234567890");
  EXPECT_EQ(f.d.Sensors[0].SerialA, "1234567890");
  EXPECT_TRUE(IsConfigChanged(f.ctx));
  ClearConfigChanged(f.ctx);
  f.view.SetText(e, "SC1234567890XY");
  EXPECT_EQ(f.Read(0x4246, {100}), 1);
  EXPECT_FALSE(IsConfigChanged(f.ctx));
  f.view.SetText(e, "SC12345678901234");  // longer than its rule
  EXPECT_EQ(f.Read(0x4246, {100}), 0);
  EXPECT_EQ(f.d.Sensors[0].head.GetWide(sensor::Serial), "1234567890");
  EXPECT_FALSE(IsConfigChanged(f.ctx));
  // Without a rule: a text shorter than the prefix leaves no serial.
  f.view.SetText(f.Make(CtrlKind::Edit, 101), "S");
  EXPECT_EQ(f.Read(0x4246, {101}), 1);
  EXPECT_EQ(f.d.Sensors[0].head.GetWide(sensor::Serial), "");
  EXPECT_EQ(f.Read(0x4246, {100}, 1), 1);  // no such sensor
  EXPECT_EQ(f.Read(0x4246, {}), 0);
}

// The kind column: a sensor moves into the socket chosen for it, another
// socket that held the same kind loses it, and the grid is drawn again.
TEST(InstalledSensorReads, KindCells) {
  struct Case {
    const char* what;
    int row;
    const char* text;
    std::vector<SensorSlot> expected;  // sockets 0 and 1 after the read
    size_t refills;
    bool changed;
  } cases[] = {
      {"same kind again", 0, "CO", {Slot(0, 1, 1, "CO", "ABCDEFGHIJK3"), Slot(1, 2, 1, "H2S", "ZYXWVUTSRQK3")}, 0,
       false},
      {"H2S moves to socket 0",
       0,
       "H2S",
       {Slot(0, 2, 1, "H2S", "ABCDEFGHIJK3"), Slot(1, 0, 0, "", "ZYXWVUTSRQK3")},
       1,
       true},
      {"socket 1 takes the LEL", 1, "LEL",
       {Slot(0, 1, 1, "CO", "ABCDEFGHIJK3"), Slot(1, 7, 1, "LEL", "ZYXWVUTSRQK3")}, 1, true},
      {"a name the socket does not support", 1, "CO", {Slot(0, 1, 1, "CO", "ABCDEFGHIJK3")}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridPage f;
    f.view.GridSetCell(f.grid, c.row, 1, c.text);
    EXPECT_EQ(f.ReadCell(c.row, 1), 1);
    std::vector<SensorSlot> got;
    for (uint8_t s : {0, 1})
      if (f.d.InstalledSensors.count(s)) got.push_back(f.d.InstalledSensors[s]);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(g_refills.size(), c.refills);
    if (!g_refills.empty()) EXPECT_EQ(g_refills[0], 2u << 16);
    EXPECT_EQ(IsConfigChanged(f.ctx), c.changed);
  }
}

// The serial column: the cell passes the edit's rule, holds a decodable
// date and, on a Pellum 3 LEL socket, the LEL prefix.
TEST(InstalledSensorReads, SerialCells) {
  struct Case {
    const char* what;
    uint32_t model;
    int sub;
    const char* text;
    bool messages;
    bool lengthRule;  // the serial edit takes exactly 12 characters
    int result;
    const char* stored;
    int message;  // posted, 0 for none
  } cases[] = {
      {"valid", 0x00000105, 2, "S0ABCDEFGHK3", true, false, 1, "S0ABCDEFGHK3", 0},
      {"revision 1 drops the prefix", 0x00000105, 1, "S0ABCDEFGHK3", true, false, 1, "ABCDEFGHK3", 0},
      {"too short", 0x00000105, 2, "S0ABCDEFGH", true, false, 0, "ZYXWVUTSRQK3", MSG_ITEM_SERIAL_ERROR},
      {"date does not decode", 0x00000105, 2, "S0ABCDEFGH#3", true, false, 0, "ZYXWVUTSRQK3", MSG_ITEM_SERIAL_ERROR},
      {"messages off: a beep", 0x00000105, 2, "S0ABCDEFGH", false, false, 0, "ZYXWVUTSRQK3", 0},
      {"past the edit's rule", 0x00000105, 2, "S0ABCDEFGHK3ZZ", true, true, 0, "ZYXWVUTSRQK3", -1},
      {"Pellum 3 LEL without its prefix", kPellum3, 2, "S0ABCDEFGHK3", true, false, 0, "ZYXWVUTSRQK3",
       MSG_ITEM_SERIAL_ERROR},
      {"Pellum 3 LEL with its prefix", kPellum3, 2, "S01403EFGHK3", true, false, 1, "S01403EFGHK3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridPage f(c.model);
    f.d.InstalledSensors[1] = Slot(1, 7, 1, "LEL", "ZYXWVUTSRQK3");
    c.messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    if (c.lengthRule) {
      RangeDef rule = Rule(range::kLen);
      rule.len = 12;
      f.ctx.pages.controls.SetRange(1202, rule);
    }
    f.view.GridSetCell(f.grid, 1, 2, c.text);
    EXPECT_EQ(f.ReadCell(1, 2, c.sub), c.result);
    EXPECT_EQ(f.d.InstalledSensors[1].serial, c.stored);
    EXPECT_EQ(f.view.GridGetCellTextColor(f.grid, 1, 2), c.result ? kDefaultTextColor : kRefusedTextColor);
    EXPECT_EQ(f.view.IsCellMarked(f.grid, 1, 2), c.result == 0);
    EXPECT_EQ(IsConfigChanged(f.ctx), c.result == 1);
    if (c.message == MSG_ITEM_SERIAL_ERROR)
      EXPECT_EQ(f.view.posted, (std::vector<Posted>{{MSG_ITEM_SERIAL_ERROR, 1200, 0}}));
    else if (c.message)
      EXPECT_TRUE(f.view.posted.size() == 1 && f.view.posted[0].message != MSG_ITEM_SERIAL_ERROR &&
                  f.view.posted[0].id == 1202);
    else
      EXPECT_TRUE(f.view.posted.empty());
    EXPECT_EQ(f.view.beeps, !c.messages && !c.result ? 1 : 0);
    EXPECT_TRUE(g_refills.empty());
  }
}

TEST(InstalledSensorReads, WholeGrid) {
  {
    // The page check reads every row: an unchanged grid changes nothing
    // and an empty socket's serial cell is cleared.
    GridPage f;
    f.view.GridSetCell(f.grid, 2, 2, "left over");
    const auto before = f.d.InstalledSensors;
    EXPECT_EQ(f.Read(2u << 16 | 0x4246, f.ids), 1);
    EXPECT_EQ(f.d.InstalledSensors, before);
    EXPECT_FALSE(IsConfigChanged(f.ctx));
    EXPECT_EQ(f.view.GridGetCell(f.grid, 2, 2), "");
    EXPECT_TRUE(g_refills.empty());
  }
  {
    // A refused serial stops the read; the stored serial stays.
    GridPage f;
    f.view.GridSetCell(f.grid, 1, 2, "S0SHORT");
    EXPECT_EQ(f.Read(2u << 16 | 0x4246, f.ids), 0);
    EXPECT_EQ(f.d.InstalledSensors[1].serial, "ZYXWVUTSRQK3");
    EXPECT_FALSE(IsConfigChanged(f.ctx));
  }
  {
    // A read of a grid the user changed in both columns.
    GridPage f;
    f.view.GridSetCell(f.grid, 1, 1, "LEL");
    f.view.GridSetCell(f.grid, 1, 2, "S0NEWSERIAK3");
    EXPECT_EQ(f.Read(2u << 16 | 0x4246, f.ids), 1);
    EXPECT_EQ(f.d.InstalledSensors[1], Slot(1, 7, 1, "LEL", "S0NEWSERIAK3"));
    EXPECT_TRUE(IsConfigChanged(f.ctx));
    EXPECT_TRUE(g_refills.empty());
  }
  // Control kinds and counts.
  for (const std::vector<int>& ids : {std::vector<int>{1201}, std::vector<int>{1202, 1201}}) {
    GridPage f;
    EXPECT_EQ(f.Read(2u << 16 | 0x4246, ids), 0);
  }
  GridPage f;
  f.d.MaxSensor = 1000;  // sockets past what the record can key are not read
  f.view.GridSetCell(f.grid, 0, 1, "H2S");
  EXPECT_EQ(f.ReadCell(0, 1), 1);
  EXPECT_EQ(f.ReadCell(500, 1), 1);
}
