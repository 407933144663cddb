/*
 * Exercises the handler tables, the payload buffer, the range check on control texts and the page
 * edit, all without a device. Handlers are looked up by code, and a code without one gets a fixed
 * default answer. The range check takes a control's rule, adjusts it by the sensor and by another
 * control's text, and reports a failure through the context's sink, as either a beep or a message.
 * A page edit runs a group's read handler under the beep mode. Fixture records both kinds of
 * report, so the tests can count them.
 */
#include <gtest/gtest.h>

#include "cfgbasic/device_road.h"
#include "cfgbasic/item_tables.h"
#include "config_controls/fake_control_view.h"

using namespace cfgbasic;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

namespace {

// The sink's callbacks capture this, so a Fixture has to stay where it was built and must not be
// copied or moved. The three sensor types give the range check an LEL, a gamma and a plain case.
struct Fixture {
  FakeControlView view;
  CfgbasicContext ctx{view};
  std::vector<std::pair<int, RangeDef>> rangeErrors;
  int beeps = 0;

  Fixture() {
    ctx.sink.rangeError = [this](int id, const RangeDef& r) { rangeErrors.push_back({id, r}); };
    ctx.sink.beep = [this] { ++beeps; };
    modkit::SensorTable::Builder b;
    EXPECT_TRUE(b.AddXml(R"(<content>
      <Sensor ID="1" SubID="0" Category="1"><Name2>LEL</Name2></Sensor>
      <Sensor ID="2" SubID="0" Category="3"><Name2>Gamma</Name2></Sensor>
      <Sensor ID="3" SubID="0" Category="0"><Name2>CO</Name2></Sensor></content>)"));
    ctx.sensorTable = std::move(b).Build();
  }

  // A null rule creates a control without a range check; tests use that for the control that
  // supplies another one's bound.
  CtrlHandle Edit(int id, const RangeDef* rule, std::string text = {}) {
    CtrlDesc d;
    d.kind = CtrlKind::Edit;
    d.id = id;
    CtrlHandle h = view.Create(d);
    view.SetText(h, text);
    ctx.controls.AddControl(h, id, rule, 5);
    return h;
  }
};

StruSensor SensorOf(uint8_t type, int divisor) {
  StruSensor s;
  s.rec.Set(sensor::kType, type);
  s.rec.Set(sensor::kDivisor, uint32_t(divisor));
  // Must follow the divisor, from which the number format is derived: 100 gives two decimals.
  s.UpdateFormat();
  return s;
}

// otherId fills both control references, and the flags decide whether it serves as the upper or
// the lower bound.
RangeDef Rule(int flags, double min = 0, double max = 0, int otherId = 0) {
  RangeDef r;
  r.flags = flags;
  r.min = min;
  r.max = max;
  r.maxCtrlId = r.minCtrlId = otherId;
  return r;
}

}  // namespace

// The upper half of a code selects a variant: 0x00026154 is variant 2 of 0x6154. A variant without
// its own handler falls back to the general one, and this holds for each handler separately, so
// variant 2 shows with its own and parses with the general one.
TEST(CfgbasicTables, DefaultsAndVariants) {
  Fixture f;
  ItemTables t;
  std::vector<std::string> calls;
  t.AddReply(0x6154, {[&](auto&, auto, auto&) { calls.push_back("parse"); return true; },
                      [&](auto&, auto&, auto&) { calls.push_back("show general"); return true; }, nullptr});
  t.AddReply(0x6154, {nullptr, [&](auto&, auto&, auto&) { calls.push_back("show variant 2"); return true; }, nullptr},
             true);
  t.AddWrite(0x606D, {[&](auto&, auto&, auto&) { calls.push_back("tube"); return false; }, nullptr});

  CModuleData d;
  const ControlList none;
  std::string out;
  PayloadBuffer buf(std::vector<uint8_t>{7, 8});
  // Codes without handlers: show says yes, the others no; the buffer keeps
  // the entry's extra bytes to be sent as they are.
  EXPECT_TRUE(t.ShowItemInControls(f.ctx, 0x2199, d, none));
  EXPECT_FALSE(t.ParseItemReply(f.ctx, 0x2199, {}, d));
  EXPECT_FALSE(t.ReadItemFromControls(f.ctx, 0x2299, d, none));
  EXPECT_FALSE(t.FormatItemSummary(f.ctx, 0x2199, d, none, out));
  // NoHandler differs from Refused: the buffer still holds its two bytes, ready to be sent
  // unchanged.
  EXPECT_EQ(t.BuildItemPayload(f.ctx, 0x2299, d, buf), BuildResult::NoHandler);
  EXPECT_EQ(buf.length(), 2u);

  EXPECT_TRUE(t.ShowItemInControls(f.ctx, 0x00006154, d, none));
  EXPECT_TRUE(t.ShowItemInControls(f.ctx, 0x00026154, d, none));
  EXPECT_TRUE(t.ShowItemInControls(f.ctx, 0x00036154, d, none));
  EXPECT_TRUE(t.ParseItemReply(f.ctx, 0x00026154, {}, d));  // no variant-2 parser: the general one
  EXPECT_FALSE(t.ReadItemFromControls(f.ctx, 0x0001606D, d, none));
  // The order proves which handler each call reached; variant 3 has none of its own and lands on
  // the general one.
  EXPECT_EQ(calls, (std::vector<std::string>{"show general", "show variant 2", "show general", "parse", "tube"}));
}

TEST(CfgbasicTables, PayloadBufferRefusesWhatDoesNotFit) {
  std::vector<uint8_t> extra(200, 0xEE);
  PayloadBuffer buf(extra);
  EXPECT_EQ(buf.length(), 128u);  // at most 128 extra bytes
  EXPECT_EQ(buf.all()[128], 0);
  EXPECT_TRUE(buf.PutBig(0, 0x01020304, 4));
  EXPECT_EQ(buf.all()[0], 1);
  EXPECT_EQ(buf.all()[3], 4);
  // The buffer holds 256 bytes, so six bytes at 250 end exactly at its limit, while at 251 they
  // would need 257.
  EXPECT_TRUE(buf.Put(250, std::vector<uint8_t>(6, 1)));
  EXPECT_FALSE(buf.Put(251, std::vector<uint8_t>(6, 1)));
  EXPECT_FALSE(buf.PutByte(256, 1));

  // A per-sensor builder that writes n groups refuses as soon as they do not fit.
  Fixture f;
  ItemTables t;
  t.AddWrite(0x2221, {nullptr, [](CfgbasicContext&, const CModuleData& d, PayloadBuffer& b) {
                        size_t at = 0;
                        // Each sensor takes 40 bytes. Six end at 240 and fit; the seventh would
                        // end at 280, so Put refuses it and the builder passes the refusal on.
                        for (size_t k = 0; k < d.sensors.size(); ++k, at += 40)
                          if (!b.Put(at, std::vector<uint8_t>(40, uint8_t(k)))) return false;
                        b.SetLength(at);
                        return true;
                      }});
  CModuleData d;
  d.sensors.resize(6);
  PayloadBuffer fits;
  EXPECT_EQ(t.BuildItemPayload(f.ctx, 0x2221, d, fits), BuildResult::Built);
  EXPECT_EQ(fits.length(), 240u);
  d.sensors.resize(7);
  PayloadBuffer over;
  EXPECT_EQ(t.BuildItemPayload(f.ctx, 0x2221, d, over), BuildResult::Refused);
}

TEST(CfgbasicValidate, TextsAgainstRules) {
  struct Case {
    const char* what;
    RangeDef rule;
    std::string text;
    int sensorType;  // -1 none
    std::string otherText;
    bool ok;
  };
  // For an LEL sensor a bound taken from a control is scaled by 0.6: with 100 in the other
  // control, 60 passes and 60.5 fails. Gamma values are rounded first, so 13.4 becomes 13 and
  // meets a maximum of 13, which the same text fails for another type. A lower bound from a
  // control must be exceeded, not just met. A user id needs eight characters, and AB12345X shows
  // that the last may not be a letter.
  const Case cases[] = {
      {"no rule", Rule(0), "abc", -1, "", true},
      {"min ok", Rule(range::kMin, 1, 0), "1", -1, "", true},
      {"below min", Rule(range::kMin, 1, 0), "0.99", -1, "", false},
      {"above max", Rule(range::kMax, 0, 50), "50.1", -1, "", false},
      {"max ok", Rule(range::kMax, 0, 50), "50", -1, "", true},
      {"not a number", Rule(range::kMax, 0, 50), "5x", -1, "", false},
      {"integer", Rule(range::kInteger | range::kMax, 0, 50), "12", -1, "", true},
      {"integer with point", Rule(range::kInteger | range::kMax, 0, 50), "12.5", -1, "", false},
      {"max from control", Rule(range::kMaxFromControl, 0, 0, 901), "60", 3, "100", true},
      {"max from control, LEL 0.6", Rule(range::kMaxFromControl, 0, 0, 901), "60.5", 1, "100", false},
      {"LEL at 0.6 exactly", Rule(range::kMaxFromControl, 0, 0, 901), "60", 1, "100", true},
      {"min from control is strict", Rule(range::kMinFromControl, 0, 0, 901), "20", -1, "20", false},
      {"min from control above", Rule(range::kMinFromControl, 0, 0, 901), "20.1", -1, "20", true},
      {"user id", Rule(range::kUserId), "AB1" "23456", -1, "", true},
      {"user id short", Rule(range::kUserId), "AB12345", -1, "", false},
      {"user id letters at the end", Rule(range::kUserId), "AB12345X", -1, "", false},
      {"gamma rounds to the stored unit", Rule(range::kMax, 0, 13), "13.4", 2, "", true},
      {"not gamma", Rule(range::kMax, 0, 13), "13.4", 3, "", false},
  };
  for (const Case& c : cases) {
    for (RangeReport mode : {RangeReport::Beep, RangeReport::Message}) {
      Fixture f;
      f.ctx.rangeReport = mode;
      // A case without flags registers no rule at all, so it covers the missing rule and not an
      // empty one.
      f.Edit(100, c.rule.flags ? &c.rule : nullptr);
      if (!c.otherText.empty()) f.Edit(901, nullptr, c.otherText);
      const StruSensor s = SensorOf(uint8_t(c.sensorType < 0 ? 0 : c.sensorType), 10);
      EXPECT_EQ(ValidateControlText(f.ctx, 100, c.text, c.sensorType < 0 ? nullptr : &s, 10), c.ok) << c.what;
      const bool message = mode == RangeReport::Message;
      // A failure is reported exactly once and through one channel only; a text that passes is
      // silent in both modes.
      EXPECT_EQ(f.rangeErrors.size(), (!c.ok && message) ? 1u : 0u) << c.what;
      EXPECT_EQ(f.beeps, (!c.ok && !message) ? 1 : 0) << c.what;
    }
  }
}

TEST(CfgbasicValidate, RuleTakesTheSensorFormatAndTheOtherControlsBound) {
  Fixture f;
  f.ctx.rangeReport = RangeReport::Message;
  const RangeDef rule = Rule(range::kMaxFromControl, 0, 0, 901);
  f.Edit(100, &rule);
  f.Edit(901, nullptr, "100");
  const StruSensor lel = SensorOf(1, 100);
  EXPECT_FALSE(ValidateControlText(f.ctx, 100, "70", &lel, 10));
  ASSERT_EQ(f.rangeErrors.size(), 1u);
  EXPECT_EQ(f.rangeErrors[0].first, 100);
  // The other control holds 100 and the type is LEL, so the bound is 100 * 0.6 = 60. The report
  // carries this computed bound, not the 0 in the original rule, and the control's stored range
  // takes it too.
  EXPECT_DOUBLE_EQ(f.rangeErrors[0].second.max, 60.0);
  EXPECT_EQ(f.rangeErrors[0].second.format1, "%.2f");
  EXPECT_DOUBLE_EQ(f.ctx.controls.GetRange(100)->max, 60.0);
  // Without a sensor nothing is scaled, so 101 fails against 100 itself, and the format goes back
  // to the general %g.
  EXPECT_FALSE(ValidateControlText(f.ctx, 100, "101", nullptr, 10));
  EXPECT_EQ(f.rangeErrors[1].second.format1, "%g");
}

// A page edit reads its group's set controls into the work record with the
// beep as its report; only a read that succeeded and changed something
// counts as a change.
TEST(CfgbasicPageEdit, ApplyPageFromControls) {
  struct Case {
    const char* what;
    int group;     // the edited control's group
    bool accepts;  // the read handler's answer
    bool changes;  // whether it marks the record changed
    bool applied;
  };
  // The rejected case marks the record changed and still refuses, so the flag alone must not
  // count. Group 2000 has only a get command, and 3000 is not registered at all; neither has a
  // write whose handler could run.
  const Case cases[] = {
      {"changed", 1000, true, true, true},
      {"same value", 1000, true, false, false},
      {"rejected", 1000, false, true, false},
      {"group without a write", 2000, true, true, false},
      {"unknown group", 3000, true, true, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ctx.commands.AddGetCommand(1000, 0x2050, "1001", {});
    f.ctx.commands.AddSetCommand(1000, 0x2250, "1001", {});
    f.ctx.commands.AddGetCommand(2000, 0x2051, "2001", {});
    ItemTables t;
    // Starts as Message, so it can only become Beep if the handler ran and found the mode
    // switched.
    RangeReport seen = RangeReport::Message;
    t.AddWrite(0x2250, {[&](CfgbasicContext& ctx, CModuleData&, const ControlList& ctrls) {
                          seen = ctx.rangeReport;
                          EXPECT_EQ(ctrls, ControlList{1001});
                          if (c.changes) ctx.controlsChanged = 1;
                          return c.accepts;
                        },
                        nullptr});
    f.ctx.rangeReport = RangeReport::Message;
    EXPECT_EQ(ApplyPageFromControls(f.ctx, t, c.group), c.applied) << c.what;
    if (c.group == 1000) EXPECT_EQ(seen, RangeReport::Beep) << c.what;
  }
}
