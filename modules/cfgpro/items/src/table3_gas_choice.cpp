// Table 3 rows of a sensor's gas choice: the calibration and measurement
// gas combos filled from the built-in gas table or from the loaded library.
#include <algorithm>
#include <cstring>

#include "cfgpro/builtin_gases.h"
#include "platform/text.h"

#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

float FactorOf(std::span<const uint8_t> rec, Field f) {
  float v = 0;
  // A field that reaches past the end of the record yields 0 instead of being read. The bytes are
  // stored low byte first, so 00 00 80 3F gives 1.0.
  if (f.offset + 4 <= rec.size()) {
    const uint32_t bits = static_cast<uint32_t>(rec[f.offset]) | static_cast<uint32_t>(rec[f.offset + 1]) << 8 |
                          static_cast<uint32_t>(rec[f.offset + 2]) << 16 |
                          static_cast<uint32_t>(rec[f.offset + 3]) << 24;
    std::memcpy(&v, &bits, 4);
  }
  return v;
}

// Names are shown at most 50 characters long.
std::string Cut50(std::string name) {
  // The limit counts UTF-16 units, not UTF-8 bytes, hence the conversion there and back.
  std::u16string w = velmora::utf8ToUtf16(name);
  if (w.size() > 50) w.resize(50);
  return velmora::utf16ToUtf8(w);
}

// The same shortened name is used to fill a combo and to search it. If only one side were cut,
// SelectExact would miss long names.
std::string BuiltInName(uint32_t g) { return Cut50(RecordName(BuiltInGasRecord(0, g))); }

// The first table of the type wins if there are several. The result points into gas, and null
// means that no table has this type, which differs from an empty list.
const std::vector<uint16_t>* FirstListOfType(const CGasInfo& gas, int type) {
  for (const IGT_Table& t : gas.igtTables)
    if (t.type == type) return &t.table;
  return nullptr;
}

void SelectExact(IControlView& view, CtrlHandle combo, const std::string& text) {
  // A negative position means no match, and the combo then keeps its current selection.
  const int i = view.FindStringExact(combo, text);
  if (i >= 0) view.SetCurSel(combo, i);
}

void SetGasMessage(CModuleData* d, int index, const StruSensor& s, bool withTypes) {
  SensorConfigInfo* m = d->GetSensorConfig(index);
  // Without a message for this sensor the controls are still filled; only the message part is
  // skipped.
  if (!m) return;
  m->set_cal_gas_index(s.Get(sensor::CalGasIndex));
  m->set_meas_gas_index(s.Get(sensor::MeasGasIndex));
  if (withTypes) {
    m->set_cal_igt_type(s.Get(sensor::CalIgtType));
    m->set_meas_igt_type(s.Get(sensor::MeasIgtType));
  }
}

int Row415A(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  // The sensor index and the three combos are checked before anything is cleared, so a return of 0
  // leaves the controls as they were.
  if (c.count() < 3 || index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return 0;
  const CtrlHandle cal = c.Get(0, CtrlKind::Combo), meas = c.Get(1, CtrlKind::Combo), all = c.Get(2, CtrlKind::Combo);
  if (!cal || !meas || !all) return 0;
  const StruSensor& s = d->Sensors[static_cast<size_t>(index)];
  IControlView& view = c.view();
  for (CtrlHandle h : {cal, meas, all}) view.ResetContent(h);
  const std::vector<uint16_t>* listed = FirstListOfType(d->Gas, s.GetIgtType(ctx.sensors));
  // A missing list and an empty one are treated alike from here on.
  const std::vector<uint16_t> list = listed ? *listed : std::vector<uint16_t>{};
  for (uint32_t j = 0; j < kBuiltInGasCount; ++j) {
    const std::span<const uint8_t> rec = BuiltInGasRecord(0, j);
    const std::string name = BuiltInName(j);
    view.AddString(all, name);
    // With a list, the gas number must appear in it. Without one, the sensor's own check of the
    // gas's four factors decides. The third combo receives each gas either way.
    const bool fits = list.empty() ? s.HasIgtValue(ctx.sensors, FactorOf(rec, gasrec::Cf98), FactorOf(rec, gasrec::Cf106),
                                                   FactorOf(rec, gasrec::Cf117), FactorOf(rec, gasrec::CfLel))
                                   : std::find(list.begin(), list.end(), j) != list.end();
    if (fits) {
      view.AddString(cal, name);
      view.AddString(meas, name);
    }
  }
  // Selection is by name because cal and meas hold a filtered subset, so a position there is not a
  // gas number. A stored gas that was filtered out leaves nothing newly selected.
  SelectExact(view, cal, BuiltInName(s.Get(sensor::CalGasIndex)));
  SelectExact(view, meas, BuiltInName(s.Get(sensor::MeasGasIndex)));
  SetGasMessage(d, index, s, false);
  return 1;
}

// The calibration or measurement choice: an edit shows the gas's name; a
// combo selects the entry of that name, then the entry whose data names the
// same gas of the same kind.
void ShowChoice(IControlView& view, const CGasInfo& gas, CtrlHandle h, uint32_t position, uint32_t type) {
  const int pos = static_cast<int>(position), kind = static_cast<int>(type);
  const std::string label = Cut50(gas.GetSensorGasLabel(pos, kind));
  if (view.Kind(h) == CtrlKind::Edit) {
    view.SetText(h, label);
    return;
  }
  // The name match is only a first choice. If an entry also carries the matching data it replaces
  // that choice, which settles entries that share a name.
  SelectExact(view, h, label);
  // Packs the kind above the low 16 bits: kind 2 with gas index 5 gives 0x20005. This must stay
  // the same layout that Row417F stores with its entries.
  const intptr_t data = static_cast<intptr_t>(type << 16 | gas.GetSensorGasIndex(pos, kind));
  for (int i = 0, n = view.GetCount(h); i < n; ++i)
    if (view.GetItemData(h, i) == data) {
      view.SetCurSel(h, i);
      break;
    }
}

int Row417F(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int) {
  Controls c(ctx, ids);
  if (c.count() < 3 || index < 0 || static_cast<size_t>(index) >= d->Sensors.size()) return 0;
  IControlView& view = c.view();
  // The two choices may each be an edit or a combo; another kind counts as missing and makes the
  // row return 0.
  const auto editOrCombo = [&](int i) {
    const CtrlHandle h = c.Get(i);
    return h && (view.Kind(h) == CtrlKind::Edit || view.Kind(h) == CtrlKind::Combo) ? h : config_controls::kNoControl;
  };
  const CtrlHandle cal = editOrCombo(0), meas = editOrCombo(1), all = c.Get(2);
  if (!cal || !meas || !all) return 0;
  const StruSensor& s = d->Sensors[static_cast<size_t>(index)];
  const CGasInfo& gas = d->Gas;
  // Edits need no clearing, since ShowChoice replaces their text.
  for (CtrlHandle h : {cal, meas, all})
    if (view.Kind(h) == CtrlKind::Combo) view.ResetContent(h);

  // A loaded library takes the place of the built-in gases; the two are not mixed.
  if (!gas.gasTable.empty())
    for (uint32_t g = 0; g < gas.gasTable.size(); ++g) view.AddString(all, Cut50(gas.GetGasName(g)));
  else
    for (uint32_t g = 0; g < kBuiltInGasCount; ++g) view.AddString(all, BuiltInName(g));

  std::vector<CtrlHandle> combos;
  for (CtrlHandle h : {cal, meas})
    if (view.Kind(h) == CtrlKind::Combo) combos.push_back(h);
  const int type = static_cast<int>(s.Get(sensor::SupportIgtType));
  const auto offer = [&](const std::string& name, intptr_t data) {
    // The data goes to the position AddString reports, which need not be the end of the list if
    // the combo sorts its entries.
    for (CtrlHandle h : combos) view.SetItemData(h, view.AddString(h, name), data);
  };
  // When both choices are edits this whole block is skipped, so the custom gases are not added to
  // the third list either.
  if (!combos.empty()) {
    const size_t n = gas.gasTable.empty() ? kBuiltInGasCount : gas.gasTable.size();
    if (const std::vector<uint16_t>* list = FirstListOfType(gas, type)) {
      const bool qel = s.IsQelLel(ctx.sensors);
      for (uint16_t g : *list) {
        // A list may name a gas beyond the table in use; such an entry is dropped before any
        // lookup.
        if (g >= n) continue;
        float factor = 0;
        // An LEL sensor is not offered a gas it cannot measure.
        if (type == kIgtLel && gas.GetGasProperty(kIgtLel, g, &factor, qel) && factor < 0.0001f) continue;
        offer(Cut50(gas.GetGasName(g)), static_cast<intptr_t>(static_cast<uint32_t>(type) << 16 | g));
      }
    }
    for (uint32_t k = 0; k < 8; ++k) {
      std::string name;
      bool fits;
      // The library format decides which set of custom records is read. The first has four factors
      // per gas, the second seven, and each has its own check against the sensor's type.
      if (gas.IsFirstFormat()) {
        const auto rec = gas.customGas1[k].bytes();
        name = Cut50(RecordName(rec));
        fits = IsIgtValueSet(type, FactorOf(rec, gasrec::Cf98), FactorOf(rec, gasrec::Cf106),
                             FactorOf(rec, gasrec::Cf117), FactorOf(rec, gasrec::CfLel));
      } else {
        const auto rec = gas.customGas2[k].bytes();
        name = Cut50(RecordName(rec));
        fits = IsIgtValueSetEx(type, FactorOf(rec, gasrec::Cf98_7R), FactorOf(rec, gasrec::Cf106_7R),
                               FactorOf(rec, gasrec::Cf117_7R), FactorOf(rec, gasrec::Cf98_4R),
                               FactorOf(rec, gasrec::Cf106_4R), FactorOf(rec, gasrec::Cf117_4R),
                               FactorOf(rec, gasrec::CfLelEx));
      }
      // Each of the eight custom gases goes into the full list, but only those that suit the
      // sensor's type become choices.
      view.AddString(all, name);
      // Custom gases carry kind 4 in the upper part and their slot in the lower: slot 3 gives
      // 0x40003.
      if (fits) offer(name, static_cast<intptr_t>(0x40000 + k));
    }
  }
  SetGasMessage(d, index, s, true);
  // This has to follow the filling, because ShowChoice searches the entries and their data.
  ShowChoice(view, gas, cal, s.Get(sensor::CalGasIndex), s.Get(sensor::CalIgtType));
  ShowChoice(view, gas, meas, s.Get(sensor::MeasGasIndex), s.Get(sensor::MeasIgtType));
  return 1;
}

}  // namespace

// The summary table uses the same two ids for its gas choice rows. There too, 0x415A goes by index
// alone and 0x417F by index and IGT type, so a change to one table usually concerns the other.
void AddGasChoiceRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x415A, Row415A);
  t.Add(0x417F, Row417F);
}

}  // namespace cfgpro::show
