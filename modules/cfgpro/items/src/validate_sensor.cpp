// Table 5, per-sensor settings: bump and calibration intervals, the alarm
// limits of every sensor, the calibration and measurement gas, the gas
// bottle row and the user's gas list.
#include <array>
#include <cstdio>
#include <optional>
#include <utility>

#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// The loaded gas table sets the count, and the built-in count stands in while that table is empty.
// V425A uses it as the upper bound for list positions, and V427F as the number at which custom
// gases begin.
uint32_t GasCount(const CModuleData* d) {
  return d->Gas.gasTable.empty() ? static_cast<uint32_t>(kBuiltInGasCount)
                                 : static_cast<uint32_t>(d->Gas.gasTable.size());
}

// Reads one interval of the sensor at index. A disabled box is skipped and keeps the stored
// interval, yet the item succeeds; only a wrong control count or a refused text returns 0.
template <const Field& F>
int Interval(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int) {
  if (Count(ctrls) != 1) return 0;
  StruSensor* s = SensorAt(d, index);
  if (!s) return 1;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c || !View(ctx).IsEnabled(c)) return 1;
  std::string text = ReadText(ctx, c);
  if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
  StoreSensor(ctx, *s, F, static_cast<uint16_t>(ParseLeadingInt(text)));
  return 1;
}

// One limit slot for every sensor, control i for sensor i.
template <uint32_t Slot>
int AlarmLimit(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  // Controls and sensors are paired by position, so a differing count would put limits on the
  // wrong sensors.
  if (Count(ctrls) != d->Sensors.size()) return 0;
  int result = 1;
  for (size_t i = 0; i < d->Sensors.size(); ++i) {
    const CtrlHandle c = ControlAt(ctx, ctrls, i);
    if (!c) continue;
    StruSensor& s = d->Sensors[i];
    std::string text = ReadText(ctx, c);
    std::optional<uint32_t> raw;
    // raw stays empty both when the text breaks its rule and when the number does not scale, so
    // one test below handles both refusals.
    if (ValidateEditText(ctx, c, text, &s)) {
      raw = ScaleToRawChecked(ctx, s, ParseLeadingDouble(text));
      // A number the instrument cannot hold is refused, not saturated.
      if (!raw) {
        View(ctx).SetTextColor(c, kRefusedTextColor);
        ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, (*ctrls)[i], 0);
      }
    }
    // With messages on, the first refusal ends the pass; limits of earlier sensors are already
    // stored by then. With messages off, the refused sensor keeps its limit, the others are still
    // read, and the item reports 0 at the end.
    if (!raw) {
      if (ctx.validationMessages) return 0;
      result = 0;
      continue;
    }
    StoreSensor(ctx, s, sensor::Limit(Slot), *raw);
  }
  return result;
}

// Control 2 holds the full gas list, and the position of a name in that list is what gets stored.
// The two combo boxes supply only the name, so their own order and selection index do not matter.
// Both choices are handled independently: one can be stored while the other keeps its old value.
int V425A(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int) {
  if (Count(ctrls) < 3) return 0;
  StruSensor* s = SensorAt(d, index);
  if (!s) return 1;
  const CtrlHandle cal = ControlAt(ctx, ctrls, 0), meas = ControlAt(ctx, ctrls, 1), all = ControlAt(ctx, ctrls, 2);
  if (!cal || !meas || !all) return 1;
  IControlView& view = View(ctx);
  const int64_t count = GasCount(d);
  auto place = [&](CtrlHandle combo, Field f) {
    const int pos = view.FindStringExact(all, view.GetText(combo));
    // A name not in the list, or past the gases there are, keeps the stored choice.
    if (pos >= 0 && pos < count) StoreSensor(ctx, *s, f, static_cast<uint16_t>(pos));
  };
  place(cal, sensor::CalGasIndex);
  place(meas, sensor::MeasGasIndex);
  return 1;
}

// The selection of one gas combo box, taken apart: the list kind, the gas number within that kind,
// and the text shown.
struct GasChoice {
  int kind = 0;
  uint32_t gas = 0;
  std::string text;
};

// Decodes both combo boxes, refreshes the ratio box, then stores. The ratio step compares against
// the stored gases, so it has to run before the StoreSensor calls. Nothing reaches the record
// until both gases have been decoded and found, so calibration and measurement gas change together
// or not at all.
int V427F(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int) {
  if (Count(ctrls) < 3) return 0;
  StruSensor* s = SensorAt(d, index);
  if (!s) return 1;
  IControlView& view = View(ctx);
  auto combo = [&](size_t k) {
    const CtrlHandle c = ControlAt(ctx, ctrls, k);
    // A control of another kind is treated as missing, since the item data read below belongs to
    // combo entries.
    return view.Kind(c) == CtrlKind::Combo ? c : config_controls::kNoControl;
  };
  const CtrlHandle calBox = combo(0), measBox = combo(1);
  if (!calBox || !measBox || !ControlAt(ctx, ctrls, 2)) return 1;
  const uint32_t count = GasCount(d);
  auto choice = [&](CtrlHandle c, GasChoice* out) {
    const intptr_t data = view.GetItemData(c, view.GetCurSel(c));
    // The item data packs two numbers: the low 16 bits are the gas, the next 16 the kind. For
    // example 0x00020005 means kind 2, gas 5.
    out->gas = static_cast<uint32_t>(data & 0xFFFF);
    out->kind = static_cast<int>(data >> 16 & 0xFFFF);
    out->text = view.GetText(c);
    // Numbers from count upward stand for the eight custom gases, whatever kind was packed with
    // them. With a count of 100, 103 becomes custom gas 3, while 108 leaves 8 and is refused.
    if (out->gas >= count) {
      out->kind = kIgtCustom;
      out->gas -= count;
      if (out->gas >= 8) return false;
    }
    return true;
  };
  GasChoice cal, meas;
  if (!choice(calBox, &cal) || !choice(measBox, &meas)) return 0;
  const CGasInfo& gas = d->Gas;
  if (const CtrlHandle ratio = ControlAt(ctx, ctrls, 3)) {
    const std::string calName =
        gas.GetSensorGasLabel(static_cast<int>(s->Get(sensor::CalGasIndex)), static_cast<int>(s->Get(sensor::CalIgtType)));
    const std::string measName = gas.GetSensorGasLabel(static_cast<int>(s->Get(sensor::MeasGasIndex)),
                                                       static_cast<int>(s->Get(sensor::MeasIgtType)));
    // The ratio is worked out only when a shown name differs from the stored one, so opening a
    // page with unchanged gases leaves the ratio text alone.
    if (cal.text != calName || meas.text != measName) {
      const bool lel = ctx.sensors.IsQelLelSensor(s->IdHigh(), s->IdLow());
      const int type = static_cast<int>(s->Get(sensor::SupportIgtType));
      // Undoes the shift made in choice: with a count of 100, custom gas 3 is looked up as 103
      // again.
      auto library = [&](const GasChoice& g) { return g.kind == kIgtCustom ? count + g.gas : g.gas; };
      float m = 0, c = 0;
      // A calibration gas without the property shows no ratio rather than infinity.
      if (gas.GetGasProperty(type, library(meas), &m, lel) && gas.GetGasProperty(type, library(cal), &c, lel) &&
          c != 0) {
        char text[32];
        // Measurement over calibration: properties 3 and 2 give "1.50".
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(m / c));
        if (view.GetText(ratio) != text) view.SetText(ratio, text);
      }
    }
  }
  // The record holds positions within a kind's list, not the gas numbers, so both are translated
  // first. A negative position refuses the item before any of the four fields is written.
  const int posCal = gas.FindSensorGasPosition(cal.kind, static_cast<uint16_t>(cal.gas));
  const int posMeas = gas.FindSensorGasPosition(meas.kind, static_cast<uint16_t>(meas.gas));
  if (posCal < 0 || posMeas < 0) return 0;
  StoreSensor(ctx, *s, sensor::CalGasIndex, static_cast<uint16_t>(posCal));
  StoreSensor(ctx, *s, sensor::MeasGasIndex, static_cast<uint16_t>(posMeas));
  StoreSensor(ctx, *s, sensor::CalIgtType, static_cast<uint8_t>(cal.kind));
  StoreSensor(ctx, *s, sensor::MeasIgtType, static_cast<uint8_t>(meas.kind));
  return 1;
}

constexpr uint32_t kChosenRowColor = 0x4040FF;
constexpr uint32_t kGridOwnColor = 0xFF000000;

// Handles the number box and the bottle grid as a pair. A click in the grid writes the row number
// into the box and returns 0 with the record untouched: row 2 shows "3". A read without a cell
// flag checks the box, stores its number and repaints the grid from the stored value.
int V4278(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int flag, int) {
  if (Count(ctrls) < 2) return 0;
  StruSensor* s = SensorAt(d, index);
  if (!s) return 1;
  CalRefInfo* bottle = nullptr;
  // The bottle belongs to a sensor by socket, not by list position. Without a match the item
  // passes and nothing is stored.
  for (CalRefInfo& r : d->Gas.calRefs)
    if (r.Get(calref::Index) == s->Socket()) {
      bottle = &r;
      break;
    }
  if (!bottle) return 1;
  IControlView& view = View(ctx);
  if (const CtrlHandle edit = ControlAt(ctx, ctrls, 0)) {
    int row = 0, col = 0;
    if (DecodeGridCellFlag(flag, &row, &col)) {
      // A chosen row fills the number in; the number's own read follows.
      view.SetText(edit, std::to_string(row + 1));
      return 0;
    }
    std::string text = ReadText(ctx, edit);
    if (!ValidateEditText(ctx, edit, text, nullptr)) return 0;
    const uint32_t before = bottle->Get(calref::CalRefIndex);
    bottle->Set(calref::CalRefIndex, static_cast<uint8_t>(ParseLeadingInt(text)));
    // The field is read back after Set, so the flag depends on what the field now holds and not on
    // how the number was typed.
    if (bottle->Get(calref::CalRefIndex) != before) ctx.configChanged = true;
  }
  if (const CtrlHandle grid = ControlAt(ctx, ctrls, 1)) {
    // The stored number counts from 1; the rows from 0.
    const int chosen = static_cast<int>(bottle->Get(calref::CalRefIndex)) - 1;
    const int rows = view.GridRowCount(grid), cols = view.GridColumnCount(grid);
    // Every cell is painted, which also removes the mark from the row chosen before. A stored 0
    // makes chosen -1 and marks no row.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) view.GridSetCellBackColor(grid, r, c, r == chosen ? kChosenRowColor : kGridOwnColor);
  }
  return 1;
}

// The user's gas list: ten entries of a 16-bit position and a 32-bit list kind.
constexpr uint32_t kMyGasEntrySize = 8;
// Entry 2 has its position at byte 16 and its kind at byte 20. The two bytes between position and
// kind belong to neither field and are left as they are.
Field MyGasPosition(size_t i) { return Field{static_cast<uint32_t>(i * kMyGasEntrySize), 2}; }
Field MyGasKind(size_t i) { return Field{static_cast<uint32_t>(i * kMyGasEntrySize + 4), 4}; }

// Holds a reference to the bytes of the record, so Set takes effect there at once. It does not
// raise configChanged; callers have to do that.
struct MyGasList {
  std::array<uint8_t, kCgsListSize>& bytes;
  uint32_t Get(Field f) const {
    uint32_t v = 0;
    // Low byte first: the bytes 0x2C, 0x01 read as 300.
    for (uint32_t k = 0; k < f.width; ++k) v |= static_cast<uint32_t>(bytes[f.offset + k]) << (8 * k);
    return v;
  }
  void Set(Field f, uint32_t v) {
    for (uint32_t k = 0; k < f.width; ++k) bytes[f.offset + k] = static_cast<uint8_t>(v >> (8 * k));
  }
};

// Cuts a list entry down to its number: "3 - Name" becomes "3". Text without the separator is
// returned whole, so a cell that was already cut can pass through again.
std::string BeforeDash(const std::string& text) {
  const size_t at = text.find(" - ");
  return at == std::string::npos ? text : text.substr(0, at);
}

// The flag decides the scope: a decoded cell updates just its row, anything else reads all rows.
// Within a row the order is kind, number, name, since the number is looked up in the list of the
// current kind and the name needs both stored values.
int V4279(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int flag, int) {
  const CtrlHandle grid = ControlAt(ctx, ctrls, 0);
  if (View(ctx).Kind(grid) != CtrlKind::Grid) return 0;
  IControlView& view = View(ctx);
  CGasInfo& gas = d->Gas;
  MyGasList list{gas.my_gas_list};
  constexpr int kEntries = static_cast<int>(kCgsListSize / kMyGasEntrySize);
  auto kindCell = [&](int row) {
    const int kind = gas.FindIgtType(view.GridGetCell(grid, row, 0));
    // An unknown or unchanged kind leaves the row's number alone; without this test each page
    // write would reset the choice to the first gas.
    if (kind < 0 || static_cast<uint32_t>(kind) == list.Get(MyGasKind(row))) return false;
    const std::vector<std::string> choices = kind == kIgtCustom ? gas.GetCustomGasList() : gas.FillGasList(kind);
    view.GridSetCellOptions(grid, row, 1, choices);
    // The old position has no meaning in the new list, so it goes back to the first entry. The
    // number cell is rewritten too, because choiceCell reads it next during a page write.
    list.Set(MyGasPosition(row), 0);
    list.Set(MyGasKind(row), static_cast<uint32_t>(kind));
    // A list whose entries carry no number, or an empty list, shows "1", the number that belongs
    // to position 0.
    const bool numbered = !choices.empty() && choices[0].find(" - ") != std::string::npos;
    view.GridSetCell(grid, row, 1, numbered ? BeforeDash(choices[0]) : "1");
    ctx.configChanged = true;
    return true;
  };
  // Reduces the cell to its number and looks that up. Numbers are shown from 1 but searched from
  // 0, so "5" looks for gas 4. The result tells the caller whether the number was found.
  auto choiceCell = [&](int row) {
    const std::string number = BeforeDash(view.GridGetCell(grid, row, 1));
    view.GridSetCell(grid, row, 1, number);
    const int kind = static_cast<int>(list.Get(MyGasKind(row)));
    const int pos = gas.FindSensorGasPosition(kind, static_cast<uint16_t>(ParseLeadingInt(number) - 1));
    // A number that names no gas of the list keeps the stored choice.
    if (pos >= 0) list.Set(MyGasPosition(row), static_cast<uint32_t>(pos));
    return pos >= 0;
  };
  auto nameCell = [&](int row) {
    std::string name = gas.GetSensorGasName(static_cast<int>(list.Get(MyGasPosition(row))),
                                            static_cast<int>(list.Get(MyGasKind(row))));
    // The limit of 127 counts UTF-16 units, hence the conversion there and back.
    std::u16string w = velmora::utf8ToUtf16(name);
    if (w.size() > 127) w.resize(127);
    view.GridSetCell(grid, row, 2, velmora::utf16ToUtf8(w));
  };
  int row = 0, col = 0;
  if (!DecodeGridCellFlag(flag, &row, &col)) {
    // A page write reads every row, so that cells set without an edit
    // (pasted, or an edit the write overtook) still reach the record.
    const int rows = std::min(view.GridRowCount(grid), kEntries);
    for (int r = 0; r < rows; ++r) {
      kindCell(r);
      // Taken after kindCell, which flags its own change, so the comparison sees only a change
      // made by the number.
      const uint32_t before = list.Get(MyGasPosition(r));
      if (choiceCell(r) && list.Get(MyGasPosition(r)) != before) ctx.configChanged = true;
      nameCell(r);
    }
    return 1;
  }
  // A cell outside the stored entries has nothing to update and counts as success.
  if (row < 0 || row >= kEntries) return 1;
  if (col == 0) {
    kindCell(row);
  } else if (col == 1) {
    choiceCell(row);
    ctx.configChanged = true;
  }
  nameCell(row);
  return 1;
}

}  // namespace

// The template number picks the limit slot of the sensor. Slots 0 and 3 are registered by
// AddSensorMoreReads, where TypedLimit serves them.
void AddSensorReads(ItemTable<ValidateItemHandler>& t) {
  t.Add(0x2643, Interval<sensor::BumpInterval>);
  t.Add(0x2644, Interval<sensor::CalInterval>);
  t.Add(0x2223, AlarmLimit<1>);
  t.Add(0x2225, AlarmLimit<2>);
  t.Add(0x2227, AlarmLimit<5>);
  t.Add(0x2229, AlarmLimit<6>);
  t.Add(0x425A, V425A);
  t.Add(0x427F, V427F);
  t.Add(0x4278, V4278);
  t.Add(0x4279, V4279);
}

}  // namespace cfgpro
