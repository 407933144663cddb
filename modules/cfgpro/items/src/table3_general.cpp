// Table 3 rows of the general instrument items, second half.
#include <array>

#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

// These items are held as data because their table entry says all that is needed. AddGeneralRows
// hands the table to AddDescriptorRows. An item that picks out bits, depends on the page layout or
// fills several controls has a function of its own below.
constexpr DescRow kGeneralRows[] = {
    {0x2147, Op::Radio, area::SecureBeep, true, 1, "secure_beep"},
    {0x2149, Op::Radio, area::TempUnit, true, 1, "temp_unit"},
    {0x215A, Op::Radio, area::SecurityLevel, true, 1, "security_level"},
    {0x215E, Op::Radio, area::VibratorInfo, true, 1, "vibrator_info"},
    {0x2171, Op::Radio, area::StartupMode, true, 1, "startup_mode"},
    {0x2176, Op::Radio, area::TimeFormat, true, 1, "time_format"},
    {0x4193, Op::Radio, area::ToggleDisplay, true, 1, "toggle_display"},
    {0x4194, Op::Radio, area::TutorialStatus, true, 1, "tutorial_status"},
    {0x511C, Op::Radio, area::PrintReport, false, 1, "print_report"},
    {0x6166, Op::Radio, area::RunningMode, true, 1, "running_mode"},
    {0x617A, Op::Radio, area::StelSampling, true, 1, "stel_sampling"},
};

int Row2125(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const uint32_t bits = d->Get(area::SystemOptionBits);
  // Only bit 24 is shown, while the message gets the whole word. A stored 0x01000004 selects index
  // 1 and is mirrored unchanged as 0x01000004.
  c.Radio(0, (bits >> 24) & 1);
  Path("system_option").SetInt(d->info, bits);
  return 1;
}

int Row2141(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  // The stored value lies 100 above the real one, so 75 means -25. The cast comes before the
  // subtraction because in unsigned arithmetic 75 - 100 would wrap to a huge number.
  const int t = static_cast<int>(d->Get(area::Temperature)) - 100;
  c.Text(0, Dec(t));
  Path("temperature").SetFloat(d->info, t);
  return 1;
}

int Row2146(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 2) return 0;
  const std::string site = d->area.GetWide(area::SiteId), user = d->area.GetWide(area::UserId);
  c.Text(0, site);
  c.Text(1, user);
  Path("site_id").SetString(d->info, site);
  Path("user_id").SetString(d->info, user);
  return 1;
}

// Selects by the decimal text of the value, not by its position in the list. A control that is not
// a combo is left alone.
void SelectStart(const Controls& c, int i, long long v) {
  if (const auto h = c.Get(i, CtrlKind::Combo)) c.view().SelectString(h, Dec(v));
}

// The instrument family and the sub number choose between three page layouts. Each branch checks
// its control count before it shows a value, so a page that does not fit returns 0 with the
// message untouched. The two Path writes at the end serve all three layouts.
int Row2158(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int sub) {
  Controls c(ctx, ids);
  const uint32_t speed = d->Get(area::PumpSpeed), duty = d->Get(area::DutyCycle);
  uint32_t dutyMirror = duty;
  if (!InputModuleData_Is3GPID(&ctx.record)) {
    if (c.count() < 1) return 0;
    // The kind of the first control decides what it shows: a combo takes the duty cycle, anything
    // else is treated as the radio group of the pump speed. The message gets both values in either
    // case.
    if (c.Get(0, CtrlKind::Combo))
      SelectStart(c, 0, duty);
    else
      c.Radio(0, static_cast<int>(speed));
  } else if (sub != 2) {
    if (c.count() != 2) return 0;
    if (c.Get(0, CtrlKind::Combo))
      SelectStart(c, 0, duty);
    else if (const auto h = c.Get(0, CtrlKind::Edit))
      c.view().SetText(h, Dec(duty));
    c.Radio(1, static_cast<int>(speed));
  } else {
    if (c.count() != 3) return 0;
    // This layout takes the duty cycle from another field than the other two. Overwriting
    // dutyMirror keeps the combo and the message on the same value.
    dutyMirror = d->Get(area::DutyCycleWord);
    SelectStart(c, 0, dutyMirror);
    c.Radio(1, static_cast<int>(speed));
    // The rate is read as four signed bytes and shown in thousands, so 250000 selects the entry
    // "250". The division drops the remainder: 1999 looks for "1".
    SelectStart(c, 2, static_cast<int32_t>(d->Get({area::PumpRateBase.offset, 4})) / 1000);
  }
  Path("pump_option.pump_speed").SetInt(d->info, speed);
  Path("pump_option.duty_cycle").SetInt(d->info, dutyMirror);
  return 1;
}

// The number of controls tells which bits the page shows and where. The message gets the full word
// for any count, even when there is no control at all.
int Row2174(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const uint32_t v = d->Get({area::UnitFeature.offset, 4});
  const int n = c.count();
  if (n == 1) {
    c.Check(0, (v >> 5) & 1);
  } else if (n == 2) {
    c.Check(0, (v >> 5) & 1);
    c.Check(1, (v >> 1) & 1);
  } else if (n >= 3) {
    // Here bit 0 comes first, and bits 5 and 1 move to controls 2 and 3; control 1 is not set.
    // With v = 0x22 and four controls, control 0 is unchecked while 2 and 3 are checked.
    c.Check(0, v & 1);
    c.Check(2, (v >> 5) & 1);
    if (n >= 4) c.Check(3, (v >> 1) & 1);
  }
  Path("unit_feature").SetInt(d->info, v);
  return 1;
}

int Row2191(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 4) return 0;
  const uint32_t v = d->Get(area::SecureOption);
  // The lowest set bit of the three wins, so v = 6 selects index 1. Index 3 stands for none of
  // them set, which covers both 0 and 8. The message keeps the raw value.
  c.Radio(0, (v & 1) ? 0 : (v & 2) ? 1 : (v & 4) ? 2 : 3);
  Path("secure_option").SetInt(d->info, v);
  return 1;
}

int Row2198(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::Edit);
  // A first control that is not an edit still counts as success, unlike a page with no controls.
  if (!h) return 1;
  auto raw = d->area.Raw(area::Item2198List);
  std::string text;
  // The list is six groups of up to two characters, joined by dots. A zero byte ends its group
  // early, so '1','2' followed by '3',0 gives "12.3". The dots are added even for empty groups, so
  // twelve zero bytes give five dots.
  for (size_t g = 0; g < 6; ++g) {
    if (g) text += '.';
    for (size_t k = 0; k < 2 && raw[2 * g + k]; ++k) text += static_cast<char>(raw[2 * g + k]);
  }
  c.view().SetText(h, text);
  return 1;
}

int Row2199(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  c.Radio(0, d->Get(area::Item2199) != 0);
  return 1;
}

// The first four controls are required and the next four are optional, each shown only when the
// page is long enough to have it. Just the four required values are mirrored in the message.
int Row4180(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const int n = c.count();
  if (n < 4) return 0;
  c.Radio(0, static_cast<int>(d->Get(area::WorkerDown)));
  c.Text(1, Dec(d->Get(area::WorkerDownWindow)));
  c.Text(2, Dec(d->Get(area::WorkerDownWarningTimer)));
  c.Radio(3, static_cast<int>(d->Get(area::WorkerDownSensitivity)));
  if (n > 4) c.Text(4, Dec(d->Get(area::WorkerDownExtra)));
  if (n > 5)
    if (const auto h = c.Get(5, CtrlKind::SpinEdit)) c.view().SetText(h, Dec(d->Get(area::WorkerDownExtra2)));
  if (n > 6)
    if (const auto h = c.Get(6, CtrlKind::Radio))
      c.view().SetRadioGroupIndex(h, static_cast<int>(d->Get(area::WorkerDownExtra3)));
  if (n > 7)
    if (const auto h = c.Get(7, CtrlKind::SpinEdit)) c.view().SetText(h, Dec(d->Get(area::WorkerDownExtra4)));
  Path("worker_down.worker_down").SetInt(d->info, d->Get(area::WorkerDown));
  Path("worker_down.worker_down_window").SetInt(d->info, d->Get(area::WorkerDownWindow));
  Path("worker_down.worker_down_warning_timer").SetInt(d->info, d->Get(area::WorkerDownWarningTimer));
  Path("worker_down.worker_down_sensitivity").SetInt(d->info, d->Get(area::WorkerDownSensitivity));
  return 1;
}

int Row4197(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  if (const auto h = c.Get(0, CtrlKind::Check)) c.view().SetCheck(h, d->Get(area::Item4197) != 0);
  return 1;
}

int Row6154(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int sub) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  const uint32_t right = d->Get(area::UserRight);
  // Value 129 has a choice of its own only when sub is 2. On other pages it falls back to index 0,
  // like any value except 128. The message keeps the raw number, so the distinction is not lost
  // there.
  c.Radio(0, sub == 2 ? (right == 129 ? 2 : right == 128 ? 1 : 0) : (right == 128 ? 1 : 0));
  Path("user_right").SetInt(d->info, right);
  return 1;
}

int Row616C(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  const uint32_t tube = d->Get(area::TubeType);
  // Values above 2 share the third choice: a stored 5 selects index 2, while the message still
  // gets 5.
  c.Radio(0, static_cast<int>(std::min<uint32_t>(tube, 2)));
  Path("tube_type").SetInt(d->info, tube);
  return 1;
}

int Row7565(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  auto data = d->area.Raw(area::Item7565Data);
  c.Radio(1, d->Get(area::Item7565Flag) != 0);
  // The high byte comes first, so the bytes 1 and 44 read as 1 * 256 + 44 = 300.
  c.Text(0, Dec(data[0] * 256 + data[1]));
  return 1;
}

}  // namespace

// The single entry point of these rows, as the functions above are local to this file. A new row
// function has no effect until it is added here under its item number.
void AddGeneralRows(ItemTable<ControlsItemHandler>& t) {
  AddDescriptorRows<kGeneralRows>(t);
  t.Add(0x2125, Row2125);
  t.Add(0x2141, Row2141);
  t.Add(0x2146, Row2146);
  t.Add(0x2158, Row2158);
  t.Add(0x2174, Row2174);
  t.Add(0x2191, Row2191);
  t.Add(0x2198, Row2198);
  t.Add(0x2199, Row2199);
  t.Add(0x4180, Row4180);
  t.Add(0x4197, Row4197);
  t.Add(0x6154, Row6154);
  t.Add(0x616C, Row616C);
  t.Add(0x7565, Row7565);
}

}  // namespace cfgpro::show
