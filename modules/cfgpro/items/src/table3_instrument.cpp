// Table 3 rows of the instrument-wide items.
#include <cstdio>

#include "cfgpro/record_time.h"
#include "cfgpro/summary_table.h"
#include "platform/text.h"
#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

// Items that need only one field and one simple operation. The rows with nullptr name no message
// field. The row for 0x2157 serves a second item number too, so removing it here affects both.
constexpr DescRow kRows[] = {
    {0x2142, Op::Radio, area::Item2142, true, 1, "display_unit_lel"},
    {0x2143, Op::Bits, area::DatalogDataType, false, 4, "datalog_data_type"},
    {0x2144, Op::Radio, area::AverageType, true, 1, "average_type"},
    {0x2148, Op::Radio, area::PowerOnZero, true, 1, "power_on_zero"},
    {0x2155, Op::Radio, area::LanguageIndex, true, 1, "language_index"},
    {0x2156, Op::Text, area::LastRuntime, true, 1, "last_runtime"},
    {0x2157, Op::Text, area::LcdContrast, true, 1, "lcd_contrast"},
    {0x215D, Op::Text, area::Item215D, true, 1, "calibration_time"},
    {0x2175, Op::Radio, area::DateFormat, true, 1, "date_format"},
    {0x2177, Op::Radio, area::Item2177, true, 1, "comm_setting"},
    {0x21A2, Op::Radio, area::Item21A2, true, 1, nullptr},
    {0x4181, Op::Radio, area::LcdFlipOption, true, 1, "lcd_flip_option"},
    {0x511A, Op::Radio, area::ActionBumpFailed, false, 1, "action_bump_failed"},
    {0x6156, Op::Bits, area::MenuAccess, true, 7, "menu_access"},
    {0x61D2, Op::Radio, area::Item61D2, false, 1, nullptr},
    {0x61D3, Op::Radio, area::Item61D3, false, 1, nullptr},
};

int Row2140(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  // The voltage is stored in tenths: 37 is shown as "3.7 V" and goes into the message as the
  // number 3.7.
  const float volts = static_cast<float>(d->Get(area::Item2140Voltage)) * 0.1f;
  if (const auto h = c.Get(0, CtrlKind::Edit)) c.view().SetText(h, FormatFixed(volts, 1) + " V");
  Path("battery_voltage").SetFloat(d->info, volts);
  return 1;
}

int Row2150(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  const uint32_t type = d->Get(area::AlarmType), setting = d->Get(area::AlarmSetting);
  // Starts as the raw setting, which is what most instruments show. Only the radio group uses this
  // copy; the message gets the setting itself.
  uint32_t shown = setting;
  if (InputModuleData_Is3GPID(&ctx.record)) {
    // The model is the top byte of the instrument id. The two models excluded below show their
    // setting unchanged.
    const uint8_t model = static_cast<uint8_t>(ctx.record.id >> 24);
    if (model != 0x2E && model != 0x42)
      shown = (setting == 0 || setting == 4) ? 0 : (setting == 1 || setting == 6) ? 1 : (setting == 3 || setting == 5) ? 2 : 3;
  }
  c.Radio(0, static_cast<int>(type));
  c.Radio(1, static_cast<int>(shown));
  Path("alarm_type").SetInt(d->info, type);
  Path("alarm_setting").SetInt(d->info, setting);
  return 1;
}

int Row2152(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const SystemTime t = d->area.GetTime(area::ClockInfo.offset);
  const bool sync = d->Get(area::SyncWithPc) != 0;
  if (const auto h = c.Get(0)) c.view().SetDateTime(h, t);
  // The check box is optional, but the flag is mirrored in the message whether or not the page has
  // it.
  if (c.count() > 1) c.Check(1, sync);
  Path("gmt_clock_info").SetInt(d->info, SystemTimeToSeconds(t));
  Path("sync_with_pc").SetBool(d->info, sync);
  return 1;
}

int Row2154(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  c.Text(0, Dec(d->Get(area::HostId)));
  c.Text(1, Dec(d->Get(area::SlaveId)));
  if (c.count() > 2) c.ClearTextStyle(2, 0x2);
  Path("host_id").SetInt(d->info, d->Get(area::HostId));
  Path("slave_id").SetInt(d->info, d->Get(area::SlaveId));
  return 1;
}

int Row215C(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  c.Radio(0, static_cast<int>(d->Get(area::BackLightOption)));
  c.Text(1, Dec(d->Get(area::BackLightTrigger)));
  Path("back_light_setting.option").SetInt(d->info, d->Get(area::BackLightOption));
  Path("back_light_setting.trigger").SetInt(d->info, d->Get(area::BackLightTrigger));
  return 1;
}

int Row215F(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  // The list has 32 bits, and shifting by 32 or more is undefined, so a longer page is refused.
  if (c.count() > 32) return 0;
  const uint32_t list = d->Get(area::LanguageList);
  // Bit i says whether language i can be chosen: a list of 5 enables controls 0 and 2 and disables
  // the others.
  for (int i = 0; i < c.count(); ++i) c.Enable(i, (list >> i) & 1);
  Path("language_list").SetInt(d->info, list);
  return 1;
}

int Row2162(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 2) return 0;
  const std::string name = d->area.GetWide(area::Item2162Name);
  const uint32_t value2 = d->Get(area::Item2162Value2);
  c.Text(0, name);
  // The factor is stored in hundredths, so 125 shows as "1.25". The message keeps the stored 125.
  c.Text(1, FormatFixed(static_cast<float>(value2) / 100.0f, 2));
  Path("lel_parameter.cal_index").SetInt(d->info, d->Get(area::Item2162Byte0));
  Path("lel_parameter.meas_index").SetInt(d->info, d->Get(area::Item2162Byte1));
  Path("lel_parameter.response_factor").SetInt(d->info, d->Get({area::Item2162Values.offset, 2}));
  Path("lel_parameter.custom_factor").SetInt(d->info, value2);
  // An empty name is not written, so the message field keeps whatever it had before.
  if (!name.empty()) Path("lel_parameter.custom_gas").SetString(d->info, name);
  return 1;
}

// The same two settings appear in opposite order: the 3GPID page has the memory-full choice first
// and the start type as an optional second, while other pages begin with the start type. The
// message gets both, even if the page shows one.
int Row2163(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  const uint32_t start = d->Get(area::DatalogStartType), stop = d->Get(area::MemoryFullStop);
  if (InputModuleData_Is3GPID(&ctx.record)) {
    if (c.count() != 1 && c.count() != 2) return 0;
    c.Radio(0, static_cast<int>(stop));
    if (c.count() == 2) c.Radio(1, static_cast<int>(start));
  } else {
    if (c.count() < 1) return 0;
    c.Radio(0, static_cast<int>(start));
    if (c.count() > 1) c.Radio(1, static_cast<int>(stop));
  }
  Path("datalog_start_type").SetInt(d->info, start);
  Path("memory_full_stop").SetInt(d->info, stop);
  return 1;
}

int Row2164(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int sub) {
  Controls c(ctx, ids);
  // A sub of 2 allows extra controls, of which the second may be a check box; other pages must
  // have exactly one control.
  if (sub == 2 ? c.count() < 1 : c.count() != 1) return 0;
  c.Text(0, Dec(d->Get(area::LogInterval)));
  if (sub == 2 && c.count() >= 2)
    if (const auto h = c.Get(1, CtrlKind::Check)) c.view().SetCheck(h, d->Get(area::LogIntervalExtra) == 1);
  Path("log_interval").SetInt(d->info, d->Get(area::LogInterval));
  return 1;
}

int Row216E(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  c.Text(0, Dec(d->Get(area::Item216E)));
  Path("pump_time.run_time").SetInt(d->info, d->Get(area::Item216E));
  // The waiting time has no control on the page and is only passed on to the message.
  Path("pump_time.wait_time").SetInt(d->info, d->Get(area::Item216EByte1));
  return 1;
}

// Fills the combo with the wireless modules of the instrument, then selects the one whose position
// equals the stored link type. The position is kept as item data because list indexes and module
// positions can differ.
int Row2192(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::Combo);
  IControlView& view = c.view();
  // A combo that already has entries is not filled again, as showing the item twice would double
  // them.
  if (!h || view.GetCount(h) == 0) {
    if (!ctx.record.subModules || ctx.record.subModuleCount == 0) return 0;
    const int n = std::min<int>(ctx.record.subModuleCount, 32);
    for (int p = 1; p <= n && h; ++p) {
      const char* name = nullptr;
      switch (ctx.record.subModules[p - 1].kind) {
        case 11: name = "WiFi"; break;
        case 14: name = "ISM"; break;
        case 15: name = "GPRS"; break;
        case 16: name = "NBIOT"; break;
        default: break;
      }
      // Modules of other kinds get no entry, but p still counts them. If module 1 is skipped and
      // module 2 is WiFi, the first entry carries position 2.
      if (!name) continue;
      const int at = view.AddString(h, name);
      if (at >= 0) view.SetItemData(h, at, p);
    }
  }
  const uint32_t link = d->Get(area::WirelessLinkType);
  if (h) {
    // The selection is cleared first so that a link type without a matching entry shows nothing
    // instead of the previous choice. Positions start at 1, so 0 matches no entry added above.
    view.SetCurSel(h, -1);
    for (int i = 0; i < view.GetCount(h); ++i)
      if (view.GetItemData(h, i) == static_cast<intptr_t>(link)) {
        view.SetCurSel(h, i);
        break;
      }
  }
  Path("modem_option").SetInt(d->info, link);
  return 1;
}

int Row2195(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  if (const auto h = c.Get(0, CtrlKind::Edit)) c.view().SetText(h, Dec(d->Get(area::Item2195)));
  if (c.count() > 1) c.ClearTextStyle(1, 0x2);
  Path("networkID_option").SetInt(d->info, d->Get(area::Item2195));
  return 1;
}

int Row2197(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  // The code is shown to administrators only, padded to six digits, so 42 reads "000042". Others
  // see six stars whatever the code is, and the message does not get it from this row.
  if (IsAdministrator(ctx)) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06u", d->Get(area::Item2197Code));
    c.Text(0, buf);
  } else {
    c.Text(0, "******");
  }
  return 1;
}

int Row219D(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  c.ComboSel(0, static_cast<int>(d->Get(area::Item219D)));
  return 1;
}

int Row21A3(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 4) return 0;
  const uint32_t base = area::CellularTexts.offset;
  // The block holds three texts of 32 bytes each, and the page shows the third one first, then the
  // first and the second.
  c.Text(0, d->area.GetWide({base + 64, 32}));
  c.Text(1, d->area.GetWide({base, 32}));
  c.Text(2, d->area.GetWide({base + 32, 32}));
  static constexpr const char* kTypes[] = {"NB-IoT", "eLTE-IoT", "LTE-IoT"};
  const uint32_t type = d->Get(area::CellularNetworkType);
  // The type is checked before it indexes the names; a value of 3 or more gives an empty text.
  c.Text(3, type < 3 ? kTypes[type] : "");
  return 1;
}

int Row21A8(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 4) return 0;
  auto ip = d->area.Raw(area::ServerIp);
  c.Text(0, Dec(ip[0]) + "." + Dec(ip[1]) + "." + Dec(ip[2]) + "." + Dec(ip[3]));
  c.Text(1, Dec(d->Get(area::ServerPort)));
  // The combo entry is found by its decimal text, not by its index.
  if (const auto h = c.Get(2, CtrlKind::Combo)) c.view().SelectString(h, Dec(d->Get(area::ServerField0)));
  c.Text(3, Dec(d->Get(area::ServerField8)));
  return 1;
}

// Both policy values use bit 0 for "enabled" and bit 1 for the level. A cal of 2 selects level 1
// but leaves the box unchecked and controls 1 and 2 disabled. The message gets the bits as
// separate fields, and higher bits are dropped.
int Row4182(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 6) return 0;
  const uint32_t cal = d->Get(area::PolicyCal), bump = d->Get(area::PolicyBump);
  c.Check(0, cal & 1);
  c.Radio(1, (cal >> 1) & 1);
  c.Enable(1, cal & 1);
  c.Enable(2, cal & 1);
  c.Check(3, bump & 1);
  c.Radio(4, (bump >> 1) & 1);
  c.Enable(4, bump & 1);
  c.Enable(5, bump & 1);
  Path("policy_check_option.policy_cal_enable").SetInt(d->info, cal & 1);
  Path("policy_check_option.policy_cal_level").SetInt(d->info, (cal >> 1) & 1);
  Path("policy_check_option.policy_bump_enable").SetInt(d->info, bump & 1);
  Path("policy_check_option.policy_bump_level").SetInt(d->info, (bump >> 1) & 1);
  return 1;
}

int Row4187(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  // Only the value 1 counts as on; any other number, such as 2, shows as off.
  const bool on = d->Get(area::ConfidenceFlashStatus) == 1;
  c.Check(0, on);
  c.Text(1, Dec(d->Get(area::ConfidenceFlashInterval)));
  Path("confidence_flash_led.status").SetBool(d->info, on);
  Path("confidence_flash_led.blink_interval").SetInt(d->info, d->Get(area::ConfidenceFlashInterval));
  return 1;
}

int Row4189(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  if (const auto h = c.Get(0, CtrlKind::Edit)) c.view().SetText(h, Dec(d->Get(area::GpsRecoveryPeriod)));
  if (const auto h = c.Get(1, CtrlKind::Edit)) c.view().SetText(h, Dec(d->Get(area::GpsSearchingPeriod)));
  // The two duty values have no control on the page; only the message carries them. The periods go
  // to both.
  Path("gps_cfg.recovery_duty").SetInt(d->info, d->Get(area::GpsRecoveryDuty));
  Path("gps_cfg.recovery_period").SetInt(d->info, d->Get(area::GpsRecoveryPeriod));
  Path("gps_cfg.searching_duty").SetInt(d->info, d->Get(area::GpsSearchingDuty));
  Path("gps_cfg.searching_period").SetInt(d->info, d->Get(area::GpsSearchingPeriod));
  return 1;
}

// Reports success without touching a control or the message.
int Row4190(CfgproContext&, CModuleData*, const Ids*, int, int) { return 1; }

int Row4191(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  // This setting is a member of the module data, not a field of the area that most rows read.
  c.Check(0, d->GlanceEnable == 1);
  Path("glance_mode_info.enable").SetBool(d->info, d->GlanceEnable == 1);
  return 1;
}

int Row613A(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  // The text as the instrument keeps it and its write sends it back: the
  // edit's text is what an unchanged page writes.
  const std::string text = d->area.GetNarrow(area::Item613AText);
  if (const auto h = c.Get(0, CtrlKind::Edit)) c.view().SetText(h, velmora::fromAnsi(text));
  return 1;
}

int Row613C(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  // Shown in tenths, so 25 reads "2.5", while the message keeps 25.
  c.Text(0, FormatFixed(static_cast<float>(d->Get(area::Item613C)) / 10.0f, 1));
  Path("gamma_alarm_coefficient").SetInt(d->info, d->Get(area::Item613C));
  return 1;
}

int Row615A(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 3) return 0;
  const uint32_t v = d->Get(area::Item615A);
  // The bits are inverted: a clear bit checks its box. A value of 0 checks all three, 5 checks
  // only the middle one, and anything above 7 checks none.
  for (int b = 0; b < 3; ++b) c.Check(b, v <= 7 && !((v >> b) & 1));
  Path("alarm_setting_radiation").SetInt(d->info, v);
  return 1;
}

// The stored passwords show to an administrator only; the message keeps
// them, as the project file and the fleet service read them.
template <uint32_t Offset, bool Advanced>
int RowPassword(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  // The offset is a template parameter, so one body serves both passwords and each instance still
  // has the plain signature that the item table takes.
  const uint32_t v = d->Get({Offset, 2});
  if (IsAdministrator(ctx)) {
    char buf[16];
    // Pads to at least four digits, so 7 reads "0007"; a two-byte value above 9999 prints with
    // five. The buffer has room for any unsigned number.
    std::snprintf(buf, sizeof buf, "%04u", v);
    c.Text(0, buf);
  } else {
    c.Text(0, "****");
  }
  Path(Advanced ? "adv_password" : "password").SetInt(d->info, v);
  return 1;
}

int Row616E(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  const uint32_t v = d->Get(area::Item616E);
  // The lamps count from 1 and the combo from 0, so lamp 1 selects entry 0. A stored 0 gives -1,
  // which is no entry.
  c.ComboSel(0, static_cast<int>(v) - 1);
  Path("manual_lamp_id").SetInt(d->info, v);
  return 1;
}

int Row61D1(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  if (const auto h = c.Get(0, CtrlKind::Radio)) c.view().SetRadioGroupIndex(h, d->Get(area::Item61D1) != 0);
  // The button depends on the editing rights only when the second control has this id; any other
  // second control is left as it is.
  if (c.id(1) == 19810)
    if (const auto h = c.Get(1, CtrlKind::Button)) c.view().Enable(h, EditingAllowed(ctx));
  return 1;
}

int Row7310(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  const std::string fw = d->area.GetWide(area::ModuleFw);
  c.Text(0, fw);
  // An empty version is shown as empty but not written, so an earlier value in the message
  // survives.
  if (!fw.empty()) Path("module_fw").SetString(d->info, fw);
  return 1;
}

}  // namespace

void AddInstrumentRows(ItemTable<ControlsItemHandler>& t) {
  AddDescriptorRows<kRows>(t);
  // Item 0x4177 shares the handler of 0x2157. Find can return it only after the descriptor rows
  // have been added, so this line must stay below that call.
  t.Add(0x4177, t.Find(0x2157));
  t.Add(0x2140, Row2140);
  t.Add(0x2150, Row2150);
  t.Add(0x2152, Row2152);
  t.Add(0x2154, Row2154);
  t.Add(0x215C, Row215C);
  t.Add(0x215F, Row215F);
  t.Add(0x2162, Row2162);
  t.Add(0x2163, Row2163);
  t.Add(0x2164, Row2164);
  t.Add(0x216E, Row216E);
  t.Add(0x2192, Row2192);
  t.Add(0x2195, Row2195);
  t.Add(0x2197, Row2197);
  t.Add(0x219D, Row219D);
  t.Add(0x21A3, Row21A3);
  t.Add(0x21A8, Row21A8);
  t.Add(0x4182, Row4182);
  t.Add(0x4187, Row4187);
  t.Add(0x4189, Row4189);
  t.Add(0x4190, Row4190);
  t.Add(0x4191, Row4191);
  t.Add(0x613A, Row613A);
  t.Add(0x613C, Row613C);
  t.Add(0x615A, Row615A);
  // The flag picks the message field: false writes "password", true writes "adv_password". It must
  // agree with the offset given beside it.
  t.Add(0x615C, RowPassword<area::Password.offset, false>);
  t.Add(0x616E, Row616E);
  t.Add(0x6178, RowPassword<area::AdvPassword.offset, true>);
  t.Add(0x61D1, Row61D1);
  t.Add(0x7310, Row7310);
}

}  // namespace cfgpro::show
