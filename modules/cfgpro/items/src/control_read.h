#pragma once
// The reading rules the control-reading handlers share: how a radio group,
// check box, edit, spin edit and combo box become a record value, and the
// compare-then-store that marks the project changed.
#include <cstdint>
#include <string>

#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro/value_conversions.h"
#include "platform/text.h"

namespace cfgpro::readrule {

using config_controls::CtrlKind;
using Ctrls = std::vector<int>;

inline IControlView& View(CfgproContext& ctx) { return ctx.pages.controls.view(); }

// How many controls a row wants.
enum class CountRule { Exactly, AtLeast };

inline bool CountOk(const Ctrls* ctrls, CountRule rule, size_t n) {
  const size_t have = ctrls ? ctrls->size() : 0;
  return rule == CountRule::Exactly ? have == n : have >= n;
}

inline StruSensor* SensorAt(CModuleData* d, int index) {
  return index >= 0 && static_cast<size_t>(index) < d->Sensors.size() ? &d->Sensors[index] : nullptr;
}

inline void StoreSensor(CfgproContext& ctx, StruSensor& s, Field f, uint32_t v) {
  const uint32_t before = s.Get(f);
  s.Set(f, v);
  if (s.Get(f) != before) ctx.configChanged = true;
}

// Control k of the list, kNoControl when the list is shorter or no control
// answers the id.
inline CtrlHandle ControlAt(CfgproContext& ctx, const Ctrls* ctrls, size_t k) {
  if (!ctrls || k >= ctrls->size()) return config_controls::kNoControl;
  return ctx.pages.controls.GetControl((*ctrls)[k]);
}

inline size_t Count(const Ctrls* ctrls) { return ctrls ? ctrls->size() : 0; }

// A control's text as a fixed buffer of `units` UTF-16 units would hold it.
inline std::string ReadText(CfgproContext& ctx, CtrlHandle h, size_t units = 100) {
  std::u16string w = velmora::utf8ToUtf16(View(ctx).GetText(h));
  if (w.size() > units - 1) w.resize(units - 1);
  return velmora::utf16ToUtf8(w);
}

inline void Store(CfgproContext& ctx, CModuleData* d, Field f, uint32_t v) {
  const uint32_t before = d->Get(f);
  d->Set(f, v);
  if (d->Get(f) != before) ctx.configChanged = true;
}

// The radio index of a group, or nothing when none of it is checked: an
// empty group keeps the stored value rather than storing 0xFF, which the
// next write would send to the instrument.
inline bool RadioIndex(CfgproContext& ctx, CtrlHandle first, int* index) {
  const int i = View(ctx).GetRadioGroupIndex(first);
  if (i < 0) return false;
  *index = i;
  return true;
}

// The same for a combo box without a selection.
inline bool ComboIndex(CfgproContext& ctx, CtrlHandle combo, int* index) {
  const int i = View(ctx).GetCurSel(combo);
  if (i < 0) return false;
  *index = i;
  return true;
}

// Radio rule: a missing control or an empty group keeps the stored value.
inline int RadioInto(CfgproContext& ctx, CModuleData* d, CtrlHandle c, Field f) {
  int i = 0;
  if (c && RadioIndex(ctx, c, &i)) Store(ctx, d, f, static_cast<uint8_t>(i));
  return 1;
}

// Check rule: 1 when checked.
inline int CheckInto(CfgproContext& ctx, CModuleData* d, CtrlHandle c, Field f) {
  if (c) Store(ctx, d, f, View(ctx).GetCheck(c) ? 1 : 0);
  return 1;
}

// Edit rule: missing control 1 (nothing read); refused text 0; else the
// typed integer into the field.
inline int EditInto(CfgproContext& ctx, CModuleData* d, CtrlHandle h, Field f) {
  if (!h) return 1;
  std::string text = ReadText(ctx, h);
  if (!ValidateEditText(ctx, h, text, nullptr)) return 0;
  Store(ctx, d, f, static_cast<uint32_t>(ParseLeadingInt(text)));
  return 1;
}

inline int SpinInto(CfgproContext& ctx, CModuleData* d, CtrlHandle h, Field f) {
  if (!h) return 1;
  const std::string text = ReadText(ctx, h);
  if (!ValidateSpinText(ctx, h, text, nullptr)) return 0;
  Store(ctx, d, f, static_cast<uint32_t>(ParseLeadingInt(text)));
  return 1;
}

}  // namespace cfgpro::readrule
