// The instrument clock (optionally set from the PC), language, date and
// time formats, temperature and LEL display units and the unit features.
#include "items/first_gen_items.h"
#include "items/item_kinds.h"

namespace cfgbasic::items {

namespace {

// The buffer starts zeroed, so the conversion finds a terminator even if the formatter writes
// nothing. The summary text is UTF-8, hence the conversion.
std::string DateTimeText(const CfgbasicContext& ctx, const SystemTime& t) {
  char16_t text[64] = {};
  InputModuleData_FormatDateTime(&ctx.record, t, text, 64);
  return velmora::utf16ToUtf8(text);
}

// Leaves out day of week and milliseconds, so a time that differs from the held one in those alone
// does not count as a change.
bool SameSecond(const SystemTime& a, const SystemTime& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The record keeps no day of week or milliseconds.
SystemTime ToSecond(const SystemTime& t) {
  SystemTime s;
  s.wYear = t.wYear;
  s.wMonth = t.wMonth;
  s.wDay = t.wDay;
  s.wHour = t.wHour;
  s.wMinute = t.wMinute;
  s.wSecond = t.wSecond;
  return s;
}

// Six bytes, one per field from year to second; YearFromByte widens the single year byte and
// ClockBuild narrows it again with YearByte.
bool ClockParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 6) return false;
  SystemTime t;
  t.wYear = YearFromByte(r[0]);
  t.wMonth = r[1];
  t.wDay = r[2];
  t.wHour = r[3];
  t.wMinute = r[4];
  t.wSecond = r[5];
  // The comparison has to come before SetTime; afterwards the new time would be compared with
  // itself and no change would be reported.
  ReplyChanged(ctx, !SameSecond(t, d.items.GetTime(item::kClock)));
  d.items.SetTime(item::kClock, t);
  return true;
}

bool ClockBuild(CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
  const SystemTime t = d.items.GetTime(item::kClock);
  const uint8_t p[6] = {YearByte(t.wYear), uint8_t(t.wMonth), uint8_t(t.wDay),
                        uint8_t(t.wHour), uint8_t(t.wMinute), uint8_t(t.wSecond)};
  if (!buf.Put(0, p)) return false;
  buf.SetLength(6);
  return true;
}

// The check box is optional. Without it the held sync flag still goes to the fleet record.
bool ClockShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (c.empty()) return false;
  const SystemTime t = d.items.GetTime(item::kClock);
  const uint32_t sync = d.items.Get(item::kSyncWithPc);
  ShowTime(ctx, c[0], t);
  if (c.size() > 1) ShowCheck(ctx, c[1], sync != 0);
  ctx.fleetInfo.set_gmt_clock_info(LocalSeconds(t));
  ctx.fleetInfo.set_sync_with_pc(sync != 0);
  return true;
}

// The check box is read first because the flag it stores decides where the time comes from. Flag 0
// takes the time control; flag 1 with a box just read takes the PC's time; a held flag with no box
// reading leaves the clock as it is.
bool ClockRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (c.empty()) return false;
  std::optional<bool> follow;
  if (c.size() > 1) follow = ReadCheck(ctx, c[1]);
  if (follow) ControlsChanged(ctx, Store(d.items, item::kSyncWithPc, *follow ? 1u : 0u));
  if (d.items.Get(item::kSyncWithPc) == 0) {
    if (auto t = ReadTime(ctx, c[0])) {
      ControlsChanged(ctx, !SameSecond(*t, d.items.GetTime(item::kClock)));
      d.items.SetTime(item::kClock, ToSecond(*t));
    }
  } else if (follow) {
    // The context's pcClock, when set, takes the place of PcLocalTime. Unlike the branch above,
    // this one does not report the new time through ControlsChanged.
    d.items.SetTime(item::kClock, ToSecond(ctx.pcClock ? ctx.pcClock() : PcLocalTime()));
  }
  return true;
}

bool ClockSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList&, std::string& out) {
  out += "\t" + DateTimeText(ctx, d.items.GetTime(item::kClock)) + "\n";
  return true;
}

// Family 26 knows English and one other language, kept as 4.
bool TwoLanguages(const CfgbasicContext& ctx) { return InputModuleData_GetFamilyID(&ctx.record) == 26; }

// The 3G PID models use a combo box whose position is the stored value, except that family 26
// shows a nonzero value as position 1. The others have a two-way radio. The fleet record gets the
// stored value in each case.
bool LanguageShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  const uint32_t v = d.items.Get(item::kLanguageIndex);
  if (ctx.Is3GPID())
    ShowCombo(ctx, c[0], TwoLanguages(ctx) ? (v ? 1 : 0) : int(v));
  else
    ShowRadio(ctx, c[0], v ? 1 : 0);
  ctx.fleetInfo.set_language_index(int32_t(v));
  return true;
}

// The inverse of LanguageShow. On family 26 position 1 is stored as 4, which is shown as position
// 1 again; on the radio models a nonzero index is stored as 1. No reading keeps the held language.
bool LanguageRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  if (!Size(c, 1)) return false;
  std::optional<uint32_t> v;
  if (ctx.Is3GPID()) {
    if (auto sel = ReadCombo(ctx, c[0])) v = TwoLanguages(ctx) ? (*sel > 0 ? 4u : 0u) : uint32_t(*sel) & 0xFF;
  } else if (auto index = ReadRadio(ctx, c[0])) {
    v = *index != 0 ? 1u : 0u;
  }
  if (v) ControlsChanged(ctx, Store(d.items, item::kLanguageIndex, *v));
  return true;
}

bool LanguageSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList&, std::string& out) {
  static constexpr const char* kNames[12] = {"English", "Spanish", "French", "Germany", "Chinese",  "Italy",
                                             "Russian", "Portuguese", "Korean", "Dutch", "Japanese", "Arabic"};
  const uint32_t v = d.items.Get(item::kLanguageIndex);
  // The bound check keeps a value of 12 or more from indexing past the names; such a value prints
  // an empty name. The 4 that family 26 stores comes out as "Chinese".
  if (ctx.Is3GPID())
    out += std::string("\t") + (v < 12 ? kNames[v] : "") + "\n";
  else
    out += std::string("\t") + (v == 0 ? "English" : "Other") + "\n";
  return true;
}

// Bits of the first unit-feature byte the page edits, by box count.
std::vector<int> FeatureBits(size_t boxes) {
  // The order is that of the check boxes: box 1 of three edits bit 3. An empty result marks a box
  // count the page does not support, which FeatureShow and FeatureRead refuse.
  if (boxes == 3) return {0, 3, 5};
  if (boxes == 1) return {5};
  return {};
}

bool FeatureParse(CfgbasicContext& ctx, std::span<const uint8_t> r, CModuleData& d) {
  if (r.size() != 4) return false;
  const auto held = d.items.Raw(item::kUnitFeature);
  // Compared before SetRaw so that the held bytes are still the old ones.
  ReplyChanged(ctx, !std::equal(r.begin(), r.end(), held.begin()));
  d.items.SetRaw(item::kUnitFeature, r);
  return true;
}

bool FeatureBuild(CfgbasicContext&, const CModuleData& d, PayloadBuffer& buf) {
  if (!buf.Put(0, d.items.Raw(item::kUnitFeature))) return false;
  buf.SetLength(4);
  return true;
}

bool FeatureShow(CfgbasicContext& ctx, const CModuleData& d, const ControlList& c) {
  const auto bits = FeatureBits(c.size());
  if (bits.empty()) return false;
  const uint8_t first = d.items.Raw(item::kUnitFeature)[0];
  for (size_t k = 0; k < bits.size(); ++k) ShowCheck(ctx, c[k], (first >> bits[k]) & 1);
  // Little-endian, as the record keeps the bytes.
  ctx.fleetInfo.set_unit_feature(d.items.Get(item::kUnitFeature));
  return true;
}

// Starts from the held bytes, so bits without a box and the other three bytes are written back
// unchanged. With three boxes and a first byte of 0x2A, clearing the box of bit 3 gives 0x22; bit
// 1, which has no box, stays set.
bool FeatureRead(CfgbasicContext& ctx, CModuleData& d, const ControlList& c) {
  const auto bits = FeatureBits(c.size());
  if (bits.empty()) return false;
  auto raw = d.items.Raw(item::kUnitFeature);
  std::array<uint8_t, 4> bytes;
  std::copy(raw.begin(), raw.end(), bytes.begin());
  const uint8_t before = bytes[0];
  for (size_t k = 0; k < bits.size(); ++k)
    if (auto on = ReadCheck(ctx, c[k])) bytes[0] = *on ? uint8_t(bytes[0] | (1u << bits[k])) : uint8_t(bytes[0] & ~(1u << bits[k]));
  // Only the first byte can differ here, so comparing it is enough to detect an edit.
  ControlsChanged(ctx, bytes[0] != before);
  d.items.SetRaw(item::kUnitFeature, bytes);
  return true;
}

// The number of print ids selects the bits, as the number of boxes does on the page. With an
// unsupported count no label is added, but the line is still written.
bool FeatureSummary(CfgbasicContext& ctx, const CModuleData& d, const ControlList& print, std::string& out) {
  const auto bits = FeatureBits(print.size());
  const uint8_t first = d.items.Raw(item::kUnitFeature)[0];
  ListText list;
  for (size_t k = 0; k < bits.size(); ++k)
    if ((first >> bits[k]) & 1) list.Add(PrintLabel(ctx, print, k));
  out += "\t" + list.Text() + "\n";
  return true;
}

}  // namespace

void RegisterClockItems(ItemTables& t) {
  t.AddReply(0x2152, {ClockParse, ClockShow, ClockSummary});
  t.AddWrite(0x2242, {ClockRead, ClockBuild});
  // Parse and build share the same one-byte slot, so the stored language value travels unchanged
  // in both directions; the translation to control positions lies in LanguageShow and
  // LanguageRead.
  t.AddReply(0x2155, {ParseBig(Slot{item::kLanguageIndex}, 1), LanguageShow, LanguageSummary});
  t.AddWrite(0x2245, {LanguageRead, BuildBig(Slot{item::kLanguageIndex}, 1)});
  AddRadioByte(t, 0x2149, 0x2270, {item::kTempUnit},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_temp_unit(int32_t(v)); }, TwoChoice());
  AddRadioByte(t, 0x2175, 0x2275, {item::kDateFormat},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_date_format(int32_t(v)); }, Choices(3));
  AddRadioByte(t, 0x2176, 0x2276, {item::kTimeFormat},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_time_format(int32_t(v)); }, TwoChoice());
  AddRadioByte(t, 0x2142, 0x2253, {item::kDisplayUnitLel},
               [](qi::InstrumentConfigInfo& f, uint32_t v) { f.set_display_unit_lel(int32_t(v)); }, TwoChoice());
  t.AddReply(0x2174, {FeatureParse, FeatureShow, FeatureSummary});
  t.AddWrite(0x2273, {FeatureRead, FeatureBuild});
}

}  // namespace cfgbasic::items
