// How the instrument signals: alarm type and signal set, confidence beep,
// vibration, backlight, display contrast and alarm averaging.
#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

// These models keep the signal set as the radio index itself; the others
// store a signal code of their own.
bool IndexIsSignal(const CfgbasicContext& ctx) {
  const uint8_t model = ModelCode(ctx);
  return model == 0x2E || model == 0x42;
}

// Folds the stored signal codes onto four radio positions: 4 gives 0, 6 gives 1, 5 gives 2, and a
// code not listed, such as 7, gives 3. The code table in AlarmRead is the way back, so the two
// must stay in step.
int SignalIndex(uint32_t code) {
  switch (code) {
    case 0: case 4: return 0;
    case 1: case 6: return 1;
    case 3: case 5: return 2;
    default: return 3;
  }
}

bool AlarmShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (c.size() < 2) return false;
  const uint32_t type = d.items.Get(item::kAlarmType), setting = d.items.Get(item::kAlarmSetting);
  ShowRadio(ctx, c[0], int(type));
  ShowRadio(ctx, c[1], IndexIsSignal(ctx) ? int(setting) : SignalIndex(setting));
  // The fleet record gets the stored signal code, not the radio position shown for it.
  ctx.fleetInfo.set_alarm_type(int32_t(type));
  ctx.fleetInfo.set_alarm_setting(int32_t(setting));
  return true;
}

// A radio that yields no reading leaves its item as held and the result is still true; only too
// few controls make this fail.
bool AlarmRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (c.size() < 2) return false;
  if (auto type = ReadRadio(ctx, c[0])) ControlsChanged(ctx, Store(d.items, item::kAlarmType, uint32_t(*type) & 0xFF));
  if (auto index = ReadRadio(ctx, c[1])) {
    // Indexed by radio position, the inverse of SignalIndex. Several codes share a position, so a
    // held 6, shown at position 1, is stored as 1 once the page is read.
    static constexpr uint8_t kCodes[4] = {4, 1, 3, 7};
    if (IndexIsSignal(ctx))
      ControlsChanged(ctx, Store(d.items, item::kAlarmSetting, uint32_t(*index) & 0xFF));
    else if (*index < 4)
      ControlsChanged(ctx, Store(d.items, item::kAlarmSetting, kCodes[*index]));
  }
  return true;
}

// Label order: 0 and 1 head the two lines, 2 and 3 name the alarm types, 4 onward the signals. Six
// or more ids fill the first six labels, but the last two need exactly eight; otherwise they stay
// as PrintLabels returned them.
bool AlarmSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  std::vector<std::string> labels = PrintLabels(ctx, print, 8, false);
  if (print.size() >= 6)
    for (size_t k = 0; k < 6; ++k) labels[k] = PrintLabel(ctx, print, k);
  if (print.size() == 8) labels[6] = PrintLabel(ctx, print, 6), labels[7] = PrintLabel(ctx, print, 7);
  const uint32_t type = d.items.Get(item::kAlarmType), setting = d.items.Get(item::kAlarmSetting);
  out += "\t" + labels[0] + ": " + labels[type ? 3 : 2] + "\n";
  // Models that keep the index have two signal labels, 4 and 5. Elsewhere the position is added to
  // 4, so code 3 gives position 2 and label 6.
  const std::string& signal = IndexIsSignal(ctx) ? labels[setting ? 5 : 4] : labels[4 + SignalIndex(setting)];
  out += "\t" + labels[1] + ": " + signal + "\n";
  return true;
}

// Takes exactly three bytes: the option, then the trigger with its high byte first. 01 00 32 gives
// option 1 and trigger 50. Another size is refused before anything is stored.
bool BacklightParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 3) return false;
  bool changed = Store(d.items, item::kBackLightOption, r[0]);
  // The |= makes this Store run even when the first one already reported a change; a
  // short-circuiting || would skip it.
  changed |= Store(d.items, item::kBackLightTrigger, GetBig(r, 1, 2));
  ReplyChanged(ctx, changed);
  return true;
}

// Mirrors the layout BacklightParse reads. The length is set last, once both writes have
// succeeded.
bool BacklightBuild(CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
  if (!buf.PutByte(0, uint8_t(d.items.Get(item::kBackLightOption))) ||
      !buf.PutBig(1, d.items.Get(item::kBackLightTrigger), 2))
    return false;
  buf.SetLength(3);
  return true;
}

bool BacklightShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  const uint32_t option = d.items.Get(item::kBackLightOption), trigger = d.items.Get(item::kBackLightTrigger);
  ShowRadio(ctx, c[0], int(option));
  ShowText(ctx, c[1], Format("%u", trigger));
  auto* b = ctx.fleetInfo.mutable_back_light_setting();
  b->set_option(int32_t(option));
  b->set_trigger(trigger);
  return true;
}

// The option is stored before the trigger is looked at, so a rejected number returns false with
// the option already taken over. A missing number counts as success and leaves the held trigger.
bool BacklightRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 2)) return false;
  if (auto option = ReadRadio(ctx, c[0]))
    ControlsChanged(ctx, Store(d.items, item::kBackLightOption, uint32_t(*option) & 0xFF));
  int64_t v = 0;
  // The upper bound is the largest value the two-byte trigger field in BacklightBuild can carry.
  switch (ReadInteger(ctx, c[1], 0, 0xFFFF, v)) {
    case Typed::Rejected: return false;
    case Typed::Missing: return true;
    case Typed::Ok: ControlsChanged(ctx, Store(d.items, item::kBackLightTrigger, uint32_t(v))); return true;
  }
  return true;
}

bool BacklightSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  std::vector<std::string> labels = PrintLabels(ctx, print, 5, false);
  if (print.size() >= 4)
    for (size_t k = 0; k < 4; ++k) labels[k] = PrintLabel(ctx, print, k);
  if (print.size() == 5) labels[4] = PrintLabel(ctx, print, 4);
  const uint32_t option = d.items.Get(item::kBackLightOption);
  // Options from 2 up share label 4. Label 1 heads this line and label 0 the trigger line,
  // although the option is printed first.
  out += "\t" + labels[1] + ": " + labels[option == 0 ? 2 : option == 1 ? 3 : 4] + "\n";
  out += "\t" + labels[0] + ": " + Format("%u", d.items.Get(item::kBackLightTrigger)) + "\n";
  return true;
}

}  // namespace

void RegisterAlarmItems(ItemTables& t) {
  t.AddReply(0x2150, {[](CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
                        if (r.size() != 2) return false;
                        bool changed = Store(d.items, item::kAlarmType, r[0]);
                        changed |= Store(d.items, item::kAlarmSetting, r[1]);
                        ReplyChanged(ctx, changed);
                        return true;
                      },
                      AlarmShow, AlarmSummary});
  t.AddWrite(0x2240, {AlarmRead, [](CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
                        // Same byte order as the reply registered above: type, then setting.
                        const uint8_t p[2] = {uint8_t(d.items.Get(item::kAlarmType)),
                                              uint8_t(d.items.Get(item::kAlarmSetting))};
                        if (!buf.Put(0, p)) return false;
                        buf.SetLength(2);
                        return true;
                      }});
  AddRadioByte(t, 0x2147, 0x2254, {item::kSecureBeep},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_secure_beep(int32_t(v)); }, TwoChoice());
  AddRadioByte(t, 0x215E, 0, {item::kVibratorInfo},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_vibrator_info(int32_t(v)); }, TwoChoice());
  AddRadioByte(t, 0x2144, 0x2248, {item::kAverageType},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_average_type(int32_t(v)); }, TwoChoice());
  t.AddReply(0x215C, {BacklightParse, BacklightShow, BacklightSummary});
  t.AddWrite(0x224E, {BacklightRead, BacklightBuild});
  AddNumber(t, 0x2157, 0x2246, {item::kLcdContrast}, 1,
            [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_lcd_contrast(v); });
}

}  // namespace cfgbasic::items
