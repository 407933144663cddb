// Table 5, instrument-wide settings: alarm mode, clock, display, datalog,
// backlight, ids, passwords, GPS, glance screen and the settings kept only
// in the second-generation record.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <utility>

#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// Rows of one shape: a count rule and one control into one field.
enum class Shape { Radio, Spin, Edit };
// RowHandler needs nothing beyond these four values, so a setting that is one control into one
// field takes a line in kRows and no function of its own.
struct Row {
  uint16_t key;
  Shape shape;
  CountRule rule;
  const Field* field;
};

// A row's position is the template argument of its handler, and AddInstrumentReads registers the
// whole array by its size. Two keys may share a field, as 0x2246 and 0x4277 do.
const Row kRows[] = {
    {0x2245, Shape::Radio, CountRule::Exactly, &area::LanguageIndex},
    {0x2248, Shape::Radio, CountRule::Exactly, &area::AverageType},
    {0x2253, Shape::Radio, CountRule::Exactly, &area::Item2142},
    {0x2275, Shape::Radio, CountRule::Exactly, &area::DateFormat},
    {0x2277, Shape::Radio, CountRule::Exactly, &area::Item2177},
    {0x22A7, Shape::Radio, CountRule::Exactly, &area::Item21A2},
    {0x4281, Shape::Radio, CountRule::Exactly, &area::LcdFlipOption},
    {0x501B, Shape::Radio, CountRule::AtLeast, &area::ActionBumpFailed},
    {0x62D2, Shape::Radio, CountRule::AtLeast, &area::Item61D2},
    {0x62D3, Shape::Radio, CountRule::AtLeast, &area::Item61D3},
    {0x2246, Shape::Spin, CountRule::Exactly, &area::LcdContrast},
    {0x4277, Shape::Spin, CountRule::Exactly, &area::LcdContrast},
    {0x2252, Shape::Edit, CountRule::Exactly, &area::Item215D},
    {0x6079, Shape::Edit, CountRule::Exactly, &area::AdvPassword},
};

// The row number is fixed at compile time because the handler signature has no parameter to carry
// it. Each row thus gets its own function.
template <size_t I>
int RowHandler(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  const Row& r = kRows[I];
  if (!CountOk(ctrls, r.rule, 1)) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  switch (r.shape) {
    case Shape::Radio: return RadioInto(ctx, d, c, *r.field);
    case Shape::Spin: return SpinInto(ctx, d, c, *r.field);
    case Shape::Edit: return EditInto(ctx, d, c, *r.field);
  }
  return 0;
}

// Accepts the item without reading a control or changing data.
int Nothing(CfgproContext&, const Ctrls*, CModuleData*, int, int, int) { return 1; }

// Takes the top byte of the id, or the one below it when the top byte is zero: 0x2E000000 gives
// 0x2E and 0x00420000 gives 0x42.
uint8_t ModelCode(const InputModuleData& r) {
  const uint8_t b3 = static_cast<uint8_t>(r.id >> 24), b2 = static_cast<uint8_t>(r.id >> 16);
  return b3 ? b3 : b2;
}

int V2240(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int sub) {
  if (Count(ctrls) < 2) return 0;
  // The result of the first group is not used; the return value depends on the second group alone.
  RadioInto(ctx, d, ControlAt(ctx, ctrls, 0), area::AlarmType);
  const CtrlHandle second = ControlAt(ctx, ctrls, 1);
  const bool translated =
      InputModuleData_Is3GPID(&ctx.record) && !InputModuleData_IsDunmere2(&ctx.record) && sub != 2;
  if (!translated) return RadioInto(ctx, d, second, area::AlarmSetting);
  int i = 0;
  // A missing group counts as the first choice; an empty one keeps the stored setting.
  if (second && !RadioIndex(ctx, second, &i)) return 1;
  const uint8_t model = ModelCode(ctx.record);
  if (model != 0x2E && model != 0x42) {
    // For other models the choice is translated: first to fourth give 4, 1, 3 and 7, and an index
    // outside that range gives 0. The two models tested above store the index itself.
    static constexpr uint8_t kSetting[] = {4, 1, 3, 7};
    i = i >= 0 && i < 4 ? kSetting[i] : 0;
  }
  Store(ctx, d, area::AlarmSetting, static_cast<uint8_t>(i));
  return 1;
}

SystemTime LocalNow(const CfgproContext& ctx) {
  // A nonzero ctx.now takes the place of the system clock.
  const std::time_t now = ctx.now ? static_cast<std::time_t>(ctx.now) : std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  SystemTime t{};
  // The C library counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes
  // 2024 and month 1.
  t.wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  t.wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  t.wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  t.wDay = static_cast<uint16_t>(tm.tm_mday);
  t.wHour = static_cast<uint16_t>(tm.tm_hour);
  t.wMinute = static_cast<uint16_t>(tm.tm_min);
  t.wSecond = static_cast<uint16_t>(tm.tm_sec);
  return t;
}

int V2242(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle box = ControlAt(ctx, ctrls, 1);
  // The box is read before the clock because its stored value decides below where the time comes
  // from.
  if (box) Store(ctx, d, area::SyncWithPc, View(ctx).GetCheck(box) ? 1 : 0);
  const CtrlHandle picker = ControlAt(ctx, ctrls, 0);
  if (!picker) return 1;
  // With syncing on, the picker is ignored and the present time is stored. configChanged is not
  // raised for it, as the time differs at nearly every read. Without the box on the page the
  // picker is used, whatever SyncWithPc holds.
  if (box && d->Get(area::SyncWithPc)) {
    d->area.SetTime(area::ClockInfo.offset, LocalNow(ctx));
    return 1;
  }
  const SystemTime t = View(ctx).GetDateTime(picker);
  const SystemTime s = d->area.GetTime(area::ClockInfo.offset);
  // The comparison goes down to the second and leaves out the weekday, which is still stored with
  // the rest.
  if (t.wYear != s.wYear || t.wMonth != s.wMonth || t.wDay != s.wDay || t.wHour != s.wHour ||
      t.wMinute != s.wMinute || t.wSecond != s.wSecond)
    ctx.configChanged = true;
  d->area.SetTime(area::ClockInfo.offset, t);
  return 1;
}

int V2244(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 2) return 0;
  int result = EditInto(ctx, d, ControlAt(ctx, ctrls, 0), area::HostId);
  // With messages on, a refused first id ends the read. With messages off the second id is read as
  // well, and the result stays 0.
  if (!result && ctx.validationMessages) return 0;
  const CtrlHandle second = ControlAt(ctx, ctrls, 1);
  if (!second) return result;
  return EditInto(ctx, d, second, area::SlaveId) ? result : 0;
}

int V224E(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 2) return 0;
  // Only the spin decides the return value; the result of the radio group is dropped.
  RadioInto(ctx, d, ControlAt(ctx, ctrls, 0), area::BackLightOption);
  return SpinInto(ctx, d, ControlAt(ctx, ctrls, 1), area::BackLightTrigger);
}

// A typed number scaled into a signed 16-bit field: a value that does not
// fit (NaN included) is refused with the range message rather than wrapped.
bool ScaledFits(CfgproContext& ctx, int id, double v) {
  // The limits are -32768 and 32767. They are tested while the value is still a double, because
  // converting one that does not fit to an integer is undefined.
  if (std::isfinite(v) && v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max())
    return true;
  ReportRefusal(ctx, MSG_ITEM_RANGE_ERROR, id, 0);
  return false;
}

int V2262(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 2) return 0;
  if (const CtrlHandle c = ControlAt(ctx, ctrls, 0)) {
    std::u16string name = velmora::utf8ToUtf16(ReadText(ctx, c));
    // The name is cut before the comparison, so a text longer than 49 units does not count as a
    // change each time it is read.
    if (name.size() > 49) name.resize(49);
    if (name != d->area.GetWide16(area::Item2162Name)) ctx.configChanged = true;
    d->area.SetWide16(area::Item2162Name, name);
  }
  const CtrlHandle c = ControlAt(ctx, ctrls, 1);
  if (!c) return 1;
  std::string text = ReadText(ctx, c);
  if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
  // Rounds to the nearest hundredth: 1.237 becomes 123.7 + 0.5, floored to 124. The largest value
  // that fits is 327.67.
  const double v = std::floor(ParseLeadingDouble(text) * 100 + 0.5);
  if (!ScaledFits(ctx, (*ctrls)[1], v)) return 0;
  // The cast goes through the signed type first, since a negative double may not be converted
  // straight to an unsigned one. -1.25 becomes -125 and is stored as 65411.
  Store(ctx, d, area::Item2162Value2, static_cast<uint16_t>(static_cast<int16_t>(v)));
  return 1;
}

int V2263(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  const size_t n = Count(ctrls);
  if (n < 1) return 0;
  // The two groups stand in the opposite order on pages for 3GPID records, so the fields are
  // swapped to follow the controls.
  Field first = area::DatalogStartType, second = area::MemoryFullStop;
  if (InputModuleData_Is3GPID(&ctx.record)) {
    if (n > 2) return 0;
    std::swap(first, second);
  }
  RadioInto(ctx, d, ControlAt(ctx, ctrls, 0), first);
  return RadioInto(ctx, d, ControlAt(ctx, ctrls, 1), second);
}

// Sub 2 allows further controls and reads a check box after the interval; the other subs take
// exactly one control.
int V2264(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int sub) {
  if (sub != 2) {
    if (Count(ctrls) != 1) return 0;
    return SpinInto(ctx, d, ControlAt(ctx, ctrls, 0), area::LogInterval);
  }
  if (Count(ctrls) < 1) return 0;
  if (!SpinInto(ctx, d, ControlAt(ctx, ctrls, 0), area::LogInterval)) return 0;
  const CtrlHandle box = ControlAt(ctx, ctrls, 1);
  // The extra setting keeps its value when the second control is not a check box.
  if (View(ctx).Kind(box) == CtrlKind::Check) CheckInto(ctx, d, box, area::LogIntervalExtra);
  return 1;
}

// Check boxes into a bit set, first box bit 0; a missing box keeps its bit.
uint32_t BoxBits(CfgproContext& ctx, const Ctrls* ctrls, size_t n, uint32_t bits, bool* anyChecked) {
  *anyChecked = false;
  for (size_t k = 0; k < n; ++k) {
    const CtrlHandle c = ControlAt(ctx, ctrls, k);
    // A missing box whose bit is set counts as checked. With bits 0101, box 2 missing and the
    // others unchecked, the result is 0100 and anyChecked is true.
    if (!c) {
      *anyChecked = *anyChecked || (bits >> k & 1);
      continue;
    }
    const bool on = View(ctx).GetCheck(c) != 0;
    bits = on ? bits | 1u << k : bits & ~(1u << k);
    *anyChecked = *anyChecked || on;
  }
  return bits;
}

// Integer division drops the last two digits, so control 2345 belongs to page 2300.
int PageOf(int controlId) { return controlId / 100 * 100; }

int V2272(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 4) return 0;
  bool any = false;
  // The mask removes stored bits above the four boxes, which BoxBits would otherwise carry over.
  Store(ctx, d, area::DatalogDataType, BoxBits(ctx, ctrls, 4, d->Get(area::DatalogDataType), &any) & 0x0F);
  if (any) return 1;
  ReportRefusal(ctx, MSG_ITEM_SELECT_ERROR, PageOf((*ctrls)[0]), 0);
  return 0;
}

int V6057(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 7) return 0;
  // The seven boxes are the whole menu set: bits the page does not show
  // are cleared, not carried over.
  bool any = false;
  // An empty set is accepted here, unlike in V2272, so the flag is filled but not tested.
  Store(ctx, d, area::MenuAccess, BoxBits(ctx, ctrls, 7, 0, &any));
  return 1;
}

int V605B(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 3) return 0;
  int sum = 0;
  for (size_t k = 0; k < 3; ++k) {
    const CtrlHandle c = ControlAt(ctx, ctrls, k);
    // A missing box counts as unchecked, whereas BoxBits would keep its stored bit.
    if (c && View(ctx).GetCheck(c)) sum += 1 << k;
  }
  if (sum == 0) {
    ReportRefusal(ctx, MSG_ITEM_SELECT_ERROR, PageOf((*ctrls)[0]), 0);
    return 0;
  }
  // The field holds the boxes that are not checked. Boxes 0 and 2 checked give 1 + 4 = 5 and store
  // 2; all three checked store 0.
  Store(ctx, d, area::Item615A, static_cast<uint32_t>(7 - sum));
  return 1;
}

int V2292(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  const int sel = View(ctx).GetCurSel(c);
  if (sel < 0) {
    // A stored link that names none of the listed modules leaves nothing
    // chosen. A page check passes over it quietly; a write sends the user
    // to the page to choose one.
    if (ctx.validationMessages) View(ctx).PostItemMessage(MSG_ITEM_SELECT_ERROR, PageOf((*ctrls)[0]), 0);
    return 0;
  }
  // The data attached to the chosen entry is stored, not its position, so the order of the list
  // does not matter.
  Store(ctx, d, area::WirelessLinkType, static_cast<uint8_t>(View(ctx).GetItemData(c, sel)));
  return 1;
}

int V2295(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  std::string text = ReadText(ctx, c);
  if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
  // The edit's own rule has passed by now; 255 is singled out afterwards and handed to the message
  // as the refused value.
  const int32_t v = ParseLeadingInt(text);
  // 255 is the instrument's "no network id".
  if (v == 255) {
    View(ctx).SetTextColor(c, kRefusedTextColor);
    ReportRefusal(ctx, MSG_ITEM_VALUE_ERROR, (*ctrls)[0], 255);
    return 0;
  }
  Store(ctx, d, area::Item2195, static_cast<uint16_t>(v));
  return 1;
}

int V229D(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  int sel = 0;
  // A control that is not a combo, or one that yields no index, leaves the setting as it was and
  // still counts as accepted.
  if (View(ctx).Kind(c) == CtrlKind::Combo && ComboIndex(ctx, c, &sel))
    Store(ctx, d, area::Item219D, static_cast<uint8_t>(sel));
  return 1;
}

int V22A8(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 4) return 0;
  if (const CtrlHandle c = ControlAt(ctx, ctrls, 0)) {
    std::string text = ReadText(ctx, c, 256);
    if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
    int v[4] = {0, 0, 0, 0};
    // Parts that cannot be parsed stay 0, so "7.8" gives 7, 8, 0 and 0. Each part is then reduced
    // to its low byte.
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
    const uint8_t bytes[4] = {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                              static_cast<uint8_t>(v[3])};
    const auto stored = d->area.Raw(area::ServerIp);
    if (!std::equal(std::begin(bytes), std::end(bytes), stored.begin())) ctx.configChanged = true;
    d->area.SetRaw(area::ServerIp, bytes);
  }
  // A refused number is never stored; with messages off the rest is still read.
  int result = 1;
  if (!EditInto(ctx, d, ControlAt(ctx, ctrls, 1), area::ServerPort)) {
    if (ctx.validationMessages) return 0;
    result = 0;
  }
  const CtrlHandle mode = ControlAt(ctx, ctrls, 2);
  // The number is parsed from the text the combo shows, not taken from the position of its
  // selection.
  if (View(ctx).Kind(mode) == CtrlKind::Combo)
    Store(ctx, d, area::ServerField0, static_cast<uint8_t>(ParseLeadingInt(View(ctx).GetText(mode))));
  const CtrlHandle value = ControlAt(ctx, ctrls, 3);
  if (!value) return result;
  // A refused port from above still makes the result 0, even when this last number is accepted.
  return EditInto(ctx, d, value, area::ServerField8) ? result : 0;
}

int V4287(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 2) return 0;
  const CtrlHandle box = ControlAt(ctx, ctrls, 0);
  // The box is required: without it the interval is not read either.
  if (!box) return 0;
  CheckInto(ctx, d, box, area::ConfidenceFlashStatus);
  return SpinInto(ctx, d, ControlAt(ctx, ctrls, 1), area::ConfidenceFlashInterval);
}

int V4289(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 2) return 0;
  auto edit = [&](size_t k) {
    const CtrlHandle c = ControlAt(ctx, ctrls, k);
    // A control of another kind is replaced by kNoControl, so EditInto is not handed something
    // that is not an edit.
    return View(ctx).Kind(c) == CtrlKind::Edit ? c : config_controls::kNoControl;
  };
  // A refused recovery period ends the read before the searching period is looked at.
  if (!EditInto(ctx, d, edit(0), area::GpsRecoveryPeriod)) return 0;
  return EditInto(ctx, d, edit(1), area::GpsSearchingPeriod);
}

int V4291(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  if (const CtrlHandle c = ControlAt(ctx, ctrls, 0)) {
    const uint8_t on = View(ctx).GetCheck(c) ? 1 : 0;
    // This flag is a plain member outside the area, so the comparison is done by hand instead of
    // through Store.
    if (on != d->GlanceEnable) ctx.configChanged = true;
    d->GlanceEnable = on;
  }
  return 1;
}

int V4292(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (View(ctx).Kind(c) != CtrlKind::GlanceList) return 0;
  std::vector<uint8_t> sequence;
  std::vector<std::string> taken;
  for (const auto& row : View(ctx).GetCheckItems(c)) {
    // A text counts once, at its first checked row. With A checked, B unchecked, C checked and A
    // checked again, the sequence holds the indexes of A and C in that order.
    if (!row.checked || std::find(taken.begin(), taken.end(), row.text) != taken.end()) continue;
    taken.push_back(row.text);
    // A row text that matches no item adds nothing to the sequence.
    for (const auto& [key, item] : d->GlanceItems) {
      if (item.name == row.text) {
        sequence.push_back(item.index);
        break;
      }
    }
  }
  // The order is part of the comparison, so moving a row is a change even if the same rows stay
  // checked.
  if (sequence != d->GlanceSequence) ctx.configChanged = true;
  d->GlanceSequence = std::move(sequence);
  return 1;
}

int V603B(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (View(ctx).Kind(c) != CtrlKind::Edit) return 1;
  std::string text = velmora::toAnsi(ReadText(ctx, c));
  // The limit is counted in bytes after the conversion to ANSI, and applied before the comparison
  // so that a long text does not differ from its stored form at each read.
  if (text.size() > 15) text.resize(15);
  if (text != d->area.GetNarrow(area::Item613AText)) ctx.configChanged = true;
  d->area.SetNarrow(area::Item613AText, text);
  return 1;
}

int V603D(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  std::string text = ReadText(ctx, c);
  // With messages off, a refused text is passed over as accepted and nothing is stored. A value
  // too large for the field returns 0 in both modes.
  if (!ValidateEditText(ctx, c, text, nullptr)) return ctx.validationMessages ? 0 : 1;
  // Tenths are cut off, not rounded: 12.39 becomes 123 and -1.25 becomes -12.
  const double v = std::trunc(ParseLeadingDouble(text) * 10);
  if (!ScaledFits(ctx, (*ctrls)[0], v)) return 0;
  Store(ctx, d, area::Item613C, static_cast<uint16_t>(static_cast<int16_t>(v)));
  return 1;
}

int V606F(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) != 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  int sel = 0;
  // The stored value counts from 1, so the first entry is stored as 1. Without a usable selection
  // the old value stays.
  if (View(ctx).Kind(c) == CtrlKind::Combo && ComboIndex(ctx, c, &sel))
    Store(ctx, d, area::Item616E, static_cast<uint8_t>(sel + 1));
  return 1;
}

int V7462(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle grid = ControlAt(ctx, ctrls, 0);
  if (View(ctx).Kind(grid) != CtrlKind::Grid) return 0;
  // The row number is also the index into WifiMessages, so an emptied cell clears its own message
  // and the others keep their places.
  for (size_t row = 0; row < kWifiMessageCount; ++row) {
    std::string text = View(ctx).GridGetCell(grid, static_cast<int>(row), 0);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::u16string w = velmora::utf8ToUtf16(text);
    // The limit is 63 UTF-16 units, not bytes, which is why the text is converted, cut and
    // converted back. The comparison then sees exactly what will be stored.
    if (w.size() > 63) w.resize(63);
    text = velmora::utf16ToUtf8(w);
    if (text != d->WifiMessages[row]) ctx.configChanged = true;
    d->WifiMessages[row] = text;
  }
  return 1;
}

template <size_t... I>
void AddRows(ItemTable<ValidateItemHandler>& t, std::index_sequence<I...>) {
  (t.Add(kRows[I].key, RowHandler<I>), ...);
}

}  // namespace

void AddInstrumentReads(ItemTable<ValidateItemHandler>& t) {
  // The sequence is built from the size of kRows, so a new row is registered without a change
  // here. Handlers written by hand need their own line below.
  AddRows(t, std::make_index_sequence<std::size(kRows)>{});
  t.Add(0x2232, Nothing);
  t.Add(0x7468, Nothing);
  t.Add(0x2240, V2240);
  t.Add(0x2242, V2242);
  t.Add(0x2244, V2244);
  t.Add(0x224E, V224E);
  t.Add(0x2262, V2262);
  t.Add(0x2263, V2263);
  t.Add(0x2264, V2264);
  t.Add(0x2272, V2272);
  t.Add(0x2292, V2292);
  t.Add(0x2295, V2295);
  t.Add(0x229D, V229D);
  t.Add(0x22A8, V22A8);
  t.Add(0x4287, V4287);
  t.Add(0x4289, V4289);
  t.Add(0x4291, V4291);
  t.Add(0x4292, V4292);
  t.Add(0x603B, V603B);
  t.Add(0x603D, V603D);
  t.Add(0x6057, V6057);
  t.Add(0x605B, V605B);
  t.Add(0x606F, V606F);
  t.Add(0x7462, V7462);
}

}  // namespace cfgpro
