// Table 3 rows of the radio module, the communication modules' power
// switches, the Wi-Fi network and the repeater role.
#include <cstring>

#include "cfgpro/network_key.h"
#include "platform/text.h"
#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

// Empty parts are dropped, so the closing semicolon adds nothing: "Off;On;" gives "Off" and "On",
// then the start lands on the text's end and finds an empty part. The parts are copies, so they
// may outlive the text passed in.
std::vector<std::string> SplitParts(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A language-texted list: the language file's parts when it gives the
// number required (0: any number of at least one), else the built-in ones.
std::vector<std::string> LangList(const CfgproContext& ctx, const char* key, const char* def, size_t required) {
  std::vector<std::string> parts = SplitParts(ctx.lang.Read("main", key, def, 1024));
  // The count matters where a combo position stands for a stored value: a translation with just
  // one part for a two-entry list would leave value 1 without an entry, so the built-in text is
  // used.
  if (required ? parts.size() == required : !parts.empty()) return parts;
  return SplitParts(def);
}

// Entries already in the control are kept, so repeated calls neither duplicate them nor replace
// their texts.
void FillWhenEmpty(IControlView& view, CtrlHandle h, const std::vector<std::string>& items) {
  if (view.GetCount(h) != 0) return;
  for (const auto& s : items) view.AddString(h, s);
}

std::string Dotted(std::span<const uint8_t> b) {
  return b.size() == 4 ? Dec(b[0]) + "." + Dec(b[1]) + "." + Dec(b[2]) + "." + Dec(b[3]) : std::string();
}

constexpr const char* kPower = "Off;On;";

// Works in two ways. With `sub` equal to 2 it shows one module's power switch, chosen by `index`,
// and sends that value where a message path exists. With another `sub` it shows the radio's power
// status and sends the group of radio settings, even if the control is not a combo.
int Row2806(CfgproContext& ctx, CModuleData* d, const Ids* ids, int index, int sub) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  if (sub == 2) {
    Field field{};
    const char* path = nullptr;
    switch (index) {
      case 1: field = area::RadioPowerStatus, path = "wireless_setting.radio_power_status"; break;
      case 11: field = area::WifiPowerStatus, path = "wifi_cfg.power_status"; break;
      case 12: field = area::BlePowerStatus, path = "ble_cfg.power_status"; break;
      case 13: field = area::GpsPowerStatus, path = "gps_cfg.power_status"; break;
      // This case and the next two leave `path` null, so their values are shown but not written to
      // the message.
      case 14: field = area::FreewavePowerStatus; break;
      case 15: field = area::GprsPowerStatus; break;
      case 16: field = area::NbiotPowerStatus; break;
      default: return 0;
    }
    const uint32_t v = d->Get(field);
    if (const auto h = c.Get(0, CtrlKind::Combo)) {
      FillWhenEmpty(c.view(), h, LangList(ctx, "combo_power", kPower, 2));
      // The stored value is used directly as the position: 0 selects the first entry, "Off" in the
      // built-in text, and 1 the second.
      c.view().SetCurSel(h, static_cast<int>(v));
      c.view().Enable(h, EditingAllowed(ctx));
    }
    // The second control is optional and reflects bit 25 of the option word, not the power value.
    if (c.count() > 1) c.Check(1, (ctx.record.optionWord >> 25) & 1);
    if (path) Path(path).SetInt(d->info, v);
    return 1;
  }
  if (const auto h = c.Get(0, CtrlKind::Combo)) {
    FillWhenEmpty(c.view(), h, LangList(ctx, "combo_power", kPower, 2));
    c.view().SetCurSel(h, static_cast<int>(d->Get(area::RadioPowerStatus)));
  }
  Path("wireless_setting.radio_region_id").SetInt(d->info, d->Get(area::RadioRegionId));
  Path("wireless_setting.radio_power_status").SetInt(d->info, d->Get(area::RadioPowerStatus));
  Path("wireless_setting.radio_panid").SetInt(d->info, d->Get(area::RadioPanId));
  Path("wireless_setting.radio_channel").SetInt(d->info, d->Get(area::RadioChannel));
  Path("wireless_setting.radio_interval").SetInt(d->info, d->Get(area::RadioInterval));
  Path("wireless_setting.radio_offnet_alarm").SetInt(d->info, d->Get(area::RadioOffnetAlarm));
  return 1;
}

int Row2808(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  c.Text(0, Dec(d->Get(area::RadioPanId)));
  Path("wireless_setting.radio_panid").SetInt(d->info, d->Get(area::RadioPanId));
  return 1;
}

// Rebuilds the channel list on each call, since it depends on the current mask and region. The
// channel itself goes to the message whether or not the combo was found.
int Row280A(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const uint32_t channel = d->Get(area::RadioChannel);
  if (const auto h = c.Get(0, CtrlKind::Combo)) {
    IControlView& view = c.view();
    view.ResetContent(h);
    const uint32_t mask = d->Get(area::ChannelMask);
    // This starting range is empty, so a region outside the three cases below offers no channels
    // when the mask is 0.
    int first = 0, last = -1;
    if (mask == 0) {
      switch (d->Get(area::RadioRegionId)) {
        case 1: first = 0, last = 0; break;
        case 4: first = 1, last = 10; break;
        case 8: first = 11, last = 26; break;
        default: break;
      }
    }
    // In a non-zero mask bit n stands for channel n, and the region is ignored: 0x0806 has bits 1,
    // 2 and 11 set, so the list is 1, 2, 11.
    for (int ch = 0; ch < 32; ++ch)
      if (mask ? ((mask >> ch) & 1) != 0 : (ch >= first && ch <= last)) view.AddString(h, Dec(ch));
    // The position is looked up by text because it differs from the channel number: with mask 0
    // and region 8 the entries are added from 11 on, so channel 15 is the fifth one.
    view.SetCurSel(h, view.FindStringExact(h, Dec(channel)));
  }
  Path("wireless_setting.radio_channel").SetInt(d->info, channel);
  return 1;
}

int Row280C(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const uint32_t interval = d->Get(area::RadioInterval);
  if (const auto h = c.Get(0, CtrlKind::Combo)) {
    IControlView& view = c.view();
    // An empty list marks the first call, so the input limits and the preset entries are set up
    // once. A control without a range rule gets no limits.
    if (view.GetCount(h) == 0) {
      if (const RangeDef* rule = ctx.pages.controls.GetRange(c.id(0))) {
        if (rule->flags & range::kIsInt) view.SetRejectLetters(h, true);
        if (rule->flags & range::kLen) view.LimitText(h, rule->len);
      }
      for (const char* s : {"10", "30", "60", "120", "240"}) view.AddString(h, s);
    }
    // An interval outside the presets, such as 45, has no entry to select and is put in as text
    // instead.
    const int at = view.FindStringExact(h, Dec(interval));
    if (at >= 0)
      view.SetCurSel(h, at);
    else
      view.SetText(h, Dec(interval));
  }
  Path("wireless_setting.radio_interval").SetInt(d->info, interval);
  return 1;
}

// A combo filled once from a language-texted list, its entry the field.
template <int Which>
int RowChoice(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::Combo);
  // Only the repeater row treats a missing combo as a failure; the other two still return 1, and
  // the alarm row still sends its value.
  if (Which == 2 && !h) return 0;
  const Field field = Which == 0 ? area::RadioOffnetAlarm : Which == 1 ? area::RoamingStatus : area::RepeaterMode;
  if (h) {
    std::vector<std::string> items;
    if (Which == 0) items = LangList(ctx, "combo_alarm", "Off;On;", 2);
    if (Which == 1) items = LangList(ctx, "combo_roaming_status", "Disable;Enable;", 2);
    // These two texts are fixed and do not come from the language file.
    if (Which == 2) items = {"Slave", "Repeater"};
    FillWhenEmpty(c.view(), h, items);
    c.view().SetCurSel(h, static_cast<int>(d->Get(field)));
  }
  if (Which == 0) Path("wireless_setting.radio_offnet_alarm").SetInt(d->info, d->Get(field));
  return 1;
}

// Shows the network record and copies it to the Wi-Fi part of the message. At least 12 controls
// are required because positions up to 11 are used, but each is checked for its kind on its own,
// so one of the wrong kind is skipped without stopping the rest.
int Row7561(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 12) return 0;
  NetworkConfig& n = d->network;
  IControlView& view = c.view();
  const uint32_t dhcp = n.Get(net::Dhcp);
  if (const auto h = c.Get(0, CtrlKind::Radio)) view.SetRadioGroupIndex(h, static_cast<int>(dhcp));
  // The order must match the controls at positions 2, 3 and 4: static address, gateway, net mask.
  const Field addresses[] = {net::StaticIp, net::Gateway, net::NetMask};
  for (int i = 0; i < 3; ++i)
    if (const auto h = c.Get(2 + i, CtrlKind::Edit)) {
      view.SetText(h, Dotted(n.Raw(addresses[i])));
      // With DHCP on, the three address boxes still show the stored values but cannot be edited.
      if (dhcp) view.Enable(h, false);
    }
  const uint16_t mask = GetU16BE(n, net::WifiChannelMask);
  if (const auto h = c.Get(5, CtrlKind::CheckCombo)) {
    std::vector<config_controls::CheckItem> items;
    // Bit 0 is channel 1 here, unlike the radio mask in Row280A, where bit n is channel n. A mask
    // of 0x0421 has bits 0, 5 and 10 set and checks channels 1, 6 and 11.
    for (int j = 0; j < 11; ++j) items.push_back({Dec(j + 1), ((mask >> j) & 1) != 0});
    view.SetCheckItems(h, items);
  }
  const uint32_t mode = n.Get(net::SecurityMode);
  if (const auto h = c.Get(6, CtrlKind::Combo)) {
    view.ResetContent(h);
    // The 0 accepts a translated list of any length above zero, so its entries must follow the
    // numbering of the stored mode.
    for (const auto& s : LangList(ctx, "combo_SecurityMode",
                                  "Disabled;WEP;WPA personal;WPA2 personal;WPA/WPA2 mixed;", 0))
      view.AddString(h, s);
    view.SetCurSel(h, static_cast<int>(mode));
  }
  if (const auto h = c.Get(7, CtrlKind::Edit)) {
    // Shown masked: the control is a secret wherever its text is read.
    view.SetStyle(h, view.GetStyle(h) | 0x20);
    view.SetText(h, FormatKeyText(n));
  }
  if (const auto h = c.Get(8, CtrlKind::Edit)) view.SetText(h, n.GetNarrow(net::SsidAp));
  if (const auto h = c.Get(9, CtrlKind::Edit)) view.SetText(h, n.GetNarrow(net::SsidAnchor));
  if (const auto h = c.Get(10, CtrlKind::Edit)) view.SetText(h, Dotted(n.Raw(net::RemoteIp)));
  const uint16_t port = GetU16BE(n, net::Port);
  if (const auto h = c.Get(11, CtrlKind::Edit)) view.SetText(h, Dec(port));

  // Byte strings keep their exact width, zero padding included.
  auto bytes = [&](Field f) {
    auto r = n.Raw(f);
    return std::string(reinterpret_cast<const char*>(r.data()), r.size());
  };
  // These writes use the record and not the controls, so they are complete even when some controls
  // were skipped above.
  Path("wifi_cfg.dhcp").SetBool(d->info, dhcp == 1);
  Path("wifi_cfg.port").SetInt(d->info, port);
  Path("wifi_cfg.channel_mask").SetInt(d->info, mask);
  Path("wifi_cfg.security_mode").SetInt(d->info, mode);
  Path("wifi_cfg.security_key").SetString(d->info, bytes(net::SecurityKey));
  Path("wifi_cfg.ssid_ap").SetString(d->info, bytes(net::SsidAp));
  Path("wifi_cfg.ssid_anchor").SetString(d->info, bytes(net::SsidAnchor));
  Path("wifi_cfg.static_ip").SetString(d->info, bytes(net::StaticIp));
  Path("wifi_cfg.net_mask").SetString(d->info, bytes(net::NetMask));
  Path("wifi_cfg.gate_way").SetString(d->info, bytes(net::Gateway));
  Path("wifi_cfg.remote_ip").SetString(d->info, bytes(net::RemoteIp));
  return 1;
}

// Shows the radio type either as the name of the matching sub-module in a combo or, for another
// kind of control, as a radio choice. A combo without a sub-module list returns 0 before the
// message is written.
int Row2179(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() != 1) return 0;
  const uint32_t type = d->Get(area::RadioType);
  if (const auto h = c.Get(0, CtrlKind::Combo)) {
    if (!ctx.record.subModules || ctx.record.subModuleCount == 0) return 0;
    IControlView& view = c.view();
    const int n = std::min<int>(ctx.record.subModuleCount, 32);
    for (int p = 0; p < n; ++p) {
      const SubModuleInfo& m = ctx.record.subModules[p];
      // Only the low byte of the id is compared, so an id of 0x0305 matches type 5. The first
      // match ends the search.
      if ((m.id & 0xFF) != type) continue;
      // The name may fill its whole array without a closing zero, so the length is bounded by the
      // array size.
      const std::string name(m.name, strnlen(m.name, sizeof m.name));
      // Adding the name brings the count to two, so a repeated call only selects it.
      if (view.GetCount(h) == 1) view.AddString(h, name);
      view.SelectString(h, name);
      break;
    }
  } else {
    // A type above 40 is passed on as 40.
    c.Radio(0, static_cast<int>(std::min<uint32_t>(type, 40)));
  }
  Path("radio_type").SetInt(d->info, type);
  return 1;
}

// A mask of 0 means one of the three fixed regions is selected by its id. Otherwise the record
// carries its own region name, which is added as a further entry and selected, and the settings
// that belong to it are sent too.
int Row2800(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const uint32_t region = d->Get(area::RadioRegionId), mask = d->Get(area::ChannelMask);
  if (const auto h = c.Get(0, CtrlKind::Combo)) {
    IControlView& view = c.view();
    if (view.GetCount(h) == 0) {
      const auto texts = LangList(ctx, "combo_region", "Europe;China/North America;ISM;", 3);
      // The region ids 1, 4 and 8 are attached to the entries in list order, since they differ
      // from the positions 0, 1 and 2.
      const int data[] = {1, 4, 8};
      for (size_t i = 0; i < texts.size() && i < 3; ++i) view.SetItemData(h, view.AddString(h, texts[i]), data[i]);
    }
    // A region name added before never stays beside a new one.
    if (view.GetCount(h) > 3) {
      std::vector<std::pair<std::string, intptr_t>> keep;
      // The three fixed entries are copied out before the reset and added again with their ids.
      // Otherwise each call with a non-zero mask would leave one more name behind.
      for (int i = 0; i < 3; ++i) keep.emplace_back(view.GetItemText(h, i), view.GetItemData(h, i));
      view.ResetContent(h);
      for (const auto& [text, data] : keep) view.SetItemData(h, view.AddString(h, text), data);
    }
    if (mask) {
      const int at = view.AddString(h, velmora::fromAnsi(d->area.GetNarrow(area::RegionName).substr(0, 9)));
      view.SetCurSel(h, at);
    } else {
      // Maps the id back to its position, so region 8 selects entry 2; an unknown id selects
      // nothing.
      view.SetCurSel(h, region == 1 ? 0 : region == 4 ? 1 : region == 8 ? 2 : -1);
    }
  }
  Path("wireless_setting.radio_region_id").SetInt(d->info, region);
  Path("wireless_setting.channel_mask").SetInt(d->info, mask);
  if (mask) {
    Path("wireless_setting.default_channel").SetInt(d->info, d->Get(area::DefaultChannel));
    Path("wireless_setting.config_available").SetInt(d->info, d->Get(area::ConfigAvailable));
    Path("wireless_setting.radio_type").SetInt(d->info, d->Get(area::WirelessRadioType));
    auto raw = d->area.Raw(area::RegionName);
    // The name ends at its first zero byte or, if there is none, at the end of the field.
    const std::string name(reinterpret_cast<const char*>(raw.data()), strnlen(reinterpret_cast<const char*>(raw.data()), raw.size()));
    Path("wireless_setting.region_name").SetString(d->info, velmora::toAnsi(name));
  }
  return 1;
}

}  // namespace

void AddNetworkRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x2179, Row2179);
  t.Add(0x2800, Row2800);
  t.Add(0x2806, Row2806);
  t.Add(0x2808, Row2808);
  t.Add(0x280A, Row280A);
  t.Add(0x280C, Row280C);
  // The template argument picks field and texts: 0 is the off-network alarm, 1 the roaming status,
  // 2 the repeater mode.
  t.Add(0x280E, RowChoice<0>);
  t.Add(0x2818, RowChoice<1>);
  t.Add(0x4198, RowChoice<2>);
  t.Add(0x7561, Row7561);
}

}  // namespace cfgpro::show
