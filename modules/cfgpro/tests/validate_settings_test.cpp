// Table 5, further instrument-wide settings read from their page.
#include <gtest/gtest.h>

#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro/validate_table.h"
#include "read_fixture.h"

using namespace cfgpro;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

namespace {

using Fixture = test::ReadFixture;
using test::Rule;

// The pump item treats this instrument on its own: Pump uses the id for two of its three blocks
// and the default id for the last, where the same key expects other controls.
constexpr uint32_t k3Gpid = 0x00140105;

}  // namespace

// A wrong or missing registration shows up here by key, before the tests below fail on values.
TEST(SettingReads, KeysAreThoseOfTheSettingsPages) {
  ItemTable<ValidateItemHandler> t;
  AddSettingReads(t);
  const uint16_t keys[] = {0x224A, 0x224D, 0x2251, 0x2254, 0x226E, 0x2270, 0x2271, 0x2273, 0x2276,
                           0x228B, 0x2291, 0x2297, 0x2299, 0x4083, 0x4097, 0x4280, 0x4293, 0x4294,
                           0x4295, 0x4298, 0x501D, 0x6055, 0x605D, 0x6067, 0x606D, 0x607B, 0x60D0};
  EXPECT_EQ(t.size(), std::size(keys));
  for (uint16_t k : keys) EXPECT_TRUE(t.Has(k)) << std::hex << k;
}

// One radio group into one byte; an empty group keeps the stored value.
TEST(SettingReads, SingleChoices) {
  // A checked value of -1 stands for a group with no button chosen, and stored is what the field
  // must hold afterwards. Most rows store the index itself; for 0x606D the third button stores
  // 0xAA.
  struct Case {
    uint16_t key;
    Field field;
    int checked;
    uint32_t stored;
  } cases[] = {
      {0x2251, area::PowerOnZero, 2, 2},    {0x2254, area::SecureBeep, 1, 1},   {0x2270, area::TempUnit, 1, 1},
      {0x2271, area::StartupMode, 3, 3},    {0x2276, area::TimeFormat, 1, 1},   {0x4293, area::ToggleDisplay, 1, 1},
      {0x4294, area::TutorialStatus, 1, 1}, {0x6067, area::RunningMode, 2, 2},  {0x607B, area::StelSampling, 1, 1},
      {0x2299, area::Item2199, 1, 1},       {0x501D, area::PrintReport, 1, 1},  {0x606D, area::TubeType, 1, 1},
      {0x606D, area::TubeType, 2, 0xAA},    {0x2251, area::PowerOnZero, -1, 7}, {0x606D, area::TubeType, -1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key << " checked " << c.checked);
    Fixture f;
    // No button in the table stores 7, so a 7 left afterwards means the read wrote nothing. This
    // is also why the change flag is expected exactly when stored differs from 7.
    f.d.Set(c.field, 7);
    f.Group(100, 4, c.checked);
    EXPECT_EQ(f.Read(c.key, {100}), 1);
    EXPECT_EQ(f.d.Get(c.field), c.stored);
    EXPECT_EQ(f.ctx.configChanged, c.stored != 7);
    // A broken count rule reads nothing.
    EXPECT_EQ(f.Read(c.key, {}), 0);
  }
  // Exactly one control for all but the print choice.
  Fixture f;
  f.Group(100, 2, 1);
  // Both groups are valid; it is the second id that makes 0x2251 refuse. 0x501D takes it.
  EXPECT_EQ(f.Read(0x2251, {100, 101}), 0);
  EXPECT_EQ(f.Read(0x501D, {100, 101}), 1);
  // 0x2299 reads only a radio group.
  f.Make(CtrlKind::Check, 200);
  // The check box is accepted without an error, but the field stays at 0.
  EXPECT_EQ(f.Read(0x2299, {200}), 1);
  EXPECT_EQ(f.d.Get(area::Item2199), 0u);
}

TEST(SettingReads, MappedChoices) {
  // Here the button index is translated before it is stored, and sub is the number placed above
  // the key. For 0x2291 the indexes 0 to 3 give 1, 2, 4 and 0. For 0x6055 the third button gives
  // 0x81 only with sub 2; without it the old value stays. 0x228B sets or clears bit 24 and leaves
  // the low bits 0x12 as they were.
  struct Case {
    uint16_t key;
    int sub, checked;
    Field field;
    uint32_t before, after;
    int ctrlCount;
  } cases[] = {
      {0x2291, 0, 0, area::SecureOption, 9, 1, 4},    {0x2291, 0, 1, area::SecureOption, 9, 2, 4},
      {0x2291, 0, 2, area::SecureOption, 9, 4, 4},    {0x2291, 0, 3, area::SecureOption, 9, 0, 4},
      {0x6055, 0, 1, area::UserRight, 5, 0x80, 1},    {0x6055, 2, 2, area::UserRight, 5, 0x81, 1},
      {0x6055, 0, 2, area::UserRight, 5, 5, 1},       {0x6055, 0, 0, area::UserRight, 5, 0, 1},
      {0x228B, 0, 1, area::SystemOptionBits, 0x12, 0x01000012, 1},
      {0x228B, 0, 0, area::SystemOptionBits, 0x01000012, 0x12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.key << " checked " << c.checked);
    Fixture f;
    f.d.Set(c.field, c.before);
    f.Group(100, 4, c.checked);
    // Only the group at 100 exists. The other ids fill the list up to the count that 0x2291 asks
    // for, and the resize cuts it to one for the other keys.
    std::vector<int> ctrls = {100, 900, 901, 902};
    ctrls.resize(c.ctrlCount);
    EXPECT_EQ(f.Read(static_cast<uint32_t>(c.sub) << 16 | c.key, ctrls), 1);
    EXPECT_EQ(f.d.Get(c.field), c.after);
  }
  Fixture f;
  // Three ids where the item wants four.
  EXPECT_EQ(f.Call(0x2291, {100, 101, 102}), 0);
  // Missing group: the first option.
  EXPECT_EQ(f.Call(0x2291, {100, 101, 102, 103}), 1);
  EXPECT_EQ(f.d.Get(area::SecureOption), 1u);
  // Missing user-right control: no rights.
  f.d.Set(area::UserRight, 0x81);
  EXPECT_EQ(f.Call(0x6055, {100}), 1);
  EXPECT_EQ(f.d.Get(area::UserRight), 0u);
}

// Edit and spin rows refuse the item in both message modes; the record
// keeps its value.
TEST(SettingReads, TypedNumbers) {
  // Three keys with one behaviour, two on edits and one on a spin edit. Each stores a plain number
  // in its own field.
  struct Case {
    uint16_t key;
    CtrlKind kind;
    Field field;
  } cases[] = {{0x605D, CtrlKind::Edit, area::Password},
               {0x2297, CtrlKind::Edit, area::Item2197Code},
               {0x226E, CtrlKind::SpinEdit, area::Item216E}};
  const RangeDef rule = Rule(range::kIsInt | range::kMin | range::kMax, 0, 200);
  for (const Case& c : cases) {
    for (bool messages : {true, false}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.key << " messages " << messages);
      Fixture f;
      const CtrlHandle h = f.Make(c.kind, 300, &rule);
      messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
      f.view.SetText(h, "123");
      EXPECT_EQ(f.Read(c.key, {300}), 1);
      EXPECT_EQ(f.d.Get(c.field), 123u);
      // One past the upper bound. The earlier 123 must remain in the field in both modes.
      f.view.SetText(h, "201");
      EXPECT_EQ(f.Read(c.key, {300}), 0);
      EXPECT_EQ(f.d.Get(c.field), 123u);
      EXPECT_EQ(f.view.GetTextColor(h), kRefusedTextColor);
      // The accepted read before this posted nothing and made no sound, so the counts belong to
      // the refusal alone.
      EXPECT_EQ(f.view.posted.size(), messages ? 1u : 0u);
      EXPECT_EQ(f.view.beeps, messages ? 0 : 1);
      // These items take exactly one control.
      EXPECT_EQ(f.Read(c.key, {300, 301}), 0);
    }
  }
}

TEST(SettingReads, CheckBoxesAndCombos) {
  Fixture f;
  const CtrlHandle box = f.Make(CtrlKind::Check, 100);
  f.view.SetCheck(box, 1);
  EXPECT_EQ(f.Read(0x4097, {100}), 1);
  EXPECT_EQ(f.d.Get(area::Item4197), 1u);
  const CtrlHandle combo = f.Make(CtrlKind::Combo, 200);
  f.view.SetItems(combo, "a||b||c");
  f.d.Set(area::RepeaterMode, 7);
  // Control 100 is the check box made above, so there is no selection to take and the 7 remains.
  EXPECT_EQ(f.Read(0x4298, {100}), 1);  // not a combo: kept
  EXPECT_EQ(f.d.Get(area::RepeaterMode), 7u);
  // The rows share one record and run in order. Position 0 replaces the 7 with 0, position 2 is
  // stored as 1 and not as 2, and with nothing chosen the mode is still 1.
  for (auto [sel, mode] : {std::pair{0, 0u}, {2, 1u}, {-1, 1u}}) {
    f.view.SetCurSel(combo, sel);
    EXPECT_EQ(f.Read(0x4298, {200}), 1);
    EXPECT_EQ(f.d.Get(area::RepeaterMode), mode) << sel;
  }

  // The unit feature bits: which box owns which bit depends on the count.
  struct Case {
    // The low byte starts as 0xC4. The first box always owns 0x20. With two ids the second owns
    // 0x02; with three the last owns 0x01; with four the last two own 0x01 and 0x02 between them.
    // Id 901 does not exist and adds no bit.
    std::vector<int> ctrls;
    uint32_t after;
  } cases[] = {{{}, 0xC4}, {{100}, 0xE4}, {{100, 100}, 0xE6}, {{100, 901, 100}, 0xE5}, {{100, 901, 100, 100}, 0xE7}};
  for (const Case& c : cases) {
    Fixture g;
    // One ticked box stands in for several: listing its id again makes each of those places read
    // as ticked.
    g.view.SetCheck(g.Make(CtrlKind::Check, 100), 1);
    // The upper three bytes must come through unchanged, as the expectation below repeats them.
    g.d.Set(area::UnitFeature, 0x112233C4);
    EXPECT_EQ(g.Read(0x2273, c.ctrls), 1);
    EXPECT_EQ(g.d.Get(area::UnitFeature), 0x11223300u | c.after) << c.ctrls.size();
  }
}

TEST(SettingReads, SiteAndUserIds) {
  const RangeDef site = Rule(range::kSiteId), user = Rule(range::kUserId);
  for (bool messages : {true, false}) {
    SCOPED_TRACE(messages);
    Fixture f;
    const CtrlHandle s = f.Make(CtrlKind::Edit, 100, &site), u = f.Make(CtrlKind::Edit, 101, &user);
    messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    // Both ids are exactly eight characters long, the length the record keeps.
    f.view.SetText(s, "AB121234");
    f.view.SetText(u, "USER0001");
    EXPECT_EQ(f.Read(0x224D, {100, 101}), 1);
    EXPECT_EQ(f.d.area.GetWide(area::SiteId), "AB121234");
    EXPECT_EQ(f.d.area.GetWide(area::UserId), "USER0001");
    // A refused site id: messages on stop there, off go on to the user id.
    f.view.SetText(s, "ABCDE123");
    f.view.SetText(u, "USER0002");
    EXPECT_EQ(f.Read(0x224D, {100, 101}), 0);
    EXPECT_EQ(f.d.area.GetWide(area::SiteId), "AB121234");
    EXPECT_EQ(f.d.area.GetWide(area::UserId), messages ? "USER0001" : "USER0002");
  }
  // A longer id the rule lets through keeps its first eight characters.
  Fixture f;
  // No rule is attached here, so the text reaches the store step uncut: SITE123456 becomes
  // SITE1234.
  f.view.SetText(f.Make(CtrlKind::Edit, 100), "SITE123456");
  f.Make(CtrlKind::Edit, 101);
  EXPECT_EQ(f.Read(0x224D, {100, 101}), 1);
  EXPECT_EQ(f.d.area.GetWide(area::SiteId), "SITE1234");
  // The item needs both the site and the user control, even when just one has changed.
  EXPECT_EQ(f.Read(0x224D, {100}), 0);
}

TEST(SettingReads, Pump) {
  {  // 3VOVI, revision 2: duty code, speed, period in milliseconds.
    Fixture f(k3Gpid);
    const CtrlHandle duty = f.Combo(100, "300||7", 0), period = f.Combo(102, "5||3000000", 0);
    f.Group(110, 3, 2);
    // The 2 above the key is the revision that brings the third control, the period.
    EXPECT_EQ(f.Read(0x2224A, {100, 110, 102}), 1);
    // The duty field is one byte, so 300 is kept as 44.
    EXPECT_EQ(f.d.Get(area::DutyCycleWord), 300u & 0xFF);
    EXPECT_EQ(f.d.Get(area::PumpSpeed), 2u);
    // The field is spelled out from the base offset with a width of four bytes. The chosen 5 is
    // multiplied by 1000.
    EXPECT_EQ(f.d.Get(Field{area::PumpRateBase.offset, 4}), 5000u);
    // A period past the field is refused, nothing of the item stored.
    f.view.SetCurSel(period, 1);
    // The duty choice moves to a valid 7 together with the bad period. The duty must still read 44
    // afterwards, which shows that the period is checked before anything is stored. 3000000 times
    // 1000 is 3000000000, more than a signed 32-bit number can hold.
    f.view.SetCurSel(duty, 1);
    EXPECT_EQ(f.Read(0x2224A, {100, 110, 102}), 0);
    EXPECT_EQ(f.d.Get(Field{area::PumpRateBase.offset, 4}), 5000u);
    EXPECT_EQ(f.d.Get(area::DutyCycleWord), 300u & 0xFF);
    EXPECT_EQ(f.view.posted.size(), 1u);
    EXPECT_EQ(f.Read(0x2224A, {100, 110}), 0);
  }
  {  // 3VOVI, other revisions: a refused duty cycle shows the stored one again.
    Fixture f(k3Gpid);
    const RangeDef rule = Rule(range::kIsInt | range::kMin | range::kMax, 10, 90);
    const CtrlHandle duty = f.Make(CtrlKind::Edit, 100, &rule);
    f.Group(110, 2, 1);
    f.view.SetText(duty, "40");
    EXPECT_EQ(f.Read(0x224A, {100, 110}), 1);
    EXPECT_EQ(f.d.Get(area::DutyCycle), 40u);
    EXPECT_EQ(f.d.Get(area::PumpSpeed), 1u);
    // Above the bound of 90. The stored 40 is written back into the edit, so the refused text does
    // not stay on the page.
    f.view.SetText(duty, "95");
    EXPECT_EQ(f.Read(0x224A, {100, 110}), 0);
    EXPECT_EQ(f.view.GetText(duty), "40");
  }
  {  // Other instruments: the kind of the first control picks the field.
    Fixture f;
    // A combo as the first control is taken as the duty cycle, and the pump speed stays at 0.
    f.Combo(100, "55", 0);
    f.Group(110, 2, 1);
    EXPECT_EQ(f.Read(0x224A, {100}), 1);
    EXPECT_EQ(f.d.Get(area::DutyCycle), 55u);
    EXPECT_EQ(f.d.Get(area::PumpSpeed), 0u);
    // The same key with a radio group first stores the speed instead.
    EXPECT_EQ(f.Read(0x224A, {110}), 1);
    EXPECT_EQ(f.d.Get(area::PumpSpeed), 1u);
  }
}

TEST(SettingReads, Policies) {
  Fixture f;
  // The six ids form two sets of three, calibration and then bump: a box that switches the policy
  // on, a group for its level and an edit.
  const CtrlHandle calOn = f.Make(CtrlKind::Check, 100), calLevel = f.Group(110, 2, 1),
                   calOther = f.Make(CtrlKind::Edit, 120);
  f.Make(CtrlKind::Check, 130);
  const CtrlHandle
                   bumpLevel = f.Group(140, 2, -1), bumpOther = f.Make(CtrlKind::Edit, 150);
  f.view.SetCheck(calOn, 1);
  // Bit 0 is the box and bit 1 the level, as the calibration result 3 shows for a ticked box with
  // the second button. For bump, only bit 0 may go, so 0x83 becomes 0x82.
  f.d.Set(area::PolicyBump, 0x83);
  EXPECT_EQ(f.Read(0x4083, {100, 110, 120, 130, 140, 150}), 1);
  EXPECT_EQ(f.d.Get(area::PolicyCal), 3u);
  EXPECT_EQ(f.d.Get(area::PolicyBump), 0x82u);  // box cleared, empty group keeps the level
  EXPECT_TRUE(f.view.IsEnabled(calLevel) && f.view.IsEnabled(calOther));
  // The level and edit of a policy follow its box, and the bump box is not ticked.
  EXPECT_FALSE(f.view.IsEnabled(bumpLevel) || f.view.IsEnabled(bumpOther));
  f.ctx.configChanged = false;
  EXPECT_EQ(f.Read(0x4083, {100, 110, 120, 130, 140, 150}), 1);
  EXPECT_FALSE(f.ctx.configChanged);
  // Five ids break the two sets of three, so the item is refused.
  EXPECT_EQ(f.Read(0x4083, {100, 110, 120, 130, 140}), 0);
}

TEST(SettingReads, WorkerDown) {
  const RangeDef spin = Rule(range::kIsInt | range::kMin | range::kMax, 5, 60);
  for (bool messages : {true, false}) {
    SCOPED_TRACE(messages);
    Fixture f;
    f.Group(100, 2, 1);
    const CtrlHandle window = f.Make(CtrlKind::SpinEdit, 110, &spin), timer = f.Make(CtrlKind::SpinEdit, 111, &spin);
    f.Group(120, 3, 2);
    const CtrlHandle extra = f.Make(CtrlKind::SpinEdit, 130, &spin), delay = f.Make(CtrlKind::SpinEdit, 131, &spin);
    f.Group(140, 2, 1);
    const CtrlHandle level = f.Make(CtrlKind::SpinEdit, 150, &spin);
    // The delay is left out because it gets its own text below.
    for (CtrlHandle h : {window, timer, extra, level}) f.view.SetText(h, "30");
    f.view.SetText(delay, "0");  // below the bound, and always allowed
    messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
    // The order of the ids is fixed: group, window, timer, group, extra, delay, group, level. A
    // swap would send values to the wrong fields.
    const std::vector<int> all = {100, 110, 111, 120, 130, 131, 140, 150};
    // Seeded with 9 so that the 0 expected after the read shows the delay was really written.
    f.d.Set(area::WorkerDownExtra1, 9);
    EXPECT_EQ(f.Read(0x4280, all), 1);
    EXPECT_EQ(f.d.Get(area::WorkerDown), 1u);
    EXPECT_EQ(f.d.Get(area::WorkerDownWindow), 30u);
    EXPECT_EQ(f.d.Get(area::WorkerDownSensitivity), 2u);
    EXPECT_EQ(f.d.Get(area::WorkerDownExtra1), 0u);
    EXPECT_EQ(f.d.Get(area::WorkerDownExtra3), 1u);
    EXPECT_EQ(f.d.Get(area::WorkerDownExtra4), 30u);
    f.view.SetText(delay, "300");  // past the rule
    f.view.SetText(window, "61");
    f.view.SetText(timer, "45");
    // The window of 61 is past its bound, while the timer of 45 is valid. With messages on the
    // read ends with 0 and the timer keeps 30. With them off the bad entries are passed over, the
    // timer is stored, and the item returns 1, unlike the alarm limits, where one refused entry
    // makes the result 0 in both modes.
    EXPECT_EQ(f.Read(0x4280, all), messages ? 0 : 1);
    EXPECT_EQ(f.d.Get(area::WorkerDownWindow), 30u);
    EXPECT_EQ(f.d.Get(area::WorkerDownWarningTimer), messages ? 30u : 45u);
    f.view.SetText(window, "30");
    f.view.SetText(delay, "45");
    EXPECT_EQ(f.Read(0x4280, all), 1);
    // The delay spans two fields, high byte first.
    EXPECT_EQ(f.d.Get(area::WorkerDownExtra1) << 8 | f.d.Get(area::WorkerDownExtra2), 45u);
    // Refused for its count; the three ids themselves are valid.
    EXPECT_EQ(f.Read(0x4280, {100, 110, 111}), 0);
  }
}

TEST(SettingReads, GlanceOrder) {
  Fixture f;
  const CtrlHandle list = f.Make(CtrlKind::GlanceList, 100);
  // The list shows names but the record stores these ids, so each marked row is looked up here.
  f.d.SensorNameIds = {{"CO", 0x0102}, {"H2S", 0x0304}, {"O2", 0x0506}};
  f.view.SetCheckItems(list, {{"O2", true}, {"CO", false}, {"H2S", true}, {"??", true}});
  EXPECT_EQ(f.Read(0x4295, {100}), 1);
  EXPECT_EQ(f.d.Get(area::SensorOrderCount), 3u);
  EXPECT_EQ(f.d.Get(Field{area::SensorOrder.offset, 2}), 0x0506u);
  // Each entry is two bytes, so the second marked row lies at offset 2. The order is that of the
  // rows on the page, not of the id table.
  EXPECT_EQ(f.d.Get(Field{area::SensorOrder.offset + 2, 2}), 0x0304u);
  EXPECT_EQ(f.d.Get(Field{area::SensorOrder.offset + 4, 2}), 0u);
  EXPECT_TRUE(f.ctx.configChanged);
  f.ctx.configChanged = false;
  EXPECT_EQ(f.Read(0x4295, {100}), 1);
  EXPECT_FALSE(f.ctx.configChanged);
  // Twenty-five marked rows: the first twenty are kept.
  std::vector<config_controls::CheckItem> rows(25, {"CO", true});
  f.view.SetCheckItems(list, rows);
  EXPECT_EQ(f.Read(0x4295, {100}), 1);
  EXPECT_EQ(f.d.Get(area::SensorOrderCount), 20u);
  // Entry 20 starts at 19 times 2, which is offset 38.
  EXPECT_EQ(f.d.Get(Field{area::SensorOrder.offset + 38, 2}), 0x0102u);
  // Not a glance list: refused.
  f.Make(CtrlKind::Combo, 200);
  EXPECT_EQ(f.Read(0x4295, {200}), 0);
  // The page's first control item reads nothing with a list.
  EXPECT_EQ(f.Read(0x60D0, {100}), 1);
  // Unlike most items here, this one also accepts an empty control list.
  EXPECT_EQ(f.Read(0x60D0, {}), 1);
}
