// Table 1 rows of the instrument-wide settings.
#include <array>

#include "platform/text.h"
#include "summary_support.h"

namespace cfgpro::summary {
namespace {

using Out = std::string;

// When a row looks its texts up.
enum class Count : uint8_t { Exactly, AtLeast, Each };

// Decides from the number of controls whether a row's captions are looked up. When it does not
// hold, the line is still written, but with empty texts.
struct Rule {
  Count kind;
  int n;
  bool Holds(int count) const {
    switch (kind) {
      case Count::Exactly: return count == n;
      case Count::AtLeast: return count >= n;
      case Count::Each: return true;
    }
    return false;
  }
};

// The rows of one shape: a record field picks one of the entry's texts.
enum class Shape : uint8_t {
  NonZero,  // "\t" (not 0: T1, else T0) "\n"
  Three,    // "\t" (0: T0; 1: T1; else T2) "\n"
  Number,   // "\t" "%d" "\n"
  Window,   // "\t" W0 ": " W1 "\n"; fewer than 2 controls: result 0
};

// The whole description of a simple row. Window rows leave the field empty because they print what
// the controls hold, not a record value.
struct Row {
  uint16_t key;
  Shape shape;
  Field field;
  Rule rule;
};

// The keys are used as template arguments, so the table has to be constexpr. They must also be
// unique, because FindRow stops at the first match.
constexpr Row kRows[] = {
    {0x2142, Shape::NonZero, area::Item2142, {Count::Exactly, 2}},
    {0x2144, Shape::Three, area::AverageType, {Count::Exactly, 3}},
    {0x2147, Shape::NonZero, area::SecureBeep, {Count::Exactly, 2}},
    {0x2148, Shape::NonZero, area::PowerOnZero, {Count::Exactly, 2}},
    {0x2149, Shape::NonZero, area::TempUnit, {Count::Exactly, 2}},
    {0x2156, Shape::Number, area::LastRuntime, {Count::Each, 0}},
    {0x2157, Shape::Number, area::LcdContrast, {Count::Each, 0}},
    {0x215A, Shape::Three, area::SecurityLevel, {Count::Exactly, 3}},
    {0x215D, Shape::Number, area::Item215D, {Count::Each, 0}},
    {0x215E, Shape::NonZero, area::VibratorInfo, {Count::Exactly, 2}},
    {0x2164, Shape::Number, area::LogInterval, {Count::Each, 0}},
    {0x216E, Shape::Number, area::Item216E, {Count::Each, 0}},
    {0x2171, Shape::NonZero, area::StartupMode, {Count::Exactly, 2}},
    {0x2195, Shape::Window, {}, {Count::Each, 0}},
    {0x2197, Shape::Window, {}, {Count::Each, 0}},
    {0x2198, Shape::Window, {}, {Count::Each, 0}},
    {0x219D, Shape::Window, {}, {Count::Each, 0}},
    {0x21A2, Shape::NonZero, area::Item21A2, {Count::Exactly, 2}},
    {0x613A, Shape::Window, {}, {Count::Each, 0}},
    {0x6166, Shape::NonZero, area::RunningMode, {Count::Exactly, 2}},
    {0x616C, Shape::Three, area::TubeType, {Count::Each, 0}},
    {0x617A, Shape::NonZero, area::StelSampling, {Count::AtLeast, 2}},
};

// A linear search is enough for a table this short. The sub value does not influence which row is
// found.
const Row* FindRow(int sub, uint16_t key) {
  (void)sub;
  for (const Row& r : kRows)
    if (r.key == key) return &r;
  return nullptr;
}

// One generic handler serves every descriptor row; it finds its row again
// by the key the dispatcher was called with.
template <uint16_t Key>
int DescriptorRow(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int sub) {
  const Row* row = FindRow(sub, Key);
  // Result 0 is returned before anything is appended, so the caller's text is unchanged in that
  // case.
  if (!row || !d) return 0;
  Controls c(ctx, ids);
  const uint32_t v = d->Get(row->field);
  // Three texts cover the largest shape. A NonZero row with two controls simply leaves the third
  // one empty.
  const Texts t(c, row->rule.Holds(c.count()), 3);
  switch (row->shape) {
    case Shape::NonZero:
      *out += "\t" + (v ? t[1] : t[0]) + "\n";
      break;
    case Shape::Three:
      *out += "\t" + (v == 0 ? t[0] : v == 1 ? t[1] : t[2]) + "\n";
      break;
    case Shape::Number:
      *out += "\t" + Dec(v) + "\n";
      break;
    case Shape::Window:
      // Both window texts are needed for the line, so the count is tested before the first
      // character is written.
      if (c.count() < 2) return 0;
      *out += "\t" + c.W(0) + ": " + c.W(1) + "\n";
      break;
  }
  return 1;
}

// The fold expands to one Add for each index, and every key gets its own instantiation of
// DescriptorRow. A new entry in kRows is therefore registered without touching this function.
template <size_t... I>
void AddDescriptorRows(ItemTable<SummaryItemHandler>& t, std::index_sequence<I...>) {
  (t.Add(kRows[I].key, &DescriptorRow<kRows[I].key>), ...);
}

std::string Wide(const CModuleData& d, Field f) { return d.area.GetWide(f); }

// T0 is the label, T1 the text for a set bit and T2 the one for a clear bit. The lookup is
// unconditional, so missing captions come out empty.
int Row2125(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, true, 3);
  // Reads a single byte, the fourth of the option field, and tests its lowest bit.
  const bool bit = (d->Get({area::SystemOptionBits.offset + 3, 1}) & 1) != 0;
  *out += "\t" + t[0] + ": " + (bit ? t[1] : t[2]) + "\n";
  return 1;
}

// The record holds this date as three packed bytes. They go to the formatter unread, which writes
// the text into the zeroed buffer according to the record.
int Row213D(CfgproContext& ctx, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  char16_t buf[128] = {};
  auto raw = d->area.Raw(area::Item213D);
  InputModuleData_FormatDateTimeBin(&ctx.record, buf, 128, raw.data(), 3);
  *out += "\t" + velmora::utf16ToUtf8(buf) + "\n";
  return 1;
}

// Reports the item as handled but writes nothing. BuildSummaryText skips an empty item, so such a
// row does not cause a page heading either.
int RowNothing(CfgproContext&, CModuleData*, const std::vector<int>*, Out*, int, int) { return 1; }

// The stored temperature is shifted up by 100: 125 prints as 25 and 75 as -25. The value is
// widened to a signed type before the subtraction, because in unsigned arithmetic 75 - 100 would
// wrap to a huge number.
int Row2141(CfgproContext&, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  *out += "\t" + Dec(static_cast<long long>(d->Get(area::Temperature)) - 100) + "\n";
  return 1;
}

// The datalog revision decides how the field is read. For 'C' and 'D' it is one choice out of
// three; for other revisions it is a bit mask over four captions.
int Row2143(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const uint32_t type = d->Get(area::DatalogDataType);
  const uint8_t rev = ctx.record.extra.datalogRev;
  if (rev == 'C' || rev == 'D') {
    const Texts t(c, c.count() >= 3, 3);
    *out += "\t" + (type == 0 ? t[0] : type == 1 ? t[1] : t[2]) + "; \n";
    return 1;
  }
  // The list form names four controls; a shorter list cannot be described.
  if (c.count() < 4) return 0;
  *out += "\t";
  // The writer notes the current end of the text, so it has to be created after the tab and before
  // the first item. Type 5 sets bits 0 and 2 and gives "T0, T2; ", the same ending as the single
  // choice above.
  ListWriter list(*out);
  for (int b = 0; b < 4; ++b)
    if (type & (1u << b)) list.Add(c.T(b));
  // With no bit set there is no separator behind the start mark, so Close changes nothing and the
  // line holds just the tab.
  list.Close();
  *out += "\n";
  return 1;
}

// Both values are written whatever the number of controls; the captions in front of them appear
// when there are exactly two.
int Row2146(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 2, 2);
  *out += "\t" + t[0] + ": " + Wide(*d, area::SiteId) + "\n";
  *out += "\t" + t[1] + ": " + Wide(*d, area::UserId) + "\n";
  return 1;
}

// Writes the alarm type and the alarm setting in one of three layouts: one for the 3GPID family, a
// short one with 8 controls and a general one with 12. In all of them T0 and T1 are the labels and
// T2 and T3 the two type texts.
int Row2150(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int sub) {
  Controls c(ctx, ids);
  const uint32_t type = d->Get(area::AlarmType);
  const uint32_t setting = d->Get(area::AlarmSetting);
  if (InputModuleData_Is3GPID(&ctx.record)) {
    // The slots start empty. Six captions are filled from six controls on, while the last two are
    // filled for exactly eight, so other counts leave those texts blank.
    std::array<std::string, 8> t;
    if (c.count() >= 6)
      for (int i = 0; i < 6; ++i) t[i] = c.T(i);
    if (c.count() == 8) t[6] = c.T(6), t[7] = c.T(7);
    *out += "\t" + t[0] + ": " + (type ? t[3] : t[2]) + "\n";
    *out += "\t" + t[1] + ": ";
    // The model is the top byte of the record id: 0x2E010203 gives 0x2E.
    const uint8_t model = static_cast<uint8_t>(ctx.record.id >> 24);
    // These two models treat the setting as a plain switch. The others map codes to texts, with
    // two codes sharing one text: 1 and 6 both give T5, 3 and 5 both give T6.
    if (model == 0x2E || model == 0x42)
      *out += setting ? t[5] : t[4];
    else if (setting == 0 || setting == 4)
      *out += t[4];
    else if (setting == 1 || setting == 6)
      *out += t[5];
    else if (setting == 3 || setting == 5)
      *out += t[6];
    else
      *out += t[7];
    *out += "\n";
    return 1;
  }
  // Sub 2 selects the short layout even when the record itself is not recognized as that family.
  const bool dunmere = InputModuleData_IsDunmere2(&ctx.record) || sub == 2;
  // The general form reads its twelfth control: a shorter list is not
  // described rather than read past.
  if (c.count() < (dunmere ? 8 : 12)) return 0;
  *out += "\t" + c.T(0) + ": " + (type ? c.T(3) : c.T(2)) + "\n";
  *out += "\t" + c.T(1) + ": ";
  // The setting texts start at T4, so the highest index is 4 + 3 = 7 in the short layout and 4 + 7
  // = 11 in the general one. This matches the minimum counts tested above. A larger setting leaves
  // the value empty after its label.
  if (setting < (dunmere ? 4u : 8u)) *out += c.T(4 + static_cast<int>(setting));
  *out += "\n";
  return 1;
}

int Row2152(CfgproContext& ctx, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  *out += "\t" + ClockText(ctx, d->area.GetTime(area::ClockInfo.offset)) + "\n";
  return 1;
}

// Two controls mean that captions label the ids from the record. Four controls mean that the
// page's own window texts are printed. Another count writes no line but still counts as handled.
int Row2154(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() == 2) {
    *out += "\t" + c.T(0) + ": " + Dec(d->Get(area::HostId)) + "\n";
    *out += "\t" + c.T(1) + ": " + Dec(d->Get(area::SlaveId)) + "\n";
  } else if (c.count() == 4) {
    std::array<std::string, 4> w;
    // A hidden control leaves its slot empty, and the tests below then drop the line that depends
    // on it.
    for (int i = 0; i < 4; ++i)
      if (c.V(i) == config_controls::kSwShow) w[i] = c.W(i);
    if (!w[0].empty() && !w[1].empty()) *out += "\t" + w[0] + ": " + w[1] + "\n";
    // In this second pair the label is the fourth control and the value the third, the reverse of
    // the first pair.
    if (!w[2].empty()) *out += "\t" + w[3] + ": " + w[2] + "\n";
  }
  return 1;
}

// The position in this list is the language index stored in the record, so entries may be appended
// but not reordered or removed.
constexpr const char* kLanguageNames[] = {"English", "Spanish", "French",  "Germany",    "Chinese", "Italy",
                                          "Russian", "Portuguese", "Korean", "Dutch",   "Japanese", "Arabic",
                                          "Swedish", "Norwegian", "Danish", "Indonesian", "Polish", "Czech"};

// Takes the page's caption for the index first, then the built-in name, then "N/A". With four
// controls, index 2 prints T2, index 11 prints "Arabic" and index 18 lies past both lists.
int Row2155(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const uint32_t lang = d->Get(area::LanguageIndex);
  *out += "\t";
  if (lang < static_cast<uint32_t>(c.count()))
    *out += c.T(static_cast<int>(lang));
  else
    *out += lang < std::size(kLanguageNames) ? kLanguageNames[lang] : std::string(kNotAvailable);
  *out += "\n";
  return 1;
}

// In the 3GPID family, sub 2 adds a pump rate and reads the duty cycle from a wider field. Other
// records get one line with the speed, where T1 and T2 are the texts for zero and not zero.
int Row2158(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int sub) {
  Controls c(ctx, ids);
  const uint32_t speed = d->Get(area::PumpSpeed);
  if (InputModuleData_Is3GPID(&ctx.record)) {
    if (sub == 2) {
      // The captions must match this layout exactly: T0, T1 and T4 are labels, T2 and T3 the speed
      // texts.
      const Texts t(c, c.count() == 5, 5);
      const int32_t duty = static_cast<int32_t>(d->Get(area::DutyCycleWord));
      // The rate is assembled from a base and two separate bytes placed at bits 16 and 24. Base
      // 0x86A0 with bytes 1 and 0 gives 0x186A0, which is 100000, and prints as 100 after the
      // whole-number division by 1000.
      const uint32_t rate = d->Get(area::PumpRateBase) | d->Get(area::Item224AByte7) << 16 |
                            d->Get(area::Item224AByte8) << 24;
      *out += "\t" + t[0] + ": " + Dec(duty) + "\n";
      *out += "\t" + t[1] + ": " + (speed ? t[3] : t[2]) + "\n";
      *out += "\t" + t[4] + ": " + Dec(static_cast<int32_t>(rate) / 1000) + "\n";
    } else {
      const Texts t(c, c.count() == 4, 4);
      *out += "\t" + t[0] + ": " + Dec(d->Get(area::DutyCycle)) + "\n";
      *out += "\t" + t[1] + ": " + (speed ? t[3] : t[2]) + "\n";
    }
    return 1;
  }
  const Texts t(c, c.count() > 2, 3);
  *out += "\t" + t[0] + ": " + (speed ? t[2] : t[1]) + "\n";
  return 1;
}

// The option line is labelled by T1 and comes first; the trigger line is labelled by T0. Option 0
// gives T2, 1 gives T3 and higher values give T4, which is empty on a page with four controls.
int Row215C(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() >= 4, 5);
  const uint32_t option = d->Get(area::BackLightOption);
  *out += "\t" + t[1] + ": " + (option == 0 ? t[2] : option == 1 ? t[3] : t[4]) + "\n";
  *out += "\t" + t[0] + ": " + Dec(d->Get(area::BackLightTrigger)) + "\n";
  return 1;
}

int Row2162(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 2, 2);
  // The record keeps hundredths, so 1234 prints as "12.34".
  const float v = static_cast<float>(d->Get(area::Item2162Value2)) / 100.0f;
  *out += "\t" + t[0] + ": " + Wide(*d, area::Item2162Name) + "\n";
  *out += "\t" + t[1] + ": " + FormatFixed(v, 2) + "\n";
  return 1;
}

// The number of controls tells which page layout is in use, and with it which caption is a label
// and which a value. The two record fields are the same in all layouts.
int Row2163(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const uint32_t start = d->Get(area::DatalogStartType);
  const bool stop = d->Get(area::MemoryFullStop) != 0;
  const int n = c.count();
  if (InputModuleData_Is3GPID(&ctx.record)) {
    std::array<std::string, 9> t;
    // With three controls T0 is the label and T1 and T2 the texts of the memory-full choice; there
    // is no start type line.
    if (n == 3)
      for (int i = 0; i < 3; ++i) t[i] = c.T(i);
    if (n >= 7)
      for (int i = 0; i < 7; ++i) t[i] = c.T(i);
    if (n >= 9) t[7] = c.T(7), t[8] = c.T(8);
    // Seven controls leave three start type texts, T4 to T6, and the last one takes in all values
    // above 1. Nine controls have five of them, T4 to T8, so type 2 prints T6 and type 4 or higher
    // prints T8.
    if (n == 7) *out += "\t" + t[1] + ": " + (start == 0 ? t[4] : start == 1 ? t[5] : t[6]) + "\n";
    if (n == 9) *out += "\t" + t[1] + ": " + (start <= 3 ? t[4 + start] : t[8]) + "\n";
    *out += "\t" + t[0] + ": ";
    // The choice texts move up by one in the longer layouts, because T1 is the label of the start
    // type there.
    if (stop)
      *out += n == 3 ? t[2] : n >= 7 ? t[3] : std::string();
    else
      *out += n == 3 ? t[1] : n >= 7 ? t[2] : std::string();
    *out += "\n";
    return 1;
  }
  // Here T0 to T4 name the start types, T5 is their label, T6 and T7 are the memory-full texts and
  // T8 is the label for those. Shorter pages leave the missing ones empty, and empty labels are
  // dropped.
  const Texts t(c, true, 9);
  *out += "\t";
  if (!t[5].empty()) *out += t[5] + ": ";
  // The limit keeps a larger type from printing T5, which is a label and not a start type.
  if (start <= 4) *out += t[start];
  *out += "\n";
  if (!t[8].empty()) *out += "\t" + t[8] + ": " + (stop ? t[7] : t[6]) + "\n";
  return 1;
}

int Row2174(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const uint32_t bits = d->Get({area::UnitFeature.offset, 1});
  *out += "\t";
  ListWriter list(*out);
  // From three controls on, the captions stand for bits 0x01, 0x20 and 0x02 at positions 0, 2 and
  // 3. A page with a single control shows just the 0x20 feature, so its caption is at position 0.
  if (c.count() > 2) {
    if (bits & 0x01) list.Add(c.T(0));
    if (bits & 0x20) list.Add(c.T(2));
    if ((bits & 0x02) && c.count() >= 4) list.Add(c.T(3));
  } else if (c.count() == 1) {
    if (bits & 0x20) list.Add(c.T(0));
  }
  list.Close();
  *out += "\n";
  return 1;
}

// The first three captions are the formats and a fourth, if present, is the label. With exactly
// three controls the line holds the format alone.
int Row2175(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() > 2, 4);
  const uint32_t v = d->Get(area::DateFormat);
  *out += "\t";
  if (c.count() >= 4) *out += t[3] + ": ";
  *out += (v == 0 ? t[0] : v == 1 ? t[1] : t[2]) + "\n";
  return 1;
}

// Follows the same pattern as the date format row: two value texts first, then an optional label
// as the third caption.
int Row2176(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() > 1, 3);
  *out += "\t";
  if (c.count() >= 3) *out += t[2] + ": ";
  *out += (d->Get(area::TimeFormat) ? t[1] : t[0]) + "\n";
  return 1;
}

// T0 is the label, so the value texts are shifted by one: value 1 prints T2. Values above 2 share
// T4, which needs a fifth control to have a text.
int Row2177(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() >= 4, 5);
  const uint32_t v = d->Get(area::Item2177);
  *out += "\t" + t[0] + ": " + (v <= 2 ? t[1 + v] : t[4]) + "\n";
  return 1;
}

int Row2179(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.empty()) return 0;
  // For a combo the current selection on the page is printed and the record's radio type is not
  // consulted.
  if (c.IsCombo(0)) {
    *out += "\t" + c.SelectedText(0) + "\n";
    return 1;
  }
  const uint32_t type = d->Get(area::RadioType);
  *out += "\t";
  if (type <= 17) {
    // Types 0 to 17 need the full list of 18 captions, otherwise the value stays empty. Type 18
    // has a fallback text instead, and higher types print an empty line.
    if (c.count() >= 18) *out += c.T(static_cast<int>(type));
  } else if (type == 18) {
    *out += c.count() >= 19 ? c.T(18) : std::string(kNotAvailable);
  }
  *out += "\n";
  return 1;
}

// The version comes from the header block of the gas data, not from the general record area the
// neighbouring rows read.
int Row217D(CfgproContext&, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  *out += "\t" + Dec(d->Gas.headerBlock.Get(header::Version)) + "\n";
  return 1;
}

int Row2191(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 4) return 0;
  const uint32_t bits = d->Get(area::SecureOption);
  // The lowest set bit wins: bits 6 has both 2 and 4 set and picks control 1. If none of the three
  // bits is set, the fourth control is printed.
  const int pick = (bits & 1) ? 0 : (bits & 2) ? 1 : (bits & 4) ? 2 : 3;
  *out += "\t" + c.W(pick) + "\n";
  return 1;
}

int Row2192(CfgproContext& ctx, CModuleData*, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.empty()) return 0;
  // Another kind of control has no selection to print, so the item counts as handled without a
  // line.
  if (!c.IsCombo(0)) return 1;
  *out += "\t" + c.SelectedText(0) + "\n";
  return 1;
}

// Label and values are window texts here, not captions, so a secret control would read masked.
int Row2199(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 3) return 0;
  *out += "\t" + c.W(0) + ": " + (d->Get(area::Item2199) ? c.W(2) : c.W(1)) + "\n";
  return 1;
}

int Row613C(CfgproContext&, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  // The record keeps tenths: 125 prints as "12.5".
  const float v = static_cast<float>(d->Get(area::Item613C)) / 10.0f;
  *out += "\t" + FormatFixed(v, 1) + "\n";
  return 1;
}

// Sub 2 knows the rights 0, 128 and 129 and prints "N/A" for others. Elsewhere the right is a
// switch, where every value but 0 gives T1.
int Row6154(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int sub) {
  Controls c(ctx, ids);
  const uint32_t right = d->Get(area::UserRight);
  if (sub == 2) {
    const Texts t(c, c.count() > 2, 3);
    *out += "\t" + (right == 0 ? t[0] : right == 128 ? t[1] : right == 129 ? t[2] : std::string(kNotAvailable)) +
            "\n";
  } else {
    const Texts t(c, c.count() == 2, 2);
    *out += "\t" + (right ? t[1] : t[0]) + "\n";
  }
  return 1;
}

// Bit b of the access mask belongs to caption b, so 0x05 lists T0 and T2. The captions are looked
// up for exactly seven controls.
int Row6156(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 7, 7);
  const uint32_t bits = d->Get(area::MenuAccess);
  *out += "\t";
  ListWriter list(*out);
  for (int b = 0; b < 7; ++b)
    if (bits & (1u << b)) list.Add(t[b]);
  list.Close();
  *out += "\n";
  return 1;
}

// The mask works in reverse: a clear bit lists its caption. Value 0 lists all three, 6 lists just
// T0, and from 7 on the list stays empty.
int Row615A(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  const Texts t(c, c.count() == 3, 3);
  const uint32_t v = d->Get(area::Item615A);
  *out += "\t";
  ListWriter list(*out);
  if (v <= 6)
    for (int b = 0; b < 3; ++b)
      if (!(v & (1u << b))) list.Add(t[b]);
  list.Close();
  *out += "\n";
  return 1;
}

// The passwords never reach the summary, whoever reads it.
int RowPassword(CfgproContext&, CModuleData*, const std::vector<int>*, Out* out, int, int) {
  *out += "\t" + std::string(kPasswordMask) + "\n";
  return 1;
}

int Row616E(CfgproContext& ctx, CModuleData* d, const std::vector<int>* ids, Out* out, int, int) {
  Controls c(ctx, ids);
  if (c.empty() || !c.IsCombo(0)) return 0;
  std::array<std::string, 3> item;
  // Captions T1 to T3 serve as a first filling. The loop below then replaces each one for which
  // the combo has an item, so the combo's own texts take precedence.
  if (c.count() == 4)
    for (int i = 0; i < 3; ++i) item[i] = c.T(1 + i);
  IControlView& view = ctx.pages.controls.view();
  const auto h = c.Handle(0);
  for (int i = 0; i < 3 && i < view.GetCount(h); ++i) item[i] = view.GetItemText(h, i);
  const uint32_t v = d->Get(area::Item616E);
  *out += "\t" + (v == 1 ? item[0] : v == 2 ? item[1] : item[2]) + "\n";
  return 1;
}

int Row7310(CfgproContext&, CModuleData* d, const std::vector<int>*, Out* out, int, int) {
  *out += "\t" + Wide(*d, area::ModuleFw) + "\n";
  return 1;
}

}  // namespace

// Fills the table with the rows described by kRows and then with the ones that have a handler of
// their own. A key belongs in one of the two places, not in both.
void AddInstrumentRows(ItemTable<SummaryItemHandler>& t) {
  AddDescriptorRows(t, std::make_index_sequence<std::size(kRows)>());
  t.Add(0x2125, Row2125);
  t.Add(0x213D, Row213D);
  t.Add(0x2140, RowNothing);
  t.Add(0x2141, Row2141);
  t.Add(0x2143, Row2143);
  t.Add(0x2146, Row2146);
  t.Add(0x2150, Row2150);
  t.Add(0x2152, Row2152);
  t.Add(0x2154, Row2154);
  t.Add(0x2155, Row2155);
  t.Add(0x2158, Row2158);
  t.Add(0x215C, Row215C);
  t.Add(0x2162, Row2162);
  t.Add(0x2163, Row2163);
  t.Add(0x2174, Row2174);
  t.Add(0x2175, Row2175);
  t.Add(0x2176, Row2176);
  t.Add(0x2177, Row2177);
  t.Add(0x2179, Row2179);
  t.Add(0x217C, RowNothing);
  t.Add(0x217D, Row217D);
  t.Add(0x2191, Row2191);
  t.Add(0x2192, Row2192);
  t.Add(0x2199, Row2199);
  t.Add(0x613C, Row613C);
  t.Add(0x6154, Row6154);
  t.Add(0x6156, Row6156);
  t.Add(0x615A, Row615A);
  // This key and 0x6178 share a handler that does not look at the record or the controls, so no
  // part of a password can get into the text.
  t.Add(0x615C, RowPassword);
  t.Add(0x616E, Row616E);
  t.Add(0x6178, RowPassword);
  t.Add(0x7310, Row7310);
}

}  // namespace cfgpro::summary
