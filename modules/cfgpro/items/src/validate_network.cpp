// Table 5, wireless and network items: the mesh radio, the radio power
// choices, and the Wi-Fi settings read back from their page.
#include <cstdio>

#include "cfgpro/network_key.h"
#include "cfgpro/validate_table.h"
#include "control_read.h"

namespace cfgpro {

namespace {

using namespace readrule;

// Accepts the item without looking at a control or the record, so nothing is stored and no change
// is flagged.
int V2701(CfgproContext&, const Ctrls*, CModuleData*, int, int, int) { return 1; }

// One handler serves several power fields. Only when sub is 2 does index choose the field, for
// example index 12 for BlePowerStatus, and the control must then be a combo box. With any other
// sub the index is ignored and RadioPowerStatus is written. An index without a case returns 1, so
// the item passes with nothing stored.
int V2707(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int index, int, int sub) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  Field power = area::RadioPowerStatus;
  if (sub == 2) {
    switch (index) {
      case 1: power = area::RadioPowerStatus; break;
      case 11: power = area::WifiPowerStatus; break;
      case 12: power = area::BlePowerStatus; break;
      case 13: power = area::GpsPowerStatus; break;
      case 14: power = area::FreewavePowerStatus; break;
      case 15: power = area::GprsPowerStatus; break;
      case 16: power = area::NbiotPowerStatus; break;
      default: return 1;
    }
    if (View(ctx).Kind(c) != CtrlKind::Combo) return 1;
  }
  int sel = 0;
  // A missing control or a combo without an index keeps the stored value and still counts as
  // success.
  if (!c || !ComboIndex(ctx, c, &sel)) return 1;
  Store(ctx, d, power, static_cast<uint8_t>(sel));
  return 1;
}

int V2709(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  return SpinInto(ctx, d, ControlAt(ctx, ctrls, 0), area::RadioPanId);
}

// The number at the start of the control's text is stored, not a list position as in
// ComboSelection, so the wording of the entries decides the channel.
int V270B(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  Store(ctx, d, area::RadioChannel, static_cast<uint8_t>(ParseLeadingInt(ReadText(ctx, c))));
  return 1;
}

// The rule is looked up by control id here, and the handler sets the text colour itself for both
// outcomes. That way an entry corrected after a refusal gets its normal colour back. A refused
// text returns before Store, so the old interval stays.
int V270D(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  if (!c) return 1;
  const std::string text = ReadText(ctx, c);
  const int ok = ValidateControlText(ctx, (*ctrls)[0], text, nullptr);
  View(ctx).SetTextColor(c, ok ? kDefaultTextColor : kRefusedTextColor);
  if (!ok) return 0;
  Store(ctx, d, area::RadioInterval, static_cast<uint16_t>(ParseLeadingInt(text)));
  return 1;
}

// The field is a template argument, so each registered item gets its own function and needs no
// lookup at run time. The zero-based selection is what the record receives.
template <const Field& F>
int ComboSelection(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 1) return 0;
  const CtrlHandle c = ControlAt(ctx, ctrls, 0);
  int sel = 0;
  if (!c || !ComboIndex(ctx, c, &sel)) return 1;
  Store(ctx, d, F, static_cast<uint8_t>(sel));
  return 1;
}

// "%d.%d.%d.%d" with the numbers that are there, the low byte of each.
void PutAddress(NetworkConfig& n, Field f, const std::string& text) {
  // Parts that sscanf does not reach stay 0: "10.5" gives 10, 5, 0, 0.
  int v[4] = {0, 0, 0, 0};
  std::sscanf(text.c_str(), "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
  auto out = n.Raw(f);
  for (size_t i = 0; i < 4 && i < out.size(); ++i) out[i] = static_cast<uint8_t>(v[i]);
}

// All values are collected in a fresh NetworkConfig and copied to the record in one step at the
// end. A refused text returns 0 before that, so the stored network settings are never half
// updated. The order matters: the address mode comes before the addresses and the security mode
// before the key, because the later steps read them from n.
int V7460(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 12) return 0;
  IControlView& view = View(ctx);
  // A part whose control is missing is sent as zeros.
  NetworkConfig n;
  auto at = [&](size_t k) { return ControlAt(ctx, ctrls, k); };
  if (CtrlHandle c = at(0)) {
    int i = 0;
    // An empty group keeps the stored address mode.
    n.Set(net::Dhcp, RadioIndex(ctx, c, &i) ? static_cast<uint8_t>(i) : d->network.Get(net::Dhcp));
  }
  // Returns false only for a refused text. A missing control returns true, so the remaining parts
  // are still read.
  auto address = [&](size_t k, Field f, bool followsDhcp) {
    const CtrlHandle c = at(k);
    if (!c) return true;
    std::string text = ReadText(ctx, c, 256);
    if (!ValidateEditText(ctx, c, text, nullptr)) return false;
    PutAddress(n, f, text);
    // Address boxes are usable only while the new mode is 0. The mode comes from n, so the boxes
    // follow the choice on the page and not the stored one.
    if (followsDhcp && (ctx.record.accessMask & 0x02)) view.Enable(c, n.Get(net::Dhcp) == 0);
    return true;
  };
  if (!address(2, net::StaticIp, true) || !address(3, net::Gateway, true) || !address(4, net::NetMask, true))
    return 0;
  if (CtrlHandle c = at(5)) {
    uint32_t mask = 0;
    const auto entries = view.GetCheckItems(c);
    // Entry i owns bit i, so entries 0 and 2 checked give 5. The limit of 16 matches the width of
    // the stored mask.
    for (size_t i = 0; i < entries.size() && i < 16; ++i)
      if (entries[i].checked) mask |= 1u << i;
    SetU16BE(n, net::WifiChannelMask, static_cast<uint16_t>(mask));
  }
  if (CtrlHandle c = at(6)) {
    int sel = 0;
    n.Set(net::SecurityMode, ComboIndex(ctx, c, &sel) ? static_cast<uint8_t>(sel) : d->network.Get(net::SecurityMode));
  }
  if (CtrlHandle c = at(7)) {
    std::string key = ReadText(ctx, c, 256);
    // The key is checked against the mode in n, which this same read has just filled in.
    const int mode = static_cast<int>(n.Get(net::SecurityMode));
    if (!ValidateEditText(ctx, c, key, nullptr, mode)) return 0;
    SetKeyFromText(n, key);
  }
  const Field names[] = {net::SsidAp, net::SsidAnchor};
  for (size_t k = 8; k <= 9; ++k)
    if (CtrlHandle c = at(k)) n.SetNarrow(names[k - 8], velmora::toAnsi(ReadText(ctx, c, 256)));
  if (!address(10, net::RemoteIp, false)) return 0;
  if (CtrlHandle c = at(11)) {
    std::string text = ReadText(ctx, c, 256);
    if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
    SetU16BE(n, net::Port, static_cast<uint16_t>(ParseLeadingInt(text)));
  }
  // Must run before the assignment below, after which both sides would be equal and no change
  // would be noticed.
  if (!(n == d->network)) ctx.configChanged = true;
  d->network = n;
  return 1;
}

// Works on a copy of the nine stored bytes: 0 and 1 hold the port, 8 holds the radio choice. Bytes
// 2 to 7 go back as they came. A refused port returns before SetRaw, which also drops the radio
// choice.
int V7464(CfgproContext& ctx, const Ctrls* ctrls, CModuleData* d, int, int, int) {
  if (Count(ctrls) < 2) return 0;
  const Field block{area::Item7565Data.offset, 9};
  const auto stored = d->area.Raw(block);
  std::vector<uint8_t> bytes(stored.begin(), stored.end());
  if (CtrlHandle c = ControlAt(ctx, ctrls, 1)) {
    int i = 0;
    if (RadioIndex(ctx, c, &i)) bytes[8] = i == 1 ? 1 : 0;
  }
  if (CtrlHandle c = ControlAt(ctx, ctrls, 0)) {
    std::string text = ReadText(ctx, c, 256);
    if (!ValidateEditText(ctx, c, text, nullptr)) return 0;
    const uint16_t port = static_cast<uint16_t>(ParseLeadingInt(text));
    // High byte first: port 8080 is 0x1F90 and is stored as 0x1F, 0x90.
    bytes[0] = static_cast<uint8_t>(port >> 8);
    bytes[1] = static_cast<uint8_t>(port);
  }
  if (!std::equal(bytes.begin(), bytes.end(), stored.begin())) ctx.configChanged = true;
  d->area.SetRaw(block, bytes);
  return 1;
}

}  // namespace

// Ties each item id to its handler. The using directive lets the field names stand as template
// arguments of ComboSelection.
void AddNetworkReads(ItemTable<ValidateItemHandler>& t) {
  using namespace area;
  t.Add(0x2701, V2701);
  t.Add(0x2707, V2707);
  t.Add(0x2709, V2709);
  t.Add(0x270B, V270B);
  t.Add(0x270D, V270D);
  t.Add(0x270F, ComboSelection<RadioOffnetAlarm>);
  t.Add(0x2719, ComboSelection<RoamingStatus>);
  t.Add(0x7460, V7460);
  t.Add(0x7464, V7464);
}

// Builds the whole table by letting each group add its own rows. A new group of handlers takes
// effect only once its Add function is called here.
ItemTable<ValidateItemHandler> MakeValidateTable() {
  ItemTable<ValidateItemHandler> t;
  AddNetworkReads(t);
  AddCustomGasReads(t);
  AddGasTableReads(t);
  AddSettingReads(t);
  AddInstrumentReads(t);
  AddSensorReads(t);
  AddSensorMoreReads(t);
  AddInstalledSensorReads(t);
  AddAlarmLimitReads(t);
  return t;
}

}  // namespace cfgpro
