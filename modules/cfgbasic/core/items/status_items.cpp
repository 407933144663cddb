// What the instrument reports and the module never writes: option bits,
// battery, temperature, last run time, calibration due date, serial number
// and module firmware.
#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

constexpr size_t kSerialChars = 19;
constexpr size_t kFirmwareChars = 6;

// Two reply forms are accepted. One byte replaces only the lowest eight bits, so a held 0x0105 and
// a reply of 0x02 give 0x0102; four bytes replace the whole value. Any other length changes
// nothing.
bool OptionParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  uint32_t v = d.items.Get(item::kSystemOption);
  if (r.size() == 1)
    v = (v & ~0xFFu) | r[0];
  else if (r.size() == 4)
    v = GetBig(r, 0, 4);
  else
    return false;
  ReplyChanged(ctx, Store(d.items, item::kSystemOption, v));
  return true;
}

bool OptionShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 4)) return false;
  const uint32_t v = d.items.Get(item::kSystemOption);
  // Only the lowest four bits have a box, but the fleet record below receives the full value.
  for (int k = 0; k < 4; ++k) ShowCheck(ctx, c[k], (v >> k) & 1);
  ctx.fleetInfo.set_system_option(v);
  return true;
}

bool OptionSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  auto labels = PrintLabels(ctx, print, 5, print.size() == 5);
  const uint32_t v = d.items.Get(item::kSystemOption);
  ListText list;
  // Label 0 is the caption, so bit k takes label k + 1: a value of 5 lists labels 1 and 3.
  for (int k = 0; k < 4; ++k)
    if ((v >> k) & 1) list.Add(labels[k + 1]);
  out += "\t" + labels[0] + ": " + list.Text() + "\n";
  return true;
}

// A read-only value shown as one text.
using ValueText = std::string (*)(uint32_t);

// Registers a reply without a write, which is what keeps the value read-only. The texts and
// setters are plain function pointers, so the lambdas passed in must not capture anything.
void AddShown(ItemTables& t, uint16_t reply, Field f, size_t width, ValueText text,
              void (*fleet)(qi::InstrumentConfigInfo&, uint32_t)) {
  t.AddReply(reply, {ParseBig(Slot{f}, width),
                     [f, text, fleet](CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
                       if (!Size(c, 1)) return false;
                       ShowText(ctx, c[0], text(d.items.Get(f)));
                       fleet(ctx.fleetInfo, d.items.Get(f));
                       return true;
                     },
                     [f, text](CfgbasicContext&, const CModuleData& d, const ControlList&, std::string& out) {
                       out += "\t" + text(d.items.Get(f)) + "\n";
                       return true;
                     }});
}

std::string DueText(const CfgbasicContext& ctx, const CModuleData& d) {
  const auto raw = d.items.Raw(item::kCalibrationDueDate);
  // The buffer starts zeroed, so the text is empty rather than undefined if the formatter writes
  // nothing.
  char16_t text[64] = {};
  InputModuleData_FormatDateTimeBin(&ctx.record, text, 64, raw.data(), 3);
  return velmora::utf16ToUtf8(text);
}

bool DueParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 3) return false;
  const auto held = d.items.Raw(item::kCalibrationDueDate);
  // The comparison has to run before SetRaw, because afterwards the old bytes would be gone and no
  // change could be reported. It reads three held bytes, the length just checked for the reply.
  ReplyChanged(ctx, !std::equal(r.begin(), r.end(), held.begin()));
  d.items.SetRaw(item::kCalibrationDueDate, r);
  return true;
}

bool DueShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  ShowText(ctx, c[0], DueText(ctx, d));
  const auto raw = d.items.Raw(item::kCalibrationDueDate);
  SystemTime t;
  // The three bytes are year, month and day. The year is a single byte that YearFromByte expands,
  // whereas month and day are used directly.
  t.wYear = YearFromByte(raw[0]);
  t.wMonth = raw[1];
  t.wDay = raw[2];
  // The due date is one value for the instrument but is filed under the first sensor; without a
  // configuration for it, only the page is filled.
  if (auto* cfg = ctx.GetSensorConfig(0))
    cfg->mutable_basic_info()->mutable_care_info()->set_gmt_calibration_overdue_date(LocalSeconds(t));
  return true;
}

// The first two bytes are skipped and the rest is the serial number, cut at 19 characters. A
// minimum of 4 bytes thus means at least two bytes of text.
bool SerialParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() < 4) return false;
  ReplyChanged(ctx, StoreText(d.items, item::kSensorSn, AnsiText(r.subspan(2), kSerialChars)));
  // Page, fleet record and summary all use displaySerial, not the stored text, so it is rebuilt
  // after every accepted reply. Leaving this out would show the serial number of an earlier reply.
  d.MakeDisplaySerial(ctx.Is3GPID());
  return true;
}

bool SerialShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  const std::string serial = Utf8(d.displaySerial);
  ShowText(ctx, c[0], serial);
  if (auto* cfg = ctx.GetSensorConfig(0)) cfg->mutable_basic_info()->set_sensor_sn(serial);
  return true;
}

// The length is exact: one leading byte that is skipped, then the six characters of the firmware
// text.
bool FirmwareParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 7) return false;
  ReplyChanged(ctx, StoreText(d.items, item::kModuleFw, AnsiText(r.subspan(1), kFirmwareChars)));
  return true;
}

bool FirmwareShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  const std::string fw = Utf8(d.items.GetText(item::kModuleFw));
  ShowText(ctx, c[0], fw);
  ctx.fleetInfo.set_module_fw(fw);
  return true;
}

}  // namespace

// Nothing here calls AddWrite, so none of these values can be sent back to the instrument.
void RegisterStatusItems(ItemTables& t) {
  t.AddReply(0x2125, {OptionParse, OptionShow, OptionSummary});
  // The voltage comes in tenths: a byte of 37 is shown as "3.7 V" and reaches the fleet record as
  // about 3.7.
  AddShown(
      t, 0x2140, item::kBatteryVoltage, 1, [](uint32_t v) { return Format("%.1f V", v / 10.0); },
      [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_battery_voltage(float(v * 0.1)); });
  // The byte is offset by 100 so that it can carry negative temperatures: 125 means 25 and 75
  // means -25. The cast to int must come before the subtraction, since unsigned arithmetic would
  // wrap below 100.
  AddShown(
      t, 0x2141, item::kTemperature, 1, [](uint32_t v) { return Format("%d", int(v) - 100); },
      [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_temperature(float(int(v) - 100)); });
  AddShown(
      t, 0x2156, item::kLastRuntime, 2, [](uint32_t v) { return Format("%u", v); },
      [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_last_runtime(v); });
  t.AddReply(0x213D, {DueParse, DueShow, [](CfgbasicContext& ctx, const CModuleData& d, const ControlList&,
                                            std::string& out) {
                        out += "\t" + DueText(ctx, d) + "\n";
                        return true;
                      }});
  // The summary prints the same displaySerial as the page, so it too depends on SerialParse having
  // run first.
  t.AddReply(0x216A, {SerialParse, SerialShow,
                      [](CfgbasicContext&, const CModuleData& d, const ControlList&, std::string& out) {
                        out += "\t" + Utf8(d.displaySerial) + "\n";
                        return true;
                      }});
  t.AddReply(0x7310, {FirmwareParse, FirmwareShow,
                      [](CfgbasicContext&, const CModuleData& d, const ControlList&, std::string& out) {
                        out += "\t" + Utf8(d.items.GetText(item::kModuleFw)) + "\n";
                        return true;
                      }});
}

}  // namespace cfgbasic::items
