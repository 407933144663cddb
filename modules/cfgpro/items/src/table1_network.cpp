// Table 1 rows of the gas bottles, glance list, policies, wireless and
// network pages.
#include <array>

#include "platform/text.h"
#include "summary_support.h"

namespace cfgpro::summary {
namespace {

using Out = std::string;
using config_controls::CtrlKind;

// "\t" W0 ": " W1 "\n"; fewer than 2 controls: result 0.
int RowWindowPair(CfgproContext& ctx, CModuleData*, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  *out += "\t" + c.W(0) + ": " + c.W(1) + "\n";
  return 1;
}

// Marks its keys as handled with no text, so the summary shows neither a line nor, on a page of
// such items, a heading.
int NetworkRowNothing(CfgproContext&, CModuleData*, const std::vector<int>*, Out*, int, int) { return 1; }

// "\t" (not 0: W1, else W0) "\n" of a record field; fewer than 2 controls:
// result 0.
struct SwitchRow {
  // The key and the field are kept together, so the registered handler and the value it reads
  // cannot drift apart.
  uint16_t key;
  Field field;
};
constexpr SwitchRow kSwitchRows[] = {
    {0x4193, area::ToggleDisplay}, {0x4194, area::TutorialStatus}, {0x511A, area::ActionBumpFailed},
    {0x511C, area::PrintReport},   {0x61D1, area::Item61D1},       {0x61D2, area::Item61D2},
    {0x61D3, area::Item61D3},
};

// The index of the table row is the template argument, which lets a plain function pointer carry
// its row. Unlike the instrument rows, the texts are what the controls hold now, not their
// captions.
template <size_t I>
int RowSwitch(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  *out += "\t" + (d->Get(kSwitchRows[I].field) ? c.W(1) : c.W(0)) + "\n";
  return 1;
}

// Registers one instantiation per table row, so adding a switch takes just a new line in
// kSwitchRows.
template <size_t... I>
void AddSwitchRows(ItemTable<SummaryItemHandler>& t, std::index_sequence<I...>) {
  (t.Add(kSwitchRows[I].key, &RowSwitch<I>), ...);
}

// Labels are the window texts of the first four controls; the values come from the record. The
// fifth control is not printed and serves to tell whether the password must be masked.
int Row21A3(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 5) return 0;
  const uint32_t base = area::CellularTexts.offset;
  // The texts lie one after another in slots of 32 from the start of the block. They are printed
  // in the order 64, 0, 32, which follows the controls and not the storage.
  auto text = [&](uint32_t at) { return d->area.GetWide({base + at, 32}); };
  static constexpr const char* kTypes[] = {"NB-IoT", "eLTE-IoT", "LTE-IoT"};
  // Types 0 to 2 have a name; a larger value prints its label with nothing behind it.
  const uint32_t type = d->Get(area::CellularNetworkType);
  // The first text is the link's password: when the page shows it in a
  // password edit (the entry's fifth control) it stays masked here too.
  *out += "\t" + c.W(0) + ": " + (c.IsSecret(4) ? std::string(kSecretMask) : text(64)) + "\n";
  *out += "\t" + c.W(1) + ": " + text(0) + "\n";
  *out += "\t" + c.W(2) + ": " + text(32) + "\n";
  *out += "\t" + c.W(3) + ": " + (type < 3 ? kTypes[type] : "") + "\n";
  return 1;
}

int Row21A8(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 4) return 0;
  auto ip = d->area.Raw(area::ServerIp);
  *out += "\t" + c.W(0) + ": " + Dec(ip[0]) + "." + Dec(ip[1]) + "." + Dec(ip[2]) + "." + Dec(ip[3]) + "\n";
  *out += "\t" + c.W(1) + ": " + Dec(d->Get(area::ServerPort)) + "\n";
  *out += "\t" + c.W(2) + ": " + Dec(d->Get(area::ServerField0)) + "\n";
  return 1;
}

int Row2808(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 2) return 0;
  std::string value = c.W(1);
  // What the page shows is preferred; the record's value steps in when the control is empty or
  // absent.
  if (value.empty()) value = Dec(d->Get(area::RadioPanId));
  *out += "\t" + c.W(0) + ": " + value + "\n";
  return 1;
}

// Prints the same contrast field as the row with key 0x2157, under a second key.
int Row4177(CfgproContext&, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  *out += "\t" + Dec(d->Get(area::LcdContrast)) + "\n";
  return 1;
}

// The captions sit at fixed positions with gaps between them, since unused positions belong to
// controls that are not printed. All lookups are unconditional, so short pages get empty texts.
int Row4180(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, true, 25);
  *out += "\t" + t[0] + ": " + (d->Get(area::WorkerDown) ? t[2] : t[1]) + "\n";
  *out += "\t" + t[3] + ": " + Dec(d->Get(area::WorkerDownWindow)) + "\n";
  *out += "\t" + t[5] + ": " + Dec(d->Get(area::WorkerDownWarningTimer)) + "\n";
  // Levels 0 to 2 have captions T8 to T10. A higher level is a custom one: T11 followed by its
  // number, for example "T11(40)" when the extra field holds 40.
  const uint32_t sens = d->Get(area::WorkerDownSensitivity);
  *out += "\t" + t[7] + ": " +
          (sens <= 2 ? t[8 + sens] : t[11] + "(" + Dec(d->Get(area::WorkerDownExtra)) + ")") + "\n";
  // The second group of settings is printed for pages with at least 21 controls. Its level text
  // follows the same scheme, with T14 to T16 for the fixed levels and T17 for the custom one.
  if (c.count() > 20) {
    const uint32_t e3 = d->Get(area::WorkerDownExtra3);
    *out += "\t" + t[13] + ": " +
            (e3 <= 2 ? t[14 + e3] : t[17] + "(" + Dec(d->Get(area::WorkerDownExtra4)) + ")") + "\n";
    *out += "\t" + t[19] + ": " + Dec(d->Get({area::WorkerDownExtra2.offset, 2})) + "\n";
  }
  return 1;
}

int Row4181(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  // Two captions are the two orientations, and further controls do not disturb them. With a single
  // control the line has no text.
  const Texts t(c, c.count() > 1, 2);
  *out += "\t" + (d->Get(area::LcdFlipOption) ? t[1] : t[0]) + "\n";
  return 1;
}

int Row4182(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 6) return 0;
  // Bit 0 switches the policy on and bit 1 picks between its two texts. Value 1 gives the first, 3
  // the second, and 2 reads "N/A" because bit 0 is clear.
  auto policy = [&](uint32_t v, int first) {
    return (v & 1) ? ((v & 2) ? c.W(first + 1) : c.W(first)) : std::string(kNotAvailable);
  };
  *out += "\t" + c.W(0) + ": " + policy(d->Get(area::PolicyCal), 1) + "\n";
  *out += "\t" + c.W(3) + ": " + policy(d->Get(area::PolicyBump), 4) + "\n";
  return 1;
}

int Row4187(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 3) return 0;
  std::string w2 = c.W(2);
  // An empty control falls back to the interval in the record, so the line has a value either way.
  if (w2.empty()) w2 = Dec(d->Get(area::ConfidenceFlashInterval));
  // The first control's text is a line of its own that appears when the flash status is exactly 1.
  // The interval line does not depend on it.
  if (d->Get(area::ConfidenceFlashStatus) == 1) *out += "\t" + c.W(0) + "\n";
  *out += "\t" + c.W(1) + ": " + w2 + "\n";
  return 1;
}

int Row4189(CfgproContext& ctx, CModuleData*, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 4) return 0;
  *out += "\t" + c.W(0) + ": " + c.W(1) + "\n";
  *out += "\t" + c.W(2) + ": " + c.W(3) + "\n";
  return 1;
}

// Follows the glance sequence, so the lines come in display order and not in the order of the item
// map.
int Row4192(CfgproContext&, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  // With the glance list switched off the item still counts as handled, but it adds no text.
  if (!d->GlanceEnable) return 1;
  for (uint8_t v : d->GlanceSequence) {
    if (v >= d->GlanceItems.size()) continue;
    // Uses find rather than the index operator, so looking up an absent item does not insert one
    // into the module data. Such an item gives an empty line.
    auto it = d->GlanceItems.find(v);
    const std::string name = it == d->GlanceItems.end() ? std::string() : it->second.name;
    *out += "\t" + FixedAnsiToWide(name.data(), static_cast<int>(std::min<size_t>(name.size(), 40))) + "\n";
  }
  return 1;
}

// Reads the items from the list control on the page and ignores the record. A first control of
// another kind adds nothing and still returns 1.
int Row4195(CfgproContext& ctx, CModuleData*, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.empty()) return 0;
  const auto h = c.Handle(0);
  IControlView& view = ctx.pages.controls.view();
  if (!h || view.Kind(h) != CtrlKind::GlanceList) return 1;
  *out += "\t";
  ListWriter list(*out);
  for (const auto& item : view.GetCheckItems(h)) list.Add(item.text);
  list.Close();
  *out += "\n";
  return 1;
}

int Row4197(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.empty()) return 0;
  const bool yes = d->Get(area::Item4197) != 0;
  const std::string word = yes ? ctx.lang.Read("main", "v_yes", "Yes", 101) : ctx.lang.Read("main", "v_no", "No", 101);
  *out += "\t" + c.W(0) + ": " + word + "\n";
  return 1;
}

// Describes one gas bottle, picked by the index that BuildSummaryText takes from the entry's extra
// values. A bad index or a missing grid ends with 0 before any text is appended.
int Row5110(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int index, int sub) {
  const auto& bottles = d->Gas.bottles;
  if (index < 0 || static_cast<size_t>(index) >= bottles.size()) return 0;
  Controls c(ctx, ids);
  // The captions are used when the entry has the controls of the matching layout; otherwise the
  // values follow an empty label.
  const std::string t1 = c.count() > 4 ? c.T(1) : std::string();
  const std::string t3 = c.count() > 4 ? c.T(3) : std::string();
  const std::string t5 = c.count() > 6 ? c.T(5) : std::string();
  const auto grid = c.Handle(0);
  if (!grid) return 0;
  IControlView& view = ctx.pages.controls.view();
  const GasBottle& b = bottles[static_cast<size_t>(index)];
  const uint32_t count = b.Get(bottle::GasCount);
  auto lot = b.Raw(bottle::LotNumber);
  *out += "\t" + t1 + ": " + Dec(count) + "\n";
  *out += "\t" + t3 + ": " + FixedAnsiToWide(reinterpret_cast<const char*>(lot.data()), 16) + "\n";
  // The list of dates is separate from the bottles and may be shorter, so its size is tested on
  // its own.
  if (sub == 2 && static_cast<size_t>(index) < d->Gas.bottleDates.size()) {
    const SystemTime& t = d->Gas.bottleDates[static_cast<size_t>(index)];
    uint8_t packed[3] = {0, 0, 0};
    // The formatter takes the year as an offset from 2000: 15 March 2024 is packed as 24, 3, 15.
    // An earlier year would not fit this form and leaves the three bytes at zero.
    if (t.wYear >= 2000)
      packed[0] = static_cast<uint8_t>(t.wYear - 2000), packed[1] = static_cast<uint8_t>(t.wMonth),
      packed[2] = static_cast<uint8_t>(t.wDay);
    char16_t buf[128] = {};
    InputModuleData_FormatDateTimeBin(&ctx.record, buf, 128, packed, 3);
    *out += "\t" + t5 + ": " + velmora::utf16ToUtf8(buf) + "\n";
  }
  std::array<std::string, 5> col;
  // The titles of the grid's columns serve as labels for the gas lines below, so they follow the
  // texts on the page.
  for (int i = 0; i < 5; ++i) col[i] = view.GridColumnTitle(grid, i);
  // The count comes from the instrument or a file: only the gases the
  // bottle holds are read.
  const uint32_t gases = std::min<uint32_t>(count, 8);
  for (uint32_t k = 0; k < gases; ++k) {
    const uint32_t at = bottle::GasOffset(k);
    auto gas = b.Raw({at, bottle::kGasTypeSize});
    // A slice of another length means that the gas entry is not fully there. The listing stops, as
    // the fixed offsets below need the whole entry.
    if (gas.size() != bottle::kGasTypeSize) break;
    // The name starts at byte 10 of the entry and takes 48 bytes, after the concentration in bytes
    // 0 to 5 with its unit code in byte 4.
    const std::string name = FixedAnsiToWide(reinterpret_cast<const char*>(gas.data() + 10), 48);
    *out += "\t\t" + col[0] + ": " + name + "\n";
    *out += "\t\t\t" + col[1] + ": " + FormatScaledConcentration(gas.data()) + " " +
            ctx.units.GetUnitName(gas[4]) + "\n";
    *out += "\t\t\t" + col[3] + ": " + Dec(b.Get({at + 63, 2})) + "\n";
    *out += "\t\t\t" + col[4] + ": " + Dec(b.Get({at + 65, 2})) + "\n";
  }
  return 1;
}

// Prints the network page from its controls; the record supplies just the DHCP switch, which
// chooses between the first two texts.
int Row7561(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.empty() || c.count() > 32) return 0;
  // One slot more than there are controls: the last one stays empty and stands for all positions
  // past the end.
  std::vector<std::string> text(static_cast<size_t>(c.count()) + 1);
  for (int i = 0; i < c.count(); ++i) {
    // A secret reads masked whether it is shown or not.
    if (c.IsSecret(i))
      text[i] = kSecretMask;
    else if (c.V(i) == config_controls::kSwShow)
      text[i] = c.W(i);
  }
  // Positions past the end are clamped to that empty slot. With 10 controls, at(15) reads text[10]
  // and returns an empty string.
  auto at = [&](int i) -> const std::string& { return text[static_cast<size_t>(std::min(i, c.count()))]; };
  *out += "\t" + (d->network.Get(net::Dhcp) ? at(1) : at(0)) + "\n";
  // From position 2 on, controls come in pairs of label and value, up to 30 and 31. A hidden or
  // missing label drops its whole line.
  for (int j = 2; j <= 30; j += 2)
    if (!at(j).empty()) *out += "\t" + at(j) + ": " + at(j + 1) + "\n";
  return 1;
}

}  // namespace

// Switch rows come from their table, and keys with the same form share one handler. The rest are
// added singly because their layouts differ.
void AddNetworkRows(ItemTable<SummaryItemHandler>& t) {
  AddSwitchRows(t, std::make_index_sequence<std::size(kSwitchRows)>());
  for (uint16_t k : {0x2800, 0x2806, 0x280A, 0x280C, 0x280E, 0x2818}) t.Add(k, RowWindowPair);
  for (uint16_t k : {0x4178, 0x4179, 0x417C, 0x417D, 0x4191, 0x4198, 0x7563, 0x7565, 0x7567}) t.Add(k, NetworkRowNothing);
  t.Add(0x21A3, Row21A3);
  t.Add(0x21A8, Row21A8);
  t.Add(0x2808, Row2808);
  t.Add(0x4177, Row4177);
  t.Add(0x4180, Row4180);
  t.Add(0x4181, Row4181);
  t.Add(0x4182, Row4182);
  t.Add(0x4187, Row4187);
  t.Add(0x4189, Row4189);
  t.Add(0x4192, Row4192);
  t.Add(0x4195, Row4195);
  t.Add(0x4197, Row4197);
  t.Add(0x5110, Row5110);
  t.Add(0x7561, Row7561);
}

}  // namespace cfgpro::summary
