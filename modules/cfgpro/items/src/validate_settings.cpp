// Table 5, more instrument-wide settings: single choices, pump, password,
// site and user ids, man-down, calibration and bump policy, user right and
// the glance item order. Rows of one shape are descriptor rows of one
// handler; the rest have their own function.
#include <cstdio>
#include <limits>
#include <utility>

#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// One item whose value is the index of a radio group. The row names the target field and how
// strictly the control count is checked.
struct RadioRow {
  uint16_t key;
  const Field* field;
  CountRule rule;
  bool radioOnly;  // a control of another kind counts as missing
};

// A row's place in this table is the template argument of its handler. AddSettingReads takes the
// length from the table, so a new row is registered without further edits.
const RadioRow kRadioRows[] = {
    {0x2251, &area::PowerOnZero, CountRule::Exactly, false},   {0x2254, &area::SecureBeep, CountRule::Exactly, false},
    {0x2270, &area::TempUnit, CountRule::Exactly, false},      {0x2271, &area::StartupMode, CountRule::Exactly, false},
    {0x2276, &area::TimeFormat, CountRule::Exactly, false},    {0x4293, &area::ToggleDisplay, CountRule::Exactly, false},
    {0x4294, &area::TutorialStatus, CountRule::Exactly, false}, {0x6067, &area::RunningMode, CountRule::Exactly, false},
    {0x607B, &area::StelSampling, CountRule::Exactly, false},  {0x2299, &area::Item2199, CountRule::Exactly, true},
    {0x501D, &area::PrintReport, CountRule::AtLeast, false},
};

// The row number is fixed at compile time, so every item has a function of its own that knows its
// descriptor without being told the item id.
template <size_t Row>
int RadioRowHandler(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  const RadioRow& r = kRadioRows[Row];
  if (!CountOk(ctrls, r.rule, 1)) return 0;
  CtrlHandle c = ControlAt(ctx, ctrls, 0);
  // Clearing the handle hands a control of the wrong kind to RadioInto as no control at all, so
  // both cases end the same way.
  if (r.radioOnly && View(ctx).Kind(c) != CtrlKind::Radio) c = config_controls::kNoControl;
  return RadioInto(ctx, d, c, *r.field);
}

// Edit and spin rows: a refused entry refuses the item in both modes.
struct TextRow {
  uint16_t key;
  const Field* field;
  bool spin;
};

// The last column chooses the check: true goes through the spin rule, false through the edit rule.
// Rows are registered by position, as in kRadioRows.
const TextRow kTextRows[] = {
    {0x605D, &area::Password, false},
    {0x2297, &area::Item2197Code, false},
    {0x226E, &area::Item216E, true},
};

template <size_t Row>
int TextRowHandler(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  const TextRow& r = kTextRows[Row];
  if (Count(ctrls) != 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  return r.spin ? SpinInto(ctx, d, c, *r.field) : EditInto(ctx, d, c, *r.field);
}

int V606D(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 1) return 0;
  int i = 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  // A missing group, or one with nothing chosen, keeps the stored tube type and passes.
  if (!c || !RadioIndex(ctx, c, &i)) return 1;
  // Tube types beyond the first two are one code on the instrument.
  Store(ctx, d, area::TubeType, i > 1 ? 0xAA : static_cast<uint32_t>(i));
  return 1;
}

// Four controls must be present, but the first alone is read, as the handle of the whole group. An
// empty group keeps the stored option; without that control the index stays 0 and option 1 is
// stored.
int V2291(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 4) return 0;
  int i = 0;
  if (const CtrlHandle c = ControlAt(ctx, ctrls, 0); c && !RadioIndex(ctx, c, &i)) return 1;
  static constexpr uint8_t kOption[] = {1, 2, 4};
  // Each choice is a single bit: indexes 0, 1 and 2 store 1, 2 and 4. A fourth choice, index 3,
  // stores 0.
  Store(ctx, d, area::SecureOption, i >= 0 && i < 3 ? kOption[i] : 0);
  return 1;
}

int V228B(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  int i = 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c || !RadioIndex(ctx, c, &i)) return 1;
  uint32_t bits = d->Get(area::SystemOptionBits);
  // Bit 24 alone belongs to this item, and the others share the word with it: a stored 3 becomes
  // 0x01000003 for index 1 and returns to 3 for index 0.
  bits = i == 1 ? bits | 1u << 24 : bits & ~(1u << 24);
  Store(ctx, d, area::SystemOptionBits, bits);
  return 1;
}

// A page without the control resets the right to 0, where most handlers here would keep the stored
// value. The third choice is accepted only with sub equal to 2; an index that no branch takes
// leaves the right as it was.
int V6055(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int sub) {
  if (Count(ctrls) != 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) {
    Store(ctx, d, area::UserRight, 0);
    return 1;
  }
  const int i = View(ctx).GetRadioGroupIndex(c);
  if (i == 0) Store(ctx, d, area::UserRight, 0);
  else if (i == 1) Store(ctx, d, area::UserRight, 0x80);
  else if (i == 2 && sub == 2) Store(ctx, d, area::UserRight, 0x81);
  return 1;
}

int V4097(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  // Any other kind of control is passed over with success, and the stored value stays.
  if (View(ctx).Kind(c) != CtrlKind::Check) return 1;
  Store(ctx, d, area::Item4197, View(ctx).GetCheck(c) ? 1 : 0);
  return 1;
}

int V4298(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (View(ctx).Kind(c) != CtrlKind::Combo) return 1;
  // The field has two states, so every position other than the first stores 1.
  Store(ctx, d, area::RepeaterMode, View(ctx).GetCurSel(c) != 0 ? 1 : 0);
  return 1;
}

// The number of controls tells which boxes the page shows, and each layout gives them different
// bits. Bits without a box on the page keep their stored value.
int V2273(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  // The instrument's four bytes are kept as received; the boxes own bits of
  // the first.
  const Field first{area::UnitFeature.offset, 1};
  uint32_t v = d->Get(first);
  // Collects into v, so one Store at the end writes all boxes together. A missing box leaves its
  // bit alone.
  auto bit = [&](size_t k, uint32_t mask) {
    const CtrlHandle c = ControlAt(ctx, ctrls, k);
    if (!c) return;
    v = View(ctx).GetCheck(c) ? v | mask : v & ~mask;
  };
  const size_t n = Count(ctrls);
  // In the long layout control 1 is not read. Example: a stored 0x80 with boxes 0 and 2 checked
  // and box 3 clear becomes 0xA1.
  if (n >= 3) {
    bit(0, 0x01);
    bit(2, 0x20);
    bit(3, 0x02);
  } else if (n == 2) {
    bit(0, 0x20);
    bit(1, 0x02);
  } else if (n == 1) {
    bit(0, 0x20);
  }
  Store(ctx, d, first, v);
  return 1;
}

// One id text: the rule, then at most 8 characters into its field.
void StoreIdText(CfgproContext& ctx, CModuleData* d, Field f, const std::string& text) {
  std::u16string w = velmora::utf8ToUtf16(text);
  if (w.size() > 8) w.resize(8);
  // The comparison uses the shortened text, so typing a long id again whose first 8 characters are
  // already stored is no change. It has to come before SetWide16.
  if (w != d->area.GetWide16(f)) ctx.configChanged = true;
  d->area.SetWide16(f, w);
}

// The site id and the user id are stored separately. With messages on, a refused site id ends the
// item at once. With messages off, the user id is still read, and the refusal is carried in
// result.
int V224D(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 2) return 0;
  int result = 1;
  if (const CtrlHandle c = ControlAt(ctx, ctrls, 0)) {
    std::string text = ReadText(ctx, c);
    if (ValidateEditText(ctx, c, text, nullptr)) {
      StoreIdText(ctx, d, area::SiteId, text);
    } else {
      if (ctx.validationMessages) return 0;
      result = 0;
    }
  }
  const CtrlHandle c = ControlAt(ctx, ctrls, 1);
  if (!c) return result;
  std::string text = ReadText(ctx, c);
  if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
  StoreIdText(ctx, d, area::UserId, text);
  return result;
}

// The pump period in milliseconds: four bytes from the rate base on.
constexpr Field kPumpPeriodMs{area::PumpRateBase.offset, 4};

// Control kinds and counts vary with the instrument and sub. On a 3GPID with sub 2 there are three
// controls: duty cycle, speed and period. With another sub there are two, and the duty cycle may
// be an edit or a combo box. Other instruments use one control, whose kind tells whether it
// carries the duty cycle or the speed.
int V224A(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int sub) {
  IControlView& view = View(ctx);
  auto kindAt = [&](size_t k) { return view.Kind(ControlAt(ctx, ctrls, k)); };
  if (InputModuleData_Is3GPID(&ctx.record)) {
    if (sub == 2) {
      if (Count(ctrls) != 3) return 0;
      const CtrlHandle period = kindAt(2) == CtrlKind::Combo ? ControlAt(ctx, ctrls, 2) : 0;
      if (period) {
        // A period that does not fit the field is refused, not wrapped.
        const int64_t ms = int64_t{ParseLeadingInt(view.GetText(period))} * 1000;
        if (ms < 0 || ms > std::numeric_limits<int32_t>::max()) {
          ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, (*ctrls)[2], 0);
          return 0;
        }
      }
      if (kindAt(0) == CtrlKind::Combo)
        Store(ctx, d, area::DutyCycleWord,
              static_cast<uint8_t>(ParseLeadingInt(view.GetText(ControlAt(ctx, ctrls, 0)))));
      RadioInto(ctx, d, ControlAt(ctx, ctrls, 1), area::PumpSpeed);
      // The multiplication is done in int here, which holds only because the range was tested
      // above.
      if (period) Store(ctx, d, kPumpPeriodMs, static_cast<uint32_t>(ParseLeadingInt(view.GetText(period)) * 1000));
      return 1;
    }
    if (Count(ctrls) != 2) return 0;
    const CtrlHandle c = ControlAt(ctx, ctrls, 0);
    if (kindAt(0) == CtrlKind::Edit) {
      std::string text = ReadText(ctx, c);
      if (!ValidateEditText(ctx, c, text, nullptr)) {
        // A refused entry is replaced on the page by the stored duty cycle, so the box and the
        // record agree again.
        view.SetText(c, std::to_string(d->Get(area::DutyCycle)));
        return 0;
      }
      Store(ctx, d, area::DutyCycle, static_cast<uint8_t>(ParseLeadingInt(text)));
    } else if (kindAt(0) == CtrlKind::Combo) {
      Store(ctx, d, area::DutyCycle, static_cast<uint8_t>(ParseLeadingInt(view.GetText(c))));
    }
    return RadioInto(ctx, d, ControlAt(ctx, ctrls, 1), area::PumpSpeed);
  }
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (kindAt(0) == CtrlKind::Combo)
    Store(ctx, d, area::DutyCycle, static_cast<uint8_t>(ParseLeadingInt(view.GetText(c))));
  else if (kindAt(0) == CtrlKind::Radio)
    RadioInto(ctx, d, c, area::PumpSpeed);
  return 1;
}

// Controls come in two groups of three, calibration first and bump second: a check box, a radio
// group for the level, and one more control that is only enabled or disabled.
int V4083(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 6) return 0;
  IControlView& view = View(ctx);
  // Bit 0 follows the check box and bit 1 the level; the rest of the field is kept. A stored 0x10
  // with the box checked and index 1 chosen becomes 0x13.
  auto policy = [&](size_t box, size_t level, size_t other, Field f) {
    uint32_t v = d->Get(f);
    if (const CtrlHandle c = ControlAt(ctx, ctrls, box)) v = view.GetCheck(c) ? v | 1u : v & ~1u;
    const CtrlHandle group = ControlAt(ctx, ctrls, level);
    int i = 0;
    // An empty group keeps the stored level.
    if (group && RadioIndex(ctx, group, &i)) v = (i & 1) ? v | 2u : v & ~2u;
    Store(ctx, d, f, v);
    // Taken from the new value, not from the check box, so a page without the box still follows
    // the stored bit.
    const bool on = (v & 1) != 0;
    if (group) view.Enable(group, on);
    if (const CtrlHandle c = ControlAt(ctx, ctrls, other)) view.Enable(c, on);
  };
  policy(0, 1, 2, area::PolicyCal);
  policy(3, 4, 5, area::PolicyBump);
  return 1;
}

// The man-down delay: two bytes, high one first.
void StoreDelay(CfgproContext& ctx, CModuleData* d, uint16_t v) {
  // A delay of 300 is 0x012C and is stored as 1 and 0x2C.
  Store(ctx, d, area::WorkerDownExtra1, v >> 8);
  Store(ctx, d, area::WorkerDownExtra2, v & 0xFF);
}

// The first four controls are required; the later ones are read only if the page has them. Values
// are stored one after the other, so when messages are on and a spin is refused, those before it
// are already in the record and those after it are not read.
int V4280(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  const size_t n = Count(ctrls);
  if (n < 4) return 0;
  IControlView& view = View(ctx);
  // With messages off a refused spin keeps its field and the rest is read.
  auto spin = [&](size_t k, Field f) { return SpinInto(ctx, d, ControlAt(ctx, ctrls, k), f) || !ctx.validationMessages; };
  RadioInto(ctx, d, ControlAt(ctx, ctrls, 0), area::WorkerDown);
  if (!spin(1, area::WorkerDownWindow) || !spin(2, area::WorkerDownWarningTimer)) return 0;
  RadioInto(ctx, d, ControlAt(ctx, ctrls, 3), area::WorkerDownSensitivity);
  if (n >= 5 && !spin(4, area::WorkerDownExtra)) return 0;
  if (n >= 6) {
    if (const CtrlHandle c = ControlAt(ctx, ctrls, 5)) {
      const std::string text = ReadText(ctx, c);
      const bool isInt = IsIntegerText(text);
      // Tested ahead of the spin rule, which would refuse 0 where its lower bound is higher. The
      // integer test keeps other text out of this branch.
      if (isInt && static_cast<uint16_t>(ParseLeadingInt(text)) == 0) {
        // No delay is always allowed, whatever the lower bound says.
        view.SetTextColor(c, kDefaultTextColor);
        StoreDelay(ctx, d, 0);
      } else if (ValidateSpinText(ctx, c, text, nullptr)) {
        // Text that the rule accepts though it is no integer is stored as 0xFFFF, that is 0xFF in
        // both bytes.
        StoreDelay(ctx, d, isInt ? static_cast<uint16_t>(ParseLeadingInt(text)) : 0xFFFF);
      } else if (ctx.validationMessages) {
        return 0;
      }
    }
  }
  if (n >= 7 && view.Kind(ControlAt(ctx, ctrls, 6)) == CtrlKind::Radio)
    RadioInto(ctx, d, ControlAt(ctx, ctrls, 6), area::WorkerDownExtra3);
  // The kind is tested because a page may have another control in this place; then it is skipped
  // and the item still passes.
  if (n >= 8 && view.Kind(ControlAt(ctx, ctrls, 7)) == CtrlKind::SpinEdit && !spin(7, area::WorkerDownExtra4))
    return 0;
  return 1;
}

// Turns the checked rows, in the order shown, into sensor name ids. Unchecked rows take no slot,
// so the ids are stored without gaps.
int V4295(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (View(ctx).Kind(c) != CtrlKind::GlanceList) return 0;
  std::vector<uint16_t> ids;
  for (const auto& row : View(ctx).GetCheckItems(c)) {
    if (!row.checked) continue;
    auto it = d->SensorNameIds.find(row.text);
    // A name without an id stores 0 and still takes its slot, so the rows after it keep their
    // places.
    ids.push_back(it == d->SensorNameIds.end() ? 0 : it->second);
  }
  // The record keeps twenty; the user's order is kept up to there rather
  // than dropped whole.
  if (ids.size() > 20) ids.resize(20);
  const uint32_t count = d->Get(area::SensorOrderCount);
  bool changed = count != ids.size();
  for (size_t i = 0; i < ids.size(); ++i) {
    // Two bytes per slot, so the third id lies 4 bytes after the start. Each slot is compared
    // before it is overwritten. Slots past the new count are not cleared; the count says how many
    // are in use.
    const Field f{area::SensorOrder.offset + 2 * static_cast<uint32_t>(i), 2};
    if (d->Get(f) != ids[i]) changed = true;
    d->Set(f, ids[i]);
  }
  d->Set(area::SensorOrderCount, static_cast<uint32_t>(ids.size()));
  if (changed) ctx.configChanged = true;
  return 1;
}

// This item brings no controls of its own. It borrows the first control of the first get entry of
// the current page, and does nothing if it was given controls.
int V60D0(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 0) return 1;
  const CommandStruct* page = ctx.pages.commands.Find(ctx.pages.controls.GetCurrentPageId());
  // Each level is tested for being empty before its first element is used below.
  if (!page || page->get.entries.empty() || page->get.entries[0].ctrls.empty()) return 1;
  const CtrlHandle c = ctx.pages.controls.GetControl(page->get.entries[0].ctrls[0]);
  if (View(ctx).Kind(c) != CtrlKind::Radio) return 1;
  return RadioInto(ctx, d, c, area::Item61D1);
}

// The fold expands to one Add call per index and pairs every key with the handler made for the
// same row.
template <size_t... I>
void AddRadioRows(ItemTable<ValidateItemHandler>& t, std::index_sequence<I...>) {
  (t.Add(kRadioRows[I].key, RadioRowHandler<I>), ...);
}
template <size_t... I>
void AddTextRows(ItemTable<ValidateItemHandler>& t, std::index_sequence<I...>) {
  (t.Add(kTextRows[I].key, TextRowHandler<I>), ...);
}

}  // namespace

// The descriptor rows go in first, with index sequences sized from their tables; handlers with a
// shape of their own follow one by one.
void AddSettingReads(ItemTable<ValidateItemHandler>& t) {
  AddRadioRows(t, std::make_index_sequence<std::size(kRadioRows)>{});
  AddTextRows(t, std::make_index_sequence<std::size(kTextRows)>{});
  t.Add(0x606D, V606D);
  t.Add(0x2291, V2291);
  t.Add(0x228B, V228B);
  t.Add(0x6055, V6055);
  t.Add(0x4097, V4097);
  t.Add(0x4298, V4298);
  t.Add(0x2273, V2273);
  t.Add(0x224D, V224D);
  t.Add(0x224A, V224A);
  t.Add(0x4083, V4083);
  t.Add(0x4280, V4280);
  t.Add(0x4295, V4295);
  t.Add(0x60D0, V60D0);
}

}  // namespace cfgpro
