// Table 5, further per-sensor items read from their page.
#include <gtest/gtest.h>

#include "cfgpro/value_conversions.h"
#include "read_fixture.h"

using namespace cfgpro;
using config_controls::CtrlKind;

namespace {

using Fixture = test::ReadFixture;
using test::Rule;

// Given to SensorPage in place of its default id 0x00000105 to reach the 3VOVI branch of the limit
// read.
constexpr uint32_t k3Gpid = 0x00140105;

// Sensors on sockets 0 and 9, one decimal shown with a scale of 1.
struct SensorPage : Fixture {
  // Socket 9 is chosen because its bit does not fit a single byte, which MarksAndMasks relies on.
  // With one decimal, a typed 12.5 is stored as 125.
  explicit SensorPage(uint32_t id = 0x00000105) : Fixture(id) {
    d.Sensors = {test::MakeSensor(1, 2, 0, 2, 1, 1), test::MakeSensor(3, 4, 9, 2, 1, 1)};
  }
};

}  // namespace

TEST(SensorMoreReads, KeysBuiltSoFar) {
  ItemTable<ValidateItemHandler> t;
  AddSensorMoreReads(t);
  const uint16_t keys[] = {0x2221, 0x222A, 0x222B, 0x223C, 0x2268, 0x405D, 0x4254, 0x425B, 0x424A, 0x2646};
  EXPECT_EQ(t.size(), std::size(keys));
  for (uint16_t k : keys) EXPECT_TRUE(t.Has(k)) << std::hex << k;
}

TEST(SensorMoreReads, TypedLimits) {
  const RangeDef rule = Rule(range::kMin | range::kMax, 0, 100);
  // Key 0x2221 writes limit slot 0 and key 0x222B slot 3; both follow the same steps.
  for (auto [key, slot] : {std::pair{0x2221, 0u}, {0x222B, 3u}}) {
    for (bool messages : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << key << " messages " << messages);
      SensorPage f;
      messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
      const CtrlHandle a = f.Make(CtrlKind::Edit, 100, &rule), b = f.Make(CtrlKind::Edit, 101, &rule);
      // 150 is above the rule's 100. With messages on the read stops at this first sensor; with
      // them off it goes on and stores 12.5 for the second as 125, but still returns 0.
      f.view.SetText(a, "150");
      f.view.SetText(b, "12.5");
      EXPECT_EQ(f.Read(key, {100, 101}), 0);
      EXPECT_EQ(f.d.Sensors[0].Get(sensor::Limit(slot)), 0u);
      EXPECT_EQ(f.d.Sensors[1].Get(sensor::Limit(slot)), messages ? 0u : 125u);
      // The item needs one control for each sensor, and the page has two sensors.
      EXPECT_EQ(f.Read(key, {100}), 0);
    }
  }
  // 3VOVI: the range setting bounds ppb sensors at 2011 x 1000.
  SensorPage f(k3Gpid);
  f.d.Sensors[0].Set(sensor::UnitId, 2);
  f.d.Set(area::Item213F, 1);
  f.view.SetText(f.Make(CtrlKind::Edit, 100), "2011000");
  f.view.SetText(f.Make(CtrlKind::Edit, 101), "2011");
  // The new sensor has no decimals, so the stored limit equals the typed number. It replaces the
  // whole entry, which is why the unit must be set after it.
  f.d.Sensors[0] = test::MakeSensor(1, 2, 0, 4, 1, 0);
  f.d.Sensors[0].Set(sensor::UnitId, 2);
  EXPECT_EQ(f.Read(0x2221, {100, 101}), 1);
  // The control was made without a rule, so this maximum was put there by the read itself.
  EXPECT_EQ(f.ctx.pages.controls.GetRange(100)->max, 2011000.0);
  EXPECT_EQ(f.d.Sensors[0].Get(sensor::Limit(0)), 2011000u);
  // One above the bound of 2011 x 1000.
  f.view.SetText(f.ctx.pages.controls.GetControl(100), "2011001");
  EXPECT_EQ(f.Read(0x2221, {100, 101}), 0);
}

TEST(SensorMoreReads, MarksAndMasks) {
  SensorPage f;
  const CtrlHandle a = f.Make(CtrlKind::Check, 100), b = f.Make(CtrlKind::Check, 101);
  f.view.SetCheck(a, 1);
  f.view.SetCheck(b, 1);
  EXPECT_EQ(f.Read(0x223C, {100, 101}), 1);
  EXPECT_EQ(f.d.Get(area::SenLogMap), 0x01u);  // socket 9 is past the byte
  // The 2 above the key selects the word-wide map. Sockets 0 and 9 set bits 0 and 9, which gives
  // 0x0201.
  EXPECT_EQ(f.Read(0x2223C, {100, 101}), 1);
  EXPECT_EQ(f.d.Get(area::SenLogMapWord), 0x0201u);
  EXPECT_EQ(f.Read(0x22268, {100, 101}), 1);
  EXPECT_EQ(f.d.Get(area::SenMultiCalWord), 0x0201u);
  // Only the second box is cleared, so the next read must switch off sensor 1.
  f.view.SetCheck(b, 0);
  EXPECT_EQ(f.Read(0x222A, {100, 101}), 1);
  EXPECT_EQ(f.d.Sensors[1].Get(sensor::Enabled), 0u);
  EXPECT_EQ(f.Read(0x424A, {100, 101}), 1);
  EXPECT_EQ(f.Read(0x222A, {100}), 0);
  EXPECT_EQ(f.Read(0x223C, {100}), 0);
}

TEST(SensorMoreReads, SingleSensorSettings) {
  SensorPage f;
  const RangeDef tol = Rule(range::kIsInt | range::kMin | range::kMax, 0, 50);
  const CtrlHandle spin = f.Make(CtrlKind::SpinEdit, 100, &tol), box = f.Make(CtrlKind::Check, 101);
  f.view.SetText(spin, "20");
  // Here the index names the sensor, and the list holds one control instead of one per sensor.
  EXPECT_EQ(f.Read(0x405D, {100}, 1), 1);
  EXPECT_EQ(f.d.Sensors[1].Get(sensor::BumpTolerance), 20u);
  f.view.SetText(spin, "60");
  EXPECT_EQ(f.Read(0x405D, {100}, 1), 0);
  // No sensor has index 5, so there is nothing to read and the item passes, although the control
  // still shows the 60 refused just before.
  EXPECT_EQ(f.Read(0x405D, {100}, 5), 1);
  // The tick adds bit 0x08 and keeps the others: 0x81 becomes 0x89.
  f.d.Sensors[0].Set(sensor::UserCalType, 0x81);
  f.view.SetCheck(box, 1);
  EXPECT_EQ(f.Read(0x4254, {101}), 1);
  EXPECT_EQ(f.d.Sensors[0].Get(sensor::UserCalType), 0x89u);
}

TEST(SensorMoreReads, AutoRangeThreshold) {
  // The upper bound depends on the unit. With 10 in the other control, unit 0 takes 9.5 but not
  // 10.5, and unit 40 has its bound between 90000 and 110000. The negative entry falls below the
  // minimum of 0.
  struct Case {
    uint32_t unit;
    const char* text;
    int result;
  } cases[] = {{0, "9.5", 1}, {0, "10.5", 0}, {40, "90000", 1}, {40, "110000", 0}, {7, "1e6", 1}, {0, "-1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unit << " " << c.text);
    SensorPage f;
    f.d.Sensors[0].Set(sensor::UnitId, c.unit);
    f.d.Set(SensorExtraField(0, sensor_extra::AutoRangeDp), 1);
    RangeDef rule = Rule(range::kId4Max | range::kMin | range::kMax, 0, 1);
    // The maximum is taken from control 200, not from the rule's own max of 1; otherwise 9.5 would
    // be refused.
    rule.id4max = 200;
    const CtrlHandle h = f.Make(CtrlKind::Edit, 100, &rule);
    f.view.SetText(f.Make(CtrlKind::Edit, 200), "10");
    f.view.SetText(h, c.text);
    EXPECT_EQ(f.Read(0x425B, {100}), c.result);
    const uint32_t stored = f.d.Get(SensorExtraField(0, sensor_extra::AutoRangeThreshold));
    if (c.result) {
      // The expectation uses the same conversion helpers, so it checks that the read applies them
      // with the sensor's one decimal, not the conversion itself.
      EXPECT_EQ(stored, *ScaleByDigits(0, 1, ParseLeadingDouble(c.text)));
    } else {
      EXPECT_EQ(stored, 0u);
      EXPECT_EQ(f.view.GetTextColor(h), kRefusedTextColor);
    }
  }
}

TEST(SensorMoreReads, CrossCalibration) {
  SensorPage f;
  auto cc = std::make_shared<CrossCalMessage>();
  cc->set_cross_gasnum(2);
  for (int i = 0; i < 2; ++i) cc->add_gas_crosscal()->set_gas_id(static_cast<uint32_t>(10 + i));
  f.d.Sensors[0].CrossCal = cc;
  // The read has to give the sensor a message of its own before changing it. Writing through the
  // shared pointer would also alter this copy, which the check on enable_crosscal below would
  // catch.
  const CModuleData copy = f.d;  // shares the message
  const CtrlHandle box = f.Make(CtrlKind::Check, 100), grid = f.Make(CtrlKind::Grid, 101);
  for (const char* t : {"Gas", "Factor", "Time"}) f.view.GridInsertColumn(grid, t, 40);
  f.view.GridAddRow(grid, {"A", "1.25", "300"});
  f.view.GridAddRow(grid, {"B", "0.5", "7"});
  f.view.GridAddRow(grid, {"C", "9", "9"});  // no entry for it
  f.view.SetCheck(box, 1);
  EXPECT_EQ(f.Read(0x2646, {100, 101}), 1);
  const auto& now = *f.d.Sensors[0].CrossCal;
  EXPECT_TRUE(now.enable_crosscal());
  // Factors are kept in hundredths: 1.25 becomes 125 and 0.5 becomes 50.
  EXPECT_EQ(now.gas_crosscal(0).cfvalue(), 125u);
  // Only the low byte of the time is kept, so 300 becomes 44.
  EXPECT_EQ(now.gas_crosscal(0).crosscal_time(), 300u & 0xFF);
  EXPECT_EQ(now.gas_crosscal(1).cfvalue(), 50u);
  EXPECT_EQ(now.gas_crosscal_size(), 2);
  EXPECT_TRUE(f.ctx.configChanged);
  EXPECT_FALSE(copy.Sensors[0].CrossCal->enable_crosscal());  // the copy keeps its own
  f.ctx.configChanged = false;
  EXPECT_EQ(f.Read(0x2646, {100, 101}), 1);
  EXPECT_FALSE(f.ctx.configChanged);
  // A factor past the field is refused and nothing of the grid is kept.
  f.view.GridSetCell(grid, 1, 1, "1e9");
  // Row 0 holds a valid new factor ahead of the bad one in row 1. It must stay at 125 and not
  // become 200, so all rows are checked before one is stored.
  f.view.GridSetCell(grid, 0, 1, "2");
  EXPECT_EQ(f.Read(0x2646, {100, 101}), 0);
  EXPECT_EQ(f.d.Sensors[0].CrossCal->gas_crosscal(0).cfvalue(), 125u);
  EXPECT_EQ(f.view.GridGetCellTextColor(grid, 1, 1), kRefusedTextColor);
  EXPECT_EQ(f.Read(0x2646, {100}), 0);
  // A sensor index past the list passes without looking at the grid, which still holds the refused
  // factor.
  EXPECT_EQ(f.Read(0x2646, {100, 101}, 5), 1);
}
