// Table 5: the alarm limits of one sensor read from its page.
#include <gtest/gtest.h>

#include "cfgpro/value_conversions.h"
#include "read_fixture.h"

using namespace cfgpro;
using config_controls::CtrlKind;

namespace {

using test::Rule;

constexpr uint32_t kDunmere2 = 0x01010000;
constexpr uint32_t kAllButCf = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x800;

// One sensor with one decimal (raw = value x 10); controls 100.. in the
// order the page lists them.
struct LimitPage : test::ReadFixture {
  explicit LimitPage(uint8_t id = 1, uint32_t instrument = 0x00000105) : ReadFixture(instrument) {
    modkit::SensorTable::Builder b;
    EXPECT_TRUE(b.AddXml(R"(<content>
  <Sensor ID="1" SubID="1" Category="1"><Name2>LEL</Name2></Sensor>
  <Sensor ID="2" SubID="1" Category="4"><Name2>O2</Name2></Sensor>
  <Sensor ID="5" SubID="1" Category="10"><Name2>Weather</Name2></Sensor>
</content>)"));
    ctx.sensors = std::move(b).Build();
    d.Sensors = {test::MakeSensor(id, 1, 0, 2, 1, 1)};
  }
  StruSensor& s() { return d.Sensors[0]; }
  std::vector<int> Edits(int n, const RangeDef* rule = nullptr) {
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) {
      Make(CtrlKind::Edit, 100 + i, rule);
      ids.push_back(100 + i);
    }
    return ids;
  }
  void Type(int control, const char* text) { view.SetText(ctx.pages.controls.GetControl(100 + control), text); }
  std::string CfBytes() {
    const auto b = s().head.Raw(sensor::Limit(7));
    char out[16];
    std::snprintf(out, sizeof out, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
    return out;
  }
};

TEST(AlarmLimits, ControlsServeTheSlotsInPageOrder) {
  LimitPage f;
  f.s().Set(sensor::LimitMask, kAllButCf);
  const auto ids = f.Edits(10);
  const char* typed[] = {"1", "2", "3", "4", "5", "6", "7", "", "9", "10"};
  for (int k = 0; k < 10; ++k) f.Type(k, typed[k]);
  EXPECT_EQ(f.Read(0x4243, ids), 1);
  // Control k -> slot: span, span2, low, high, over, stel, twa, (cf), drift, low-low.
  const struct {
    int slot;
    uint32_t raw;
  } expected[] = {{0, 10}, {3, 20}, {1, 30}, {2, 40}, {4, 50}, {5, 60}, {6, 70}, {8, 90}};
  for (const auto& e : expected) EXPECT_EQ(f.s().Get(sensor::Limit(e.slot)), e.raw) << e.slot;
  EXPECT_EQ(f.s().LowLowLimit, 100u);
  EXPECT_TRUE(f.ctx.configChanged);

  // With nine controls the low-low limit is never read.
  f.Type(9, "not a number");
  EXPECT_EQ(f.Read(0x4243, {ids.begin(), ids.begin() + 9}), 1);
  EXPECT_EQ(f.s().LowLowLimit, 100u);
  EXPECT_EQ(f.Read(0x4243, {ids.begin(), ids.begin() + 8}), 0);
  // Slots the sensor lacks are not read.
  f.s().Set(sensor::LimitMask, 0x1);
  f.Type(1, "99");
  EXPECT_EQ(f.Read(0x4243, ids), 1);
  EXPECT_EQ(f.s().Get(sensor::Limit(3)), 20u);
}

TEST(AlarmLimits, RefusalsWithMessagesOnAndOff) {
  const RangeDef rule = Rule(range::kMin | range::kMax, 0, 50);
  for (bool messages : {true, false}) {
    SCOPED_TRACE(messages ? "messages on" : "messages off");
    LimitPage f;
    messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    f.s().Set(sensor::LimitMask, 0x1 | 0x8 | 0x2 | 0x100);
    const auto ids = f.Edits(10, &rule);
    f.Type(0, "5");
    f.Type(1, "80");  // span2 beyond 50
    f.Type(2, "7");
    f.Type(9, "90");  // low-low beyond 50: ends the read in both modes
    EXPECT_EQ(f.Read(0x4243, ids), 0);
    EXPECT_EQ(f.s().Get(sensor::Limit(0)), 50u);
    EXPECT_EQ(f.s().Get(sensor::Limit(3)), 0u);
    // Messages on stop at the first refusal; off go on to the next limit.
    EXPECT_EQ(f.s().Get(sensor::Limit(1)), messages ? 0u : 70u);
    EXPECT_EQ(f.s().LowLowLimit, 0u);
    if (messages)
      EXPECT_FALSE(f.view.posted.empty());
    else
      EXPECT_GT(f.view.beeps, 0);
  }
}

TEST(AlarmLimits, OxygenFirstLimit) {
  const RangeDef rule = Rule(range::kMin | range::kMax | range::kId4Max, 0, 100);
  struct Case {
    uint8_t flags;
    const char* typed;
    int result;
    double min;
  } cases[] = {
      {0x00, "21.0", 0, 0.0},  // above the oxygen of fresh air
      {0x00, "20.8", 1, 0.0},
      {0x00, "0", 1, 0.0},     // zero is a valid oxygen alarm
      {0x04, "0", 0, 0.1},     // unless the sensor keeps one count
      {0x04, "0.1", 1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.flags) << " " << c.typed);
    LimitPage f(2);
    f.s().Set(sensor::FactoryCalType, c.flags);
    f.s().Set(sensor::LimitMask, 0x1);
    const auto ids = f.Edits(9, &rule);
    f.Type(0, c.typed);
    EXPECT_EQ(f.Read(0x4243, ids), c.result);
    const RangeDef* used = f.ctx.pages.controls.GetRange(100);
    EXPECT_DOUBLE_EQ(used->max, 20.8);
    EXPECT_DOUBLE_EQ(used->min, c.min);
    EXPECT_FALSE(used->flags & range::kId4Max);
  }
  // Other sensors keep their upper bound and start at one count.
  LimitPage f(1);
  f.s().Set(sensor::LimitMask, 0x1);
  const auto ids = f.Edits(9, &rule);
  f.Type(0, "50");
  EXPECT_EQ(f.Read(0x4243, ids), 1);
  EXPECT_DOUBLE_EQ(f.ctx.pages.controls.GetRange(100)->max, 100);
  EXPECT_DOUBLE_EQ(f.ctx.pages.controls.GetRange(100)->min, 0.1);
}

TEST(AlarmLimits, CfByRevision) {
  struct Case {
    int sub;
    const char* typed;
    bool enabled;
    bool messages;
    int result;
    const char* bytes;
  } cases[] = {
      {3, "1.5", true, true, 1, "3F C0 00 00"},
      {4, "1.5", true, true, 1, "3F C0 00 00"},
      {2, "1.5", true, true, 1, "0F 00 00 00"},   // tenths, as every limit is kept
      {0, "1.5", true, true, 1, "AA 00 00 00"},   // other revisions keep the stored cf
      {3, "1.5", false, true, 1, "AA 00 00 00"},  // a disabled control is not read
      // A value its field cannot hold is refused, and never stored even
      // when the user is not told.
      {2, "1e20", true, true, 0, "AA 00 00 00"},
      {2, "1e20", true, false, 0, "AA 00 00 00"},
      {3, "1e39", true, false, 0, "AA 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sub << " " << c.typed << " " << c.enabled << c.messages);
    LimitPage f;
    c.messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    f.s().Set(sensor::LimitMask, 0x80);
    f.s().Set(sensor::Limit(7), 0xAA);
    const auto ids = f.Edits(9);
    f.Type(7, c.typed);
    f.view.Enable(f.ctx.pages.controls.GetControl(107), c.enabled);
    EXPECT_EQ(f.Read(static_cast<uint32_t>(c.sub) << 16 | 0x4243, ids), c.result);
    EXPECT_EQ(f.CfBytes(), c.bytes);
    EXPECT_EQ(f.ctx.configChanged, std::string(c.bytes) != "AA 00 00 00");
  }
}

// A cf above its control's bound: a write refuses it and keeps the stored
// cf; a page check notes the refusal and still takes what was typed.
TEST(AlarmLimits, ARefusedCfIsKeptByAPageCheck) {
  RangeDef rule;
  rule.flags = range::kMax;
  rule.max = 1;
  for (bool messages : {true, false}) {
    SCOPED_TRACE(messages);
    LimitPage f;
    messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    f.s().Set(sensor::LimitMask, 0x80);
    f.s().Set(sensor::Limit(7), 0xAA);
    const auto ids = f.Edits(9, &rule);
    f.Type(7, "1.5");
    EXPECT_EQ(f.Read(3 << 16 | 0x4243, ids), 0);
    EXPECT_EQ(f.CfBytes(), messages ? "AA 00 00 00" : "3F C0 00 00");
    EXPECT_EQ(f.ctx.configChanged, !messages);
  }
}

TEST(AlarmLimits, SensorsLeftAlone) {
  // A weather sensor of a Dunmere 2 has no limits on this page.
  LimitPage f(5, kDunmere2);
  f.s().Set(sensor::LimitMask, 0x1);
  const auto ids = f.Edits(9);
  f.Type(0, "3");
  EXPECT_EQ(f.Read(0x4243, ids), 1);
  EXPECT_EQ(f.s().Get(sensor::Limit(0)), 0u);
  // A sensor index past the list is nothing to read.
  LimitPage g;
  g.s().Set(sensor::LimitMask, 0x1);
  EXPECT_EQ(g.Read(0x4243, g.Edits(9), 1), 1);
  EXPECT_FALSE(g.ctx.configChanged);
}

}  // namespace
