// Table 5, wireless and network items read from their page.
#include <gtest/gtest.h>

#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro/network_key.h"
#include "cfgpro/validate_table.h"
#include "cfgpro_fixtures.h"

using namespace cfgpro;
using config_controls::CtrlDesc;
using config_controls::CtrlKind;
using config_controls::FakeControlView;

namespace {

// A page built by hand: controls are made in the fake view, the item is read through the context,
// and the tests look at the working record d. The context is built from record and view, and d
// refers into the context, so these members must stay declared in this order.
struct Fixture {
  FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx{record, view};
  CModuleData& d = ctx.work;

  // Creates the control in the view and registers it under its id, because the reads are given
  // ids, not handles. An id that is listed in a test but never passed here plays the missing
  // control.
  CtrlHandle Make(CtrlKind kind, int id, const RangeDef* rule = nullptr, int groupStart = 0) {
    CtrlDesc desc;
    desc.kind = kind;
    desc.id = id;
    desc.groupStart = groupStart;
    const CtrlHandle h = view.Create(desc);
    ctx.pages.controls.RegisterControl(h, id, rule, config_controls::kSwShow);
    return h;
  }
  // The low half of word is the item key; some tests put a further number in the high half, as in
  // 2u << 16 | 0x2707.
  int Read(uint32_t word, const std::vector<int>& ctrls, int index = 0) {
    return ReadItemFromControls(ctx, word, &d, &ctrls, index, 0);
  }
};

RangeDef Rule(int flags, double min = 0, double max = 0) {
  RangeDef r;
  r.flags = flags;
  r.min = min;
  r.max = max;
  return r;
}

// The position in this list decides what a control is for, so the order matters. Id 1010 is listed
// although the page makes no such control.
const std::vector<int> kWifiCtrls = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012};

// The Wi-Fi page: control 1 never read, control 9 (the second name) absent.
struct WifiPage : Fixture {
  // The rules are members because Make is given their addresses, which then stay valid as long as
  // the page does.
  RangeDef ip = Rule(range::kIpAddress), key = Rule(range::kPassword),
           port = Rule(range::kIsInt | range::kMin | range::kMax, 1, 65535);
  CtrlHandle dhcp, staticIp, gateway, mask, channels, mode, keyEdit, ssid, remote, portEdit;
  WifiPage() {
    dhcp = Make(CtrlKind::Radio, 1001, nullptr, 1);
    Make(CtrlKind::Radio, 1002);
    staticIp = Make(CtrlKind::Edit, 1003, &ip);
    gateway = Make(CtrlKind::Edit, 1004, &ip);
    mask = Make(CtrlKind::Edit, 1005, &ip);
    channels = Make(CtrlKind::CheckCombo, 1006);
    mode = Make(CtrlKind::Combo, 1007);
    keyEdit = Make(CtrlKind::Edit, 1008, &key);
    ssid = Make(CtrlKind::Edit, 1009);
    remote = Make(CtrlKind::Edit, 1011, &ip);
    portEdit = Make(CtrlKind::Edit, 1012, &port);
    // Group indexes count from zero, so 1 is the second button, and 1 is also what the read stores
    // for Dhcp.
    view.SetRadioGroupIndex(dhcp, 1);
    view.SetText(staticIp, "192.168.1.20");
    view.SetText(gateway, "192.168.1.1");
    view.SetText(mask, "255.255.255.0");
    std::vector<config_controls::CheckItem> entries(10);
    // Entries 0 and 9 lie on either side of a byte boundary, which shows the byte order of the
    // stored mask.
    entries[0].checked = entries[9].checked = true;
    view.SetCheckItems(channels, entries);
    view.SetItems(mode, "Open||WEP||WPA2");
    view.SetCurSel(mode, 2);
    view.SetText(keyEdit, "longenough");
    view.SetText(ssid, "site-ap");
    view.SetText(remote, "10.0.0.9");
    view.SetText(portEdit, "9800");
  }
};

}  // namespace

// The size check together with the lookups proves that the table holds exactly these keys: an
// extra key fails the first, a missing one the second.
TEST(NetworkReads, KeysAreThoseOfTheWirelessPage) {
  ItemTable<ValidateItemHandler> t;
  AddNetworkReads(t);
  EXPECT_EQ(t.size(), 9u);
  for (uint16_t k : {0x2701, 0x2707, 0x2709, 0x270B, 0x270D, 0x270F, 0x2719, 0x7460, 0x7464})
    EXPECT_TRUE(t.Has(k)) << std::hex << k;
}

TEST(NetworkReads, WifiSettings) {
  WifiPage f;
  // Seeded so that the empty string expected later proves the read cleared the field instead of
  // passing over it.
  f.d.network.SetNarrow(net::SsidAnchor, "old anchor");
  ASSERT_EQ(f.Read(0x7460, kWifiCtrls), 1);
  const NetworkConfig& n = f.d.network;
  EXPECT_EQ(n.Get(net::Dhcp), 1u);
  const auto ip = n.Raw(net::StaticIp);
  EXPECT_EQ(std::vector<uint8_t>(ip.begin(), ip.end()), (std::vector<uint8_t>{0xC0, 0xA8, 0x01, 0x14}));
  EXPECT_EQ(n.Get(net::Gateway), 0x0101A8C0u);
  // Entries 0 and 9 give 0x0201, stored high byte first: 0x02 holds entry 9 and 0x01 holds entry
  // 0.
  EXPECT_EQ(n.Raw(net::WifiChannelMask)[0], 0x02);
  EXPECT_EQ(n.Raw(net::WifiChannelMask)[1], 0x01);
  EXPECT_EQ(n.Get(net::SecurityMode), 2u);
  // Ten is the number of characters in the key "longenough".
  EXPECT_EQ(n.Get(net::Byte22), 10u);
  EXPECT_EQ(n.GetNarrow(net::SsidAp), "site-ap");
  EXPECT_EQ(n.GetNarrow(net::SsidAnchor), "");  // its control is missing
  // 9800 is 0x2648, and the port too is stored high byte first.
  EXPECT_EQ(n.Raw(net::Port)[0], 0x26);
  EXPECT_EQ(n.Raw(net::Port)[1], 0x48);
  EXPECT_TRUE(f.ctx.configChanged);
  // Address controls follow the address mode for a user allowed to see it.
  EXPECT_FALSE(f.view.IsEnabled(f.staticIp));
  // The remote address is not tied to the address mode and stays enabled while the static one is
  // greyed.
  EXPECT_TRUE(f.view.IsEnabled(f.remote));

  // Reading the same entries again must not raise the flag, since it stands for a changed value
  // and not for a completed read.
  f.ctx.configChanged = false;
  ASSERT_EQ(f.Read(0x7460, kWifiCtrls), 1);
  EXPECT_FALSE(f.ctx.configChanged);
}

TEST(NetworkReads, WifiRefusalsKeepTheRecord) {
  // Each text breaks its own control's rule: an octet above 255, a negative octet, a key of five
  // characters, a port above 65535. The port is the last control, so its case shows that nothing
  // read before it has been stored either.
  struct Case {
    int control;
    const char* text;
  } cases[] = {{1003, "1.2.3.300"}, {1011, "1.2.-3.4"}, {1008, "short"}, {1012, "70000"}};
  for (const Case& c : cases) {
    for (bool messages : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.control << " " << c.text << " messages " << messages);
      // A new page for each round, so that the counts of posted messages and beeps start from
      // zero.
      WifiPage f;
      f.view.SetText(f.ctx.pages.controls.GetControl(c.control), c.text);
      const NetworkConfig before = f.d.network;
      messages ? EnableValidationMessages(f.ctx) : DisableValidationMessages(f.ctx);
      EXPECT_EQ(f.Read(0x7460, kWifiCtrls), 0);
      EXPECT_TRUE(f.d.network == before);
      EXPECT_FALSE(f.ctx.configChanged);
      EXPECT_EQ(f.view.GetTextColor(f.ctx.pages.controls.GetControl(c.control)), kRefusedTextColor);
      // A refusal is reported in one way only: a posted message with messages on, a single beep
      // with them off. The text colour changes in both modes.
      EXPECT_EQ(f.view.posted.size(), messages ? 1u : 0u);
      EXPECT_EQ(f.view.beeps, messages ? 0 : 1);
    }
  }
  // Too few controls: refused silently.
  WifiPage f;
  // Eleven ids instead of twelve.
  EXPECT_EQ(f.Read(0x7460, std::vector<int>(kWifiCtrls.begin(), kWifiCtrls.end() - 1)), 0);
  EXPECT_TRUE(f.view.posted.empty());
}

TEST(NetworkReads, AccessMaskWithoutTheAddressBitLeavesEnableAlone) {
  WifiPage f;
  // The mask is set on the context's record, not on the working copy. The address mode is still 1
  // here, yet the static address stays enabled.
  f.ctx.record.accessMask = 0x01;
  ASSERT_EQ(f.Read(0x7460, kWifiCtrls), 1);
  EXPECT_TRUE(f.view.IsEnabled(f.staticIp));
}

TEST(NetworkReads, PortAndFlag) {
  Fixture f;
  const RangeDef port = Rule(range::kIsInt | range::kMin | range::kMax, 1, 65535);
  const CtrlHandle edit = f.Make(CtrlKind::Edit, 1001, &port);
  const CtrlHandle radio = f.Make(CtrlKind::Radio, 1002, nullptr, 1);
  f.Make(CtrlKind::Radio, 1003);
  // Bytes 2 to 7 are given distinct values so that the test can see the port replace the first two
  // and nothing else.
  f.d.area.SetRaw(area::Item7565Data, test::Hex("00 00 03 04 05 06 07 08"));
  f.view.SetText(edit, "9800");
  f.view.SetRadioGroupIndex(radio, 1);
  ASSERT_EQ(f.Read(0x7464, {1001, 1002}), 1);
  const auto b = f.d.area.Raw(area::Item7565Data);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), test::Hex("26 48 03 04 05 06 07 08"));
  EXPECT_EQ(f.d.Get(area::Item7565Flag), 1u);
  EXPECT_TRUE(f.ctx.configChanged);
  // One below the lower bound of 1. The stored port must survive, so its first byte is still 0x26
  // afterwards.
  f.view.SetText(edit, "0");
  DisableValidationMessages(f.ctx);
  EXPECT_EQ(f.Read(0x7464, {1001, 1002}), 0);
  EXPECT_EQ(f.d.area.Raw(area::Item7565Data)[0], 0x26);
  EXPECT_EQ(f.Read(0x7464, {1001}), 0);
}

TEST(NetworkReads, RadioSettings) {
  Fixture f;
  const CtrlHandle combo = f.Make(CtrlKind::Combo, 1001);
  f.view.SetItems(combo, "Off||On||Auto");
  f.view.SetCurSel(combo, 1);
  // With 2 in the high half of the word, the index picks the target: 12 stores the Bluetooth
  // status and leaves the radio status at 0.
  EXPECT_EQ(f.Read(2u << 16 | 0x2707, {1001}, 12), 1);
  EXPECT_EQ(f.d.Get(area::BlePowerStatus), 1u);
  EXPECT_EQ(f.d.Get(area::RadioPowerStatus), 0u);
  f.ctx.configChanged = false;
  // Index 2 is accepted but changes nothing, while the same key without the high half stores the
  // radio status below.
  EXPECT_EQ(f.Read(2u << 16 | 0x2707, {1001}, 2), 1);
  EXPECT_FALSE(f.ctx.configChanged);
  EXPECT_EQ(f.Read(0x2707, {1001}), 1);
  EXPECT_EQ(f.d.Get(area::RadioPowerStatus), 1u);
  EXPECT_EQ(f.Read(0x2707, {}), 0);
  // 0x2701 accepts an empty control list, unlike 0x2707 just above.
  EXPECT_EQ(f.Read(0x2701, {}), 1);

  // A combo with nothing chosen keeps the stored value.
  f.d.Set(area::RadioOffnetAlarm, 2);
  // Selection -1 means no entry is chosen. It must not be stored over the 2 set above.
  f.view.SetCurSel(combo, -1);
  EXPECT_EQ(f.Read(0x270F, {1001}), 1);
  EXPECT_EQ(f.d.Get(area::RadioOffnetAlarm), 2u);
  f.view.SetCurSel(combo, 0);
  EXPECT_EQ(f.Read(0x2719, {1001}), 1);
  EXPECT_EQ(f.d.Get(area::RoamingStatus), 0u);
  EXPECT_EQ(f.Read(0x270F, {1999}), 1);  // missing control

  const RangeDef interval = Rule(range::kIsInt | range::kMin | range::kMax, 1, 3600);
  const CtrlHandle edit = f.Make(CtrlKind::Edit, 1002, &interval);
  f.view.SetText(edit, "4000");
  EXPECT_EQ(f.Read(0x270D, {1002}), 0);
  EXPECT_EQ(f.view.GetTextColor(edit), kRefusedTextColor);
  f.view.SetText(edit, "300");
  EXPECT_EQ(f.Read(0x270D, {1002}), 1);
  EXPECT_EQ(f.d.Get(area::RadioInterval), 300u);
  // An accepted read also takes back the colour left by the refusal of 4000.
  EXPECT_EQ(f.view.GetTextColor(edit), kDefaultTextColor);

  // This control has no rule, so the typed number is taken without a range.
  const CtrlHandle channel = f.Make(CtrlKind::Edit, 1003);
  f.view.SetText(channel, "26");
  EXPECT_EQ(f.Read(0x270B, {1003}), 1);
  EXPECT_EQ(f.d.Get(area::RadioChannel), 26u);

  const RangeDef pan = Rule(range::kIsInt | range::kMax, 0, 65535);
  const CtrlHandle spin = f.Make(CtrlKind::SpinEdit, 1004, &pan);
  // 4660 is 0x1234, the value expected in the record.
  f.view.SetText(spin, "4660");
  EXPECT_EQ(f.Read(0x2709, {1004}), 1);
  EXPECT_EQ(f.d.Get(area::RadioPanId), 0x1234u);
  // Text that is not a number is refused and does not overwrite the stored id with 0.
  f.view.SetText(spin, "x");
  EXPECT_EQ(f.Read(0x2709, {1004}), 0);
  EXPECT_EQ(f.d.Get(area::RadioPanId), 0x1234u);
}
