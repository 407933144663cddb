// Item table 3: the gas library grids (custom gases, calibration
// references, gas bottles, gas lists) and the library header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "cfgpro/builtin_gases.h"
#include "cfgpro/controls_table.h"
#include "cfgpro/record_time.h"
#include "cfgpro_fixtures.h"
#include "test_support.h"

namespace cfgpro {
namespace {

using config_controls::CtrlDesc;
using config_controls::CtrlHandle;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

// The fake view, also keeping what only the grid and picker widgets use.
struct GridView : FakeControlView {
  // Holds the latest width of each column, keyed by grid handle and column index. An insert and a
  // later width change write the same key, so a test reads the width after fitting and not the one
  // first asked for.
  std::map<std::pair<CtrlHandle, int>, int> widths;
  std::map<std::tuple<CtrlHandle, int, int>, std::string> validChars;
  std::string dateFormat;
  void GridReset(CtrlHandle h) override {
    FakeControlView::GridReset(h);
    // Only the reset grid's widths are dropped. Left in place, they would answer for columns that
    // the next show has not inserted, and Widths() could pass on values of an earlier layout.
    std::erase_if(widths, [&](const auto& w) { return w.first.first == h; });
  }
  void GridInsertColumn(CtrlHandle h, std::string_view title, int width) override {
    // The width is stored before the base call because the column count is at that moment the
    // index of the new column. Taken afterwards it would be one too high.
    widths[{h, GridColumnCount(h)}] = width;
    FakeControlView::GridInsertColumn(h, title, width);
  }
  void GridSetColumnWidth(CtrlHandle h, int col, int width) override {
    widths[{h, col}] = width;
    FakeControlView::GridSetColumnWidth(h, col, width);
  }
  void GridSetCellValidChars(CtrlHandle h, int row, int col, std::string_view chars) override {
    // The characters are copied into a string, since the view passed in need not outlive the call.
    validChars[{h, row, col}] = chars;
  }
  void SetDateTimeFormat(CtrlHandle, std::string_view format) override { dateFormat = format; }

  // A cell that was never given a character set reads as "", so an expected "" means that no
  // restriction was set on that cell.
  std::string Valid(CtrlHandle h, int row, int col) const {
    auto it = validChars.find({h, row, col});
    return it == validChars.end() ? std::string() : it->second;
  }
  std::vector<int> Widths(CtrlHandle h) const {
    std::vector<int> out;
    // at() throws for a column without a recorded width, so a column that reached the grid in
    // another way fails the test instead of reading as 0.
    for (int c = 0; c < GridColumnCount(h); ++c) out.push_back(widths.at({h, c}));
    return out;
  }
  std::vector<std::string> Row(CtrlHandle h, int row) const {
    std::vector<std::string> out;
    for (int c = 0; c < GridColumnCount(h); ++c) out.push_back(GridGetCell(h, row, c));
    return out;
  }
  bool Editable(CtrlHandle h, int row, int col) const {
    // The handle must belong to a control on the page, as the result of Find is used unchecked. A
    // cell without an entry counts as not editable, so a false result covers both "set to
    // read-only" and "never set".
    const auto& e = Find(h)->cellEditable;
    auto it = e.find({row, col});
    return it != e.end() && it->second;
  }
};

struct Fixture : test::ControlPage<GridView> {
  // Control ids are numbered from 1001. The refusal cases of the gas bottle rely on it when they
  // name the second control by the literal 1002.
  explicit Fixture(uint32_t id = 0x00000105) : ControlPage(id, 1001) {}
  int Show(uint16_t key, const std::vector<int>& ids, int index = 0, int sub = 0) {
    // The layout number goes into the high 16 bits and the item key into the low ones: sub 2 with
    // key 0x5110 gives 0x00025110. With sub 0 the word is the plain key.
    return ShowItemInControls(ctx, static_cast<uint32_t>(sub) << 16 | key, &d, &ids, index);
  }
  void UseSensorTable(const char* xml) {
    modkit::SensorTable::Builder b;
    // A failed assertion here returns from this helper only. The calling test goes on, with the
    // sensor table it had before.
    ASSERT_TRUE(b.AddXml(xml));
    ctx.sensors = std::move(b).Build();
  }
};

// One sensor for each category the gas library grids tell apart, all with SubID 1, so the tests
// choose a category by passing the ID from 1 to 4 to MakeSensor.
const char* kCategories = R"(<content>
  <Sensor ID="1" SubID="1" Category="1"><Name2>LEL</Name2></Sensor>
  <Sensor ID="2" SubID="1" Category="2"><Name2>PID</Name2></Sensor>
  <Sensor ID="3" SubID="1" Category="8"><Name2>QLEL</Name2></Sensor>
  <Sensor ID="4" SubID="1" Category="4"><Name2>O2</Name2></Sensor>
</content>)";

// The model on which the grid hides factor columns that no fitted sensor uses. The default model
// of the fixture shows them all.
constexpr uint32_t kPellum3 = 0x05010000;

template <typename T>
void Put(uint8_t* p, T v) {
  // memcpy allows odd offsets such as 63, where a cast pointer would be undefined. The argument's
  // type decides how many bytes are written: uint16_t{30} writes two, while a plain 30 would write
  // four and run into the next field. The bytes are in the host's order.
  std::memcpy(p, &v, sizeof v);
}
// No terminator is written and no length is checked. A short text ends at the zero already in the
// record, and a text as long as its field runs right up to the next field.
void PutText(uint8_t* p, std::string_view s) { std::memcpy(p, s.data(), s.size()); }

TEST(GridRows, KeysOfTheGasLibraryItems) {
  const auto keys = ControlsTableKeys();
  for (uint16_t k : {0x217C, 0x417D, 0x5110, 0x217D, 0x4179, 0x417C})
    EXPECT_TRUE(std::find(keys.begin(), keys.end(), k) != keys.end()) << std::hex << k;
}

// The custom gases in both record forms: the library's size picks the
// columns; the lamp form moves the alarms and, with a category-8 LEL
// sensor, the LEL factor.
TEST(GridRows, CustomGasForms) {
  struct Case {
    const char* what;
    uint16_t sizeAllocated;
    uint8_t lampKind;  // with a revision word set: 3 gives lamp code 5
    // Adds the category-8 sensor. In the lamp form this turns the expected LEL factor from 0.50 to
    // 0.00 although the record is the same.
    bool qelLel;
    std::vector<std::string> row;
  } cases[] = {
      {"first form", 128, 0, false,
       {"Hexane", "C6H14", "0110-54-3ABCDEFG", "86.180", "1.25", "2.50", "0.75", "0.50", "100", "50", "25", "200",
        "-5"}},
      {"lamp form, no QEL", 128, 3, false,
       {"Hexane", "C6H14", "0110-54-3ABCDEFG", "86.180", "1.25", "2.50", "0.75", "0.50", "50", "25", "200", "-5",
        "77"}},
      {"lamp form with QEL", 128, 3, true,
       {"Hexane", "C6H14", "0110-54-3ABCDEFG", "86.180", "1.25", "2.50", "0.75", "0.00", "50", "25", "200", "-5",
        "77"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.UseSensorTable(kCategories);
    if (c.qelLel) f.d.Sensors.push_back(test::MakeSensor(3, 1, 0));
    f.d.Gas.headerBlock.Set(header::SizeAllocated, c.sizeAllocated);
    // A lampKind of 0 leaves both header fields untouched and gives the first form. The lamp form
    // needs the revision word and the kind together.
    if (c.lampKind) {
      f.d.Gas.headerBlock.Set(header::LampOverride, 0x0102);
      f.d.Gas.headerBlock.Set(header::LampKind, c.lampKind);
    }
    // Only record 1 is filled. Record 0 stays zero and shows how an empty record prints, and the
    // pair proves that row numbers follow record numbers.
    uint8_t* r = f.d.Gas.customGas1[1].data();
    PutText(r, "Hexane");
    PutText(r + 48, "C6H14");
    PutText(r + 64, "0110-54-3ABCDEFG");  // all 16 bytes, no terminator
    // This float follows the 16 text bytes directly, so a reader that looked for a terminator
    // instead of stopping at the field's end would add these bytes to the text.
    Put(r + 80, 86.18f);
    Put(r + 84, 1.25f);
    Put(r + 88, 2.5f);
    Put(r + 92, 0.75f);
    Put(r + 96, 0.5f);
    // Six numbers at offsets 104 to 124, of which a row shows five. The first form starts at 104
    // and shows 100, 50, 25, 200, -5. The lamp form starts at 108 and shows 50, 25, 200, -5, 77.
    // The column count stays at 13 either way, so only the values reveal which form was taken.
    for (int i = 0; i < 6; ++i) Put(r + 104 + 4 * i, std::array<int32_t, 6>{100, 50, 25, 200, -5, 77}[i]);
    auto ids = f.List({CtrlKind::Grid});
    ASSERT_EQ(f.Show(0x217C, ids), 1);
    const CtrlHandle g = f.H(ids[0]);
    // Each of the eight records gets a row, filled or not.
    ASSERT_EQ(f.view.GridRowCount(g), 8);
    EXPECT_EQ(f.view.Row(g, 1), c.row);
    EXPECT_EQ(f.view.Row(g, 0), (std::vector<std::string>{"", "", "", "0.000", "0.00", "0.00", "0.00", "0.00", "0",
                                                          "0", "0", "0", "0"}));
    EXPECT_EQ(f.view.GridColumnTitle(g, 7), "CF LEL");
    // Factor columns accept a decimal point, whole-number columns accept digits only, and the text
    // columns are not restricted.
    EXPECT_EQ(f.view.Valid(g, 1, 3), "0123456789.");
    EXPECT_EQ(f.view.Valid(g, 1, 8), "0123456789");
    EXPECT_EQ(f.view.Valid(g, 1, 0), "");
    const auto& list = f.d.info.gas_info().custom_gas_list();
    ASSERT_EQ(list.size(), 8);
    // The message carries the raw record. The length is given to the string explicitly because the
    // record contains zero bytes, at which a plain C string would end.
    EXPECT_EQ(list[1].gas_struct(), std::string(reinterpret_cast<const char*>(r), 128));
  }

  // The second form: 144-byte records, sixteen columns.
  Fixture f;
  f.d.Gas.headerBlock.Set(header::SizeAllocated, 144);
  // An allocated size of 144 makes the grid read customGas2, so the record is written there and
  // not in customGas1.
  uint8_t* r = f.d.Gas.customGas2[0].data();
  PutText(r, "Gas X");
  // In this form the floats run from offset 80 in column 3, four bytes a column, and the whole
  // numbers from 116 in column 11. So 96 lands in column 7, 108 in column 10, 116 in column 11 and
  // 132 in column 15. One value near each end of a run shows that no column is shifted.
  Put(r + 96, 4.5f);
  Put(r + 108, 0.25f);
  Put(r + 116, int32_t{10});
  Put(r + 132, int32_t{99});
  r[140] = 0xAB;  // past the 128 bytes the message carries
  auto ids = f.List({CtrlKind::Grid});
  ASSERT_EQ(f.Show(0x217C, ids), 1);
  const CtrlHandle g = f.H(ids[0]);
  EXPECT_EQ(f.view.GridColumnCount(g), 16);
  EXPECT_EQ(f.view.GridColumnTitle(g, 4), "CF 9.8 7R");
  EXPECT_EQ(f.view.Row(g, 0), (std::vector<std::string>{"Gas X", "", "", "0.000", "0.00", "0.00", "0.00", "4.50",
                                                        "0.00", "0.00", "0.25", "10", "0", "0", "0", "99"}));
  EXPECT_EQ(f.d.info.gas_info().custom_gas_list(0).gas_struct(), std::string(reinterpret_cast<const char*>(r), 128));
}

// Columns of factors no sensor uses are hidden on the models that say so;
// editing follows the user's rights.
TEST(GridRows, CustomGasColumnsAndRights) {
  struct Case {
    const char* what;
    uint32_t model;
    std::vector<uint8_t> sensorIds;
    uint16_t sizeAllocated;
    // Columns expected at width 0. Columns 4 to 6 go when no PID sensor is fitted. The LEL factor
    // goes when neither an LEL nor a QEL LEL sensor is fitted, and it is column 7 in the first
    // form but column 10 in the second.
    std::vector<int> zeroWidth;
  } cases[] = {
      {"Pellum 3, oxygen only", kPellum3, {4}, 128, {4, 5, 6, 7}},
      {"Pellum 3 with PID", kPellum3, {2}, 128, {7}},
      {"Pellum 3 with LEL", kPellum3, {1}, 128, {4, 5, 6}},
      {"Pellum 3 with QEL LEL, second form", kPellum3, {3}, 144, {4, 5, 6}},
      {"Pellum 3, nothing, second form", kPellum3, {}, 144, {4, 5, 6, 10}},
      {"other model", 0x00000105, {4}, 128, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.model);
    f.UseSensorTable(kCategories);
    for (uint8_t id : c.sensorIds) f.d.Sensors.push_back(test::MakeSensor(id, 1, 0));
    f.d.Gas.headerBlock.Set(header::SizeAllocated, c.sizeAllocated);
    auto ids = f.List({CtrlKind::Grid});
    ASSERT_EQ(f.Show(0x217C, ids), 1);
    // At least 80 pixels, wider where the title needs it: 1.2 times its
    // width in the fake's font (7 pixels a character) and 6 pixels.
    static const std::vector<int> kFirstForm = {80, 80, 123, 98, 80, 80, 80, 80, 90, 81, 81, 90, 80};
    // Worked example for column 4, "CF 9.8 7R": 9 characters of 7 pixels are 63, times 1.2 is
    // 75.6, plus 6 is 81.6, cut to 81. "CF LEL" in the first form comes to 56 and therefore stays
    // at the minimum of 80.
    static const std::vector<int> kSecondForm = {80, 80, 123, 98, 81, 90, 90, 81, 90, 90, 80, 90, 81, 81, 90, 80};
    const auto& fitted = c.sizeAllocated > 128 ? kSecondForm : kFirstForm;
    const auto widths = f.view.Widths(f.H(ids[0]));
    // A hidden column is still inserted and only has width 0, so the number of columns and their
    // indexes do not depend on the model.
    ASSERT_EQ(widths.size(), fitted.size());
    for (size_t col = 0; col < widths.size(); ++col) {
      const bool hidden = std::count(c.zeroWidth.begin(), c.zeroWidth.end(), static_cast<int>(col)) != 0;
      EXPECT_EQ(widths[col], hidden ? 0 : fitted[col]) << col;
    }
  }
  // Bit 0x02 of the mask is the right to edit: 0xFF contains it and 0x01 does not. The first, a
  // middle and the last column stand for the row.
  for (uint8_t mask : {0xFF, 0x02, 0x01}) {
    Fixture f;
    f.ctx.record.accessMask = mask;
    auto ids = f.List({CtrlKind::Grid});
    f.Show(0x217C, ids);
    for (int col : {0, 5, 12}) EXPECT_EQ(f.view.Editable(f.H(ids[0]), 3, col), (mask & 2) != 0) << int(mask);
  }
  Fixture f;
  EXPECT_EQ(f.Show(0x217C, f.List({CtrlKind::Edit})), 0);
  // A control of the wrong kind must be refused before the message is touched, or a failed show
  // would leave gas data in it.
  EXPECT_FALSE(f.d.info.has_gas_info());
}

// One calibration reference of each form at the place the form gives.
void PutReference(CalRefInfo& e, bool form180, uint32_t r, bool spanH, bool dated) {
  // References are counted from 1, so reference 3 starts two block sizes after the first block.
  // The two forms have their own start and block size.
  const uint32_t base = form180 ? calref::kBlocksB + calref::kBlockBSize * (r - 1)
                                : calref::kBlocksA + calref::kBlockASize * (r - 1);
  uint8_t* ref = e.data() + base;
  // From offset 24 on, the shorter form holds the same fields four bytes earlier: the calibration
  // gas type is at 24 in one and at 20 in the other. With the shift, one list of offsets serves
  // both.
  const int shift = form180 ? 0 : -4;
  ref[24 + shift] = kIgtCustom;  // calibration gas: custom gas 1
  Put(ref + 26 + shift, uint16_t{0});
  ref[28 + shift] = kIgtCustom;  // measurement gas: custom gas 2
  Put(ref + 30 + shift, uint16_t{1});
  ref[32 + shift] = 7;  // unit code
  ref[44 + shift] = 0;
  ref[45 + shift] = 0x45;  // two decimals, one more power of ten
  Put(ref + 52 + shift, 0.5f);
  Put(ref + 56 + shift, 1.25f);
  Put(ref + 60 + shift, uint32_t{2000});  // low
  Put(ref + 64 + shift, uint32_t{1234});  // high
  Put(ref + 68 + shift, uint32_t{0});
  Put(ref + 72 + shift, uint32_t{10000});
  Put(ref + 80 + shift, uint32_t{500});
  Put(ref + 84 + shift, uint32_t{1500});
  Put(ref + 92 + shift, uint32_t{3000});
  Put(ref + 96 + shift, uint32_t{4000});
  // The value 4000 at offset 96 is written in either case, so the "N/A" in the last column of the
  // plain reference comes from this flag and not from an empty value.
  if (spanH) ref[116 + shift] = 0x80;
  if (dated) {
    // Year counted from 2000, month, day, hour, minute. These bytes read as 2026-03-14 09:30, and
    // a reference left at zeros shows "N/A".
    const uint8_t date[5] = {26, 3, 14, 9, 30};
    std::memcpy(ref + 118 + shift, date, 5);
  }
}

TEST(GridRows, CalibrationReferences) {
  // A fixed time zone keeps the expected clock text the same on every machine.
  test::ScopedTimeZone tz("UTC");
  // Keeps the chosen reference's row from the 180-byte pass, for comparison with the 172-byte
  // pass.
  std::vector<std::string> first;
  for (bool form180 : {true, false}) {
    SCOPED_TRACE(form180 ? "180-byte form" : "172-byte form");
    Fixture f;
    std::u16string format = u"yyyy-MM-dd";
    // The copy writes no terminator, so the format ends at the zeros that follow in the record's
    // array.
    std::copy(format.begin(), format.end(), f.ctx.record.dateFormat);
    std::u16string clock = u"HH:mm";
    std::copy(clock.begin(), clock.end(), f.ctx.record.timeFormat);
    PutText(f.d.Gas.customGas1[0].data(), "Gas one");
    PutText(f.d.Gas.customGas1[1].data(), "Gas two");
    // The references store a gas type and a position, and this table turns positions 0 and 1 of
    // the custom type into custom gases 0 and 1.
    f.d.Gas.igtTables.push_back({kIgtCustom, {0, 1}});
    // The second sensor sits in socket 5, and the matching entry carries Index 5. Sensor and entry
    // are joined by socket, not by their places in the two lists.
    f.d.Sensors = {test::MakeSensor(1, 1, 0), test::MakeSensor(1, 2, 5)};
    f.d.Gas.calRefs.resize(2);
    f.d.Gas.calRefs[0].Set(calref::Index, 0);
    CalRefInfo& e = f.d.Gas.calRefs[1];
    e.Set(calref::Index, 5);
    // Counted from 1, so 3 marks grid row 2.
    e.Set(calref::CalRefIndex, 3);
    e.Set(calref::FormFlag, form180 ? 1 : 0);
    PutReference(e, form180, 1, false, false);
    PutReference(e, form180, 3, true, true);
    // The message already lists one entry: it grows to reach entry 1.
    f.d.info.mutable_gas_info()->add_sensor_cal_ref_info()->set_index(0);

    auto ids = f.List({CtrlKind::Grid});
    ASSERT_EQ(f.Show(0x417D, ids, 1), 1);
    const CtrlHandle g = f.H(ids[0]);
    ASSERT_EQ(f.view.GridRowCount(g), 8);
    // The stated widths, wider where a title needs it ("Calibration Gas").
    EXPECT_EQ(f.view.Widths(g), (std::vector<int>{132, 132, 120, 90, 80, 90, 81, 98, 81, 81, 90, 80, 80}));
    // Row 0 is reference 1, written without the flag and without a date, so it shows the fallback
    // texts. Row 2 is the complete one.
    const std::vector<std::string> plain = f.view.Row(g, 0);
    EXPECT_EQ(plain[2], "N/A");
    // The step and the unit name share one cell. Unit code 7 has no name here, so "N/A" stands in
    // its place.
    EXPECT_EQ(plain[3], "0.5 N/A");
    EXPECT_EQ(plain[4], "1.25");
    EXPECT_EQ(plain[5], "1.00");  // 1234 on a step of 0.5 at two decimals
    // The format byte's two decimals and extra power of ten divide by 1000, so 2000 reads 2.00 and
    // 10000 reads 10.00.
    EXPECT_EQ(plain[6], "2.00");
    EXPECT_EQ(plain[8], "10.00");
    EXPECT_EQ(plain[12], "N/A");
    const std::vector<std::string> chosen = f.view.Row(g, 2);
    EXPECT_EQ(chosen[2], "2026-03-14 09:30");
    EXPECT_EQ(chosen[12], "4.00");
    if (first.empty())
      first = chosen;
    else
      EXPECT_EQ(chosen, first);
    // The colour marks the selected reference across the row, checked at its first and last
    // column. 0xFF000000 is what a cell without a colour reads, and the selected row is as
    // read-only as the others.
    for (int row = 0; row < 8; ++row)
      for (int col : {0, 12}) {
        EXPECT_EQ(f.view.GridGetCellBackColor(g, row, col), row == 2 ? 0x4040FFu : 0xFF000000u) << row;
        EXPECT_FALSE(f.view.Editable(g, row, col));
      }
    const auto& refs = f.d.info.gas_info().sensor_cal_ref_info();
    ASSERT_EQ(refs.size(), 2);
    EXPECT_EQ(refs[1].index(), 5u);
    EXPECT_EQ(refs[1].cal_ref_index(), 3u);
    // All eight references are mirrored at the full size of their form, including those that were
    // never filled.
    ASSERT_EQ(refs[1].cal_ref_size(), 8);
    EXPECT_EQ(refs[1].cal_ref(2).cal_ref_raw().size(), form180 ? 180u : 172u);
    EXPECT_EQ(refs[1].cal_ref(7).cal_ref_raw().size(), form180 ? 180u : 172u);
  }
  // The calibration gas is at position 0 and the measurement gas at position 1. Equal names would
  // mean that both columns read the same field.
  EXPECT_NE(first[0], first[1]);
}

TEST(GridRows, CalibrationReferenceEdges) {
  Fixture f;
  f.d.Sensors = {test::MakeSensor(1, 1, 4)};
  auto ids = f.List({CtrlKind::Grid});
  const CtrlHandle g = f.H(ids[0]);
  // Old content is put in first, so that a show which resets the grid too early can be noticed.
  f.view.GridInsertColumn(g, "old", 10);
  f.view.GridAddRow(g, {"kept"});
  // No reference entry for the sensor's socket: the grid stays as it was.
  EXPECT_EQ(f.Show(0x417D, ids, 0), 1);
  EXPECT_EQ(f.view.GridGetCell(g, 0, 0), "kept");
  // Only one sensor is fitted, so index 1 is refused. A sensor without a reference entry, in
  // contrast, is a success that draws nothing.
  EXPECT_EQ(f.Show(0x417D, ids, 1), 0);
  EXPECT_EQ(f.Show(0x417D, {}, 0), 0);
  // The entry is at place 0 of the list but carries socket 4, which is enough for the sensor in
  // socket 4 to find it.
  f.d.Gas.calRefs.resize(1);
  f.d.Gas.calRefs[0].Set(calref::Index, 4);
  // Selected reference 0 colours no row.
  EXPECT_EQ(f.Show(0x417D, ids, 0), 1);
  for (int row = 0; row < 8; ++row) EXPECT_EQ(f.view.GridGetCellBackColor(g, row, 0), 0xFF000000u);
}

// A bottle of two gases with everything the page shows of it.
struct BottlePage : Fixture {
  std::vector<int> ids;
  explicit BottlePage(uint32_t model = 0x00000105, int controls = 4) : Fixture(model) {
    ids = List({CtrlKind::Grid, CtrlKind::SpinEdit, CtrlKind::Edit, CtrlKind::DateTime});
    // Shortens only the list handed to the show. The controls themselves stay on the page, so a
    // test can still check that the ones left out were not changed.
    ids.resize(static_cast<size_t>(controls));
    modkit::UnitTable::Builder u;
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. The unit of type 2 is there to be left out of the choices.
    EXPECT_TRUE(u.AddXml(R"(<content><UnitCode ID="0" Type="1"><Name>ppm</Name></UnitCode>
      <UnitCode ID="2" Type="1"><Name>%LEL</Name></UnitCode><UnitCode ID="9" Type="2"><Name>Sv</Name></UnitCode></content>)"));
    ctx.units = std::move(u).Build();
    // Bottles and their dates are two lists joined by index and must have the same length. Only
    // the middle bottle is filled, which shows up any mix-up of the index.
    d.Gas.bottles.resize(3);
    d.Gas.bottleDates.resize(3);
    GasBottle& b = d.Gas.bottles[1];
    b.Set(bottle::Status, 0x0102);
    b.Set(bottle::GasCount, 2);
    PutText(b.data() + bottle::LotNumber.offset, "LOT-000000000001");  // 16 bytes, no terminator
    b.Set(bottle::Group, 4);
    // Within a gas entry the amount is at 0, the unit code at 4, the number format at 5, the name
    // at 10 and the two times at the odd offsets 63 and 65.
    uint8_t* g0 = b.data() + bottle::GasOffset(0);
    Put(g0, uint32_t{50});
    g0[4] = 0;
    PutText(g0 + 10, "CO");
    Put(g0 + 63, uint16_t{30});
    Put(g0 + 65, uint16_t{60});
    uint8_t* g1 = b.data() + bottle::GasOffset(1);
    // With two decimals in the format byte, 1234 is shown as 12.34, while gas 0 with format 0
    // shows 50 unchanged.
    Put(g1, uint32_t{1234});
    g1[4] = 2;
    g1[5] = 0x40;  // two decimals
    PutText(g1 + 10, "Methane");
    // Entry 28 is the last of the 29 index bytes, so a loop that stops one short loses it.
    b.data()[bottle::IndexInLibraryOffset(1) + 28] = 17;
    // In the match entry, the span is four bytes at offset 4 and its data format one byte at
    // offset 15.
    Put(b.data() + bottle::MatchOffset(1, 3) + 4, uint32_t{2500});
    b.data()[bottle::MatchOffset(1, 3) + 15] = 0x20;
    // The third field is the day of the week, so the day of the month is the fourth: 30 June 2027.
    d.Gas.bottleDates[1] = SystemTime{2027, 6, 0, 30, 0, 0, 0, 0};
  }
  CtrlHandle grid() const { return H(ids[0]); }
};

TEST(GridRows, GasBottle) {
  test::ScopedTimeZone tz("UTC");
  BottlePage f;
  std::u16string format = u"dd/MM/yyyy";
  std::copy(format.begin(), format.end(), f.ctx.record.dateFormat);
  // Sub 2 is the form with the expiration date, which needs the fourth control.
  ASSERT_EQ(f.Show(0x5110, f.ids, 1, 2), 1);
  const CtrlHandle g = f.grid();
  ASSERT_EQ(f.view.GridRowCount(g), 2);
  EXPECT_EQ(f.view.Row(g, 0), (std::vector<std::string>{"CO", "50", "ppm", "30", "60"}));
  EXPECT_EQ(f.view.Row(g, 1), (std::vector<std::string>{"Methane", "12.34", "%LEL", "0", "0"}));
  // The longest title sets its column's width: 16 characters of 7 pixels are 112, times 1.2 plus 6
  // is 140.4, cut to 140.
  EXPECT_EQ(f.view.GridColumnTitle(g, 3), "Purge Time(Sec.)");
  // 80 pixels, or as wide as the title needs; the first column 100.
  EXPECT_EQ(f.view.Widths(g), (std::vector<int>{100, 115, 80, 140, 132}));
  EXPECT_EQ(f.view.Find(g)->cellOptions.at({0, 0}), FillBuiltInGasNames());
  // Only units of type 1 are offered, so "Sv" from the same table is absent.
  EXPECT_EQ(f.view.Find(g)->cellOptions.at({1, 2}), (std::vector<std::string>{"ppm", "%LEL"}));
  EXPECT_EQ(f.view.Valid(g, 1, 1), "0123456789.");
  EXPECT_EQ(f.view.Valid(g, 1, 4), "0123456789");
  EXPECT_TRUE(f.view.Editable(g, 1, 4));
  EXPECT_EQ(f.view.GetText(f.H(f.ids[1])), "2");
  EXPECT_EQ(f.view.GetText(f.H(f.ids[2])), "LOT-000000000001");
  EXPECT_EQ(f.view.dateFormat, "dd/MM/yyyy");
  const SystemTime shown = f.view.GetDateTime(f.H(f.ids[3]));
  EXPECT_EQ(shown.wYear, 2027);
  EXPECT_EQ(shown.wDay, 30);

  const auto& bottles = f.d.info.gas_info().gas_bottle();
  // The whole bottle list is mirrored, although the page shows one bottle.
  ASSERT_EQ(bottles.size(), 3);
  const auto& m = bottles[1];
  EXPECT_EQ(m.status(), 0x0102u);
  EXPECT_EQ(m.gas_count(), 2u);
  EXPECT_EQ(m.group(), 4u);
  EXPECT_EQ(m.gas_lot_number(), "LOT-000000000001");
  EXPECT_EQ(m.gmt_gas_bottle_expiration_date(), SystemTimeToSeconds(f.d.Gas.bottleDates[1]));
  ASSERT_EQ(m.gas_table_size(), 2);
  // The gas goes into the message as 68 raw bytes, so its name is still at offset 10.
  EXPECT_EQ(m.gas_table(1).gas().gas_type().size(), 68u);
  EXPECT_EQ(m.gas_table(1).gas().gas_type().substr(10, 7), "Methane");
  ASSERT_EQ(m.gas_table(1).sgm_table_size(), 29);
  EXPECT_EQ(m.gas_table(1).sgm_table(3).sensor_span(), 2500u);
  EXPECT_EQ(m.gas_table(1).sgm_table(3).gas_data_format(), 0x20u);
  ASSERT_EQ(m.gas_table(1).sensor_index_in_library_size(), 29);
  EXPECT_EQ(m.gas_table(1).sensor_index_in_library(28), 17u);

  // The mirrored message reads back as the fleet tools read it.
  velmora::testsupport::TempDir dir;
  std::string bytes;
  // The partial form does not insist on required fields, which a message with only gas data may
  // lack.
  ASSERT_TRUE(f.d.info.SerializePartialToString(&bytes));
  velmora::testsupport::writeFile(dir / "m.bin", bytes);
  // This step needs protoc on the path. Its error output is joined to the normal output, so a
  // failed decode is printed with the failing check.
  const auto decoded = velmora::testsupport::run(
      {"/bin/sh", "-c",
       "protoc --decode=message.qelinstrument.InstrumentConfigInfo -I " CFGPRO_PROTO_DIR " qelinstrument.proto < " +
           (dir / "m.bin").string() + " 2>&1"});
  EXPECT_NE(decoded.out.find("gas_lot_number: \"LOT-000000000001\""), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("sensor_span: 2500"), std::string::npos) << decoded.out;
}

TEST(GridRows, GasBottleRightsCountsAndDates) {
  test::ScopedTimeZone tz("UTC");
  struct Case {
    const char* what;
    uint8_t mask;
    // The value 1 locks the bottle: the cells and the gas count can no longer be changed even with
    // full rights, but the lot number can. 0 leaves the decision to the user's rights.
    uint8_t configurable;
    bool cellsEditable, countEnabled, lotEnabled;
  } rights[] = {
      {"administrator", 0xFF, 0, true, true, true},
      {"fixed bottle, administrator", 0xFF, 1, false, false, true},
      {"no editing right", 0x01, 0, false, false, false},
  };
  for (const Case& c : rights) {
    SCOPED_TRACE(c.what);
    BottlePage f;
    f.ctx.record.accessMask = c.mask;
    f.d.Gas.bottles[1].Set(bottle::Configurable, c.configurable);
    ASSERT_EQ(f.Show(0x5110, f.ids, 1), 1);
    EXPECT_EQ(f.view.Editable(f.grid(), 0, 0), c.cellsEditable);
    EXPECT_EQ(f.view.Editable(f.grid(), 1, 3), c.cellsEditable);
    EXPECT_EQ(f.view.IsEnabled(f.H(f.ids[1])), c.countEnabled);
    EXPECT_EQ(f.view.IsEnabled(f.H(f.ids[2])), c.lotEnabled);
  }
  {
    // The count comes from the instrument: an empty bottle and one that
    // claims more gases than it holds.
    BottlePage f;
    // The message starts with a stale gas under bottle 1. The show has to clear it, or the empty
    // bottle would still report one gas.
    f.d.info.mutable_gas_info()->add_gas_bottle();
    f.d.info.mutable_gas_info()->add_gas_bottle()->add_gas_table();
    f.d.Gas.bottles[1].Set(bottle::GasCount, 0);
    ASSERT_EQ(f.Show(0x5110, f.ids, 1), 1);
    EXPECT_EQ(f.view.GridRowCount(f.grid()), 0);
    EXPECT_EQ(f.d.info.gas_info().gas_bottle(1).gas_table_size(), 0);
    // Rows and message stop at the eight gases a bottle can hold, while the count control keeps
    // showing the stored 200.
    f.d.Gas.bottles[1].Set(bottle::GasCount, 200);
    ASSERT_EQ(f.Show(0x5110, f.ids, 1), 1);
    EXPECT_EQ(f.view.GridRowCount(f.grid()), 8);
    EXPECT_EQ(f.d.info.gas_info().gas_bottle(1).gas_table_size(), 8);
    EXPECT_EQ(f.view.GetText(f.H(f.ids[1])), "200");
  }
  {
    // A stored date the picker cannot show: it shows the present time, the
    // message keeps 0.
    BottlePage f;
    f.ctx.now = 1767225600;  // 2026-01-01 00:00 UTC
    f.d.Gas.bottleDates[1] = SystemTime{};
    ASSERT_EQ(f.Show(0x5110, f.ids, 1, 2), 1);
    EXPECT_EQ(f.view.GetDateTime(f.H(f.ids[3])).wYear, 2026);
    EXPECT_EQ(f.d.info.gas_info().gas_bottle(1).gmt_gas_bottle_expiration_date(), 0);
  }
  // Count rules: nothing changes when they fail.
  struct Refusal {
    // Each case breaks one rule: too few controls, an index equal to the number of bottles, or a
    // date form without its picker.
    const char* what;
    int controls;
    int index;
    int sub;
  } refusals[] = {{"two controls", 2, 1, 0}, {"bottle past the list", 4, 3, 0}, {"date form, three controls", 3, 1, 2}};
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    BottlePage f(0x00000105, r.controls);
    EXPECT_EQ(f.Show(0x5110, f.ids, r.index, r.sub), 0);
    // The text of the count control is still empty, so the refusal came before the first control
    // was written.
    EXPECT_EQ(f.view.GetText(f.H(1002)), "");
    EXPECT_FALSE(f.d.info.has_gas_info());
  }
}

TEST(GridRows, BottleGasNamesOfOneModel) {
  for (uint32_t model : {0x04210000u, 0x00000105u}) {
    BottlePage f(model);
    ASSERT_EQ(f.Show(0x5110, f.ids, 1), 1);
    // The choices are the same for each row of the column, so the first cell is enough to look at.
    const auto& names = f.view.Find(f.grid())->cellOptions.at({0, 0});
    auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    // The model keeps the gases whose names begin with these, not those
    // that hold them further on.
    EXPECT_TRUE(has("Cl2") && has("ClO2") && has("NH3"));
    EXPECT_EQ(has("COCl2"), model != 0x04210000u);
  }
}

// The user's gases and the last used: one entry is of a gas table the
// library lacks.
TEST(GridRows, GasLists) {
  for (uint8_t mask : {0xFF, 0x01}) {
    SCOPED_TRACE(int(mask));
    Fixture f;
    f.ctx.record.accessMask = mask;
    CGasInfo& gas = f.d.Gas;
    PutText(gas.customGas1[0].data(), "Mine");
    // The third table is empty but present, so its type is still offered as a choice. A type
    // without a table is not.
    gas.igtTables = {{kIgtLel, {5, 7}}, {kIgtCustom, {0}}, {kIgtPid106_7R, {}}};
    // An entry takes 8 bytes: a two-byte position at 0 and a four-byte type at 4. The two bytes
    // between them are left alone.
    auto entry = [](std::array<uint8_t, kCgsListSize>& list, int k, uint16_t pos, int32_t type) {
      Put(list.data() + 8 * k, pos);
      Put(list.data() + 8 * k + 4, type);
    };
    // All ten entries get a valid gas first and two are then replaced, so the entry without a
    // table is the single cause of a missing row.
    for (int k = 0; k < 10; ++k) entry(gas.my_gas_list, k, 0, kIgtCustom);
    // The position leads to a gas through the table: position 1 of {5, 7} is gas 7, shown as "8"
    // because the grid counts gases from 1.
    entry(gas.my_gas_list, 0, 1, kIgtLel);
    entry(gas.my_gas_list, 1, 0, kIgtPid98_7R);  // no such table
    entry(gas.last_gas_list, 2, 1, kIgtLel);
    auto mine = f.List({CtrlKind::Grid});
    ASSERT_EQ(f.Show(0x4179, mine), 1);
    const CtrlHandle g = f.H(mine[0]);
    ASSERT_EQ(f.view.GridRowCount(g), 9);
    EXPECT_EQ(f.view.Row(g, 0), (std::vector<std::string>{"LEL", "8", gas.GetSensorGasName(1, kIgtLel)}));
    // Entry 1 was dropped, so row 1 shows entry 2. Row numbers and list positions differ from
    // there on.
    EXPECT_EQ(f.view.Row(g, 1), (std::vector<std::string>{"CUSTOM", "1", "Mine"}));
    EXPECT_EQ(f.view.Find(g)->cellOptions.at({0, 0}), (std::vector<std::string>{"LEL", "CUSTOM", "PID106"}));
    EXPECT_EQ(f.view.Find(g)->cellOptions.at({1, 1}), gas.GetCustomGasList());
    EXPECT_EQ(f.view.Widths(g), (std::vector<int>{150, 150, 150}));
    EXPECT_EQ(f.view.Editable(g, 0, 0), mask == 0xFF);
    EXPECT_EQ(f.view.Editable(g, 0, 1), mask == 0xFF);
    // The name follows from the type and number beside it, so it is read-only even for a user with
    // all rights.
    EXPECT_FALSE(f.view.Editable(g, 0, 2));
    const auto& my = f.d.info.gas_info().my_gas_list();
    // The message keeps all ten entries, also the one the grid leaves out, and stores the raw
    // position 1 instead of the displayed number 8.
    ASSERT_EQ(my.size(), 10);
    EXPECT_EQ(my[1].igt_type(), kIgtPid98_7R);
    EXPECT_EQ(my[0].table_index(), 1u);

    auto last = f.List({CtrlKind::Grid});
    ASSERT_EQ(f.Show(0x417C, last), 1);
    const CtrlHandle l = f.H(last[0]);
    ASSERT_EQ(f.view.GridRowCount(l), 10);
    EXPECT_EQ(f.view.Row(l, 2), (std::vector<std::string>{"LEL", "8", gas.GetSensorGasName(1, kIgtLel)}));
    EXPECT_EQ(f.view.Widths(l), (std::vector<int>{100, 100, 150}));
    // The last used gases are a record of what happened, so no right makes them editable.
    for (int col = 0; col < 3; ++col) EXPECT_FALSE(f.view.Editable(l, 2, col));
    EXPECT_EQ(f.d.info.gas_info().last_gas_list_size(), 10);
  }
  Fixture f;
  EXPECT_EQ(f.Show(0x4179, f.List({CtrlKind::Edit})), 0);
  EXPECT_EQ(f.Show(0x417C, {}), 0);
  EXPECT_FALSE(f.d.info.has_gas_info());
}

TEST(GridRows, LibraryHeader) {
  Fixture f;
  auto& h = f.d.Gas.headerBlock;
  h.Set(header::LampOverride, 0xFFFF);
  h.Set(header::Version, 2);
  h.Set(header::Total, 227);
  h.Set(header::Checksum, 0xA1B2C3D4);
  PutText(h.data() + header::Date.offset, "2026/01/02AB");  // 12 bytes, no terminator
  PutText(h.data() + header::Time.offset, "10:20:30");
  auto ids = f.List({CtrlKind::Text, CtrlKind::Text, CtrlKind::Text, CtrlKind::Text});
  ASSERT_EQ(f.Show(0x217D, ids), 1);
  EXPECT_EQ(f.view.GetText(f.H(ids[0])), "Rev.2");
  EXPECT_EQ(f.view.GetText(f.H(ids[1])), "2026/01/02AB");
  EXPECT_EQ(f.view.GetText(f.H(ids[2])), "10:20:30");
  EXPECT_EQ(f.view.GetText(f.H(ids[3])), "227");
  const auto& m = f.d.info.gas_info();
  EXPECT_EQ(m.gas_lib_ver(), 2u);
  EXPECT_EQ(m.gas_header().checksum(), 0xA1B2C3D4u);
  EXPECT_EQ(m.gas_header().date(), "2026/01/02AB");
  // The label stops at the first zero, but the message carries all 12 bytes. The length is given
  // so that the expected string keeps its four zeros.
  EXPECT_EQ(m.gas_header().time(), std::string("10:20:30\0\0\0\0", 12));
  EXPECT_EQ(m.gas_header().reserved().size(), 20u);

  // A missing third control: the first two are set, the message is not.
  Fixture g;
  PutText(g.d.Gas.headerBlock.data() + header::Date.offset, "X");
  auto some = g.List({CtrlKind::Text, CtrlKind::Text});
  // No control on the page has this id, so the third lookup fails although the list has the right
  // length.
  some.push_back(4711);
  some.push_back(g.Add(CtrlKind::Text));
  EXPECT_EQ(g.Show(0x217D, some), 0);
  EXPECT_EQ(g.view.GetText(g.H(some[0])), "Rev.0");
  EXPECT_EQ(g.view.GetText(g.H(some[1])), "X");
  EXPECT_FALSE(g.d.info.has_gas_info());
  // Three ids are refused even when each of them exists.
  EXPECT_EQ(g.Show(0x217D, {some[0], some[1], some[3]}), 0);
}

}  // namespace
}  // namespace cfgpro
