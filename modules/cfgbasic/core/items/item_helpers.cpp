/*
 * Converts values between the instrument's bytes, the record and the page controls for the item
 * handlers. Controls are found by id through one lookup; showing goes to ctx.ShowView() and
 * reading to ctx.view. Typed numbers pass two gates, first the control's range rule and then the
 * bounds of the field. The output argument is assigned only when the checks pass, so callers store
 * it on Ok alone. Refusals colour the edit, and ctx.rangeReport decides between a message and a
 * beep for values that miss the field.
 */
#include "items/item_helpers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace cfgbasic::items {

uint32_t GetBig(std::span<const uint8_t> bytes, size_t offset, size_t width) {
  uint32_t v = 0;
  // Each step shifts the sum left by one byte: 1 then 244 gives 1 * 256 + 244 = 500. Widths above
  // 4 stop after four bytes, as more would push the first ones out.
  for (size_t i = 0; i < width && i < 4; ++i) v = (v << 8) | (offset + i < bytes.size() ? bytes[offset + i] : 0u);
  return v;
}

int64_t LocalSeconds(const SystemTime& t) {
  if (t.wMonth == 0 || t.wDay == 0 || t.wYear < 1900) return 0;
  std::tm tm{};
  tm.tm_year = t.wYear - 1900;
  tm.tm_mon = t.wMonth - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  // A negative value makes mktime work out daylight saving for that date; a fixed 0 or 1 could
  // move the result by an hour.
  tm.tm_isdst = -1;
  const std::time_t s = std::mktime(&tm);
  // A failed conversion yields 0, the same value as a date that is not set.
  return s == std::time_t(-1) ? 0 : int64_t(s);
}

SystemTime PcLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Fills the local tm, unlike localtime, which returns a pointer to shared storage.
  localtime_r(&now, &tm);
  SystemTime t;
  t.wYear = uint16_t(tm.tm_year + 1900);
  t.wMonth = uint16_t(tm.tm_mon + 1);
  t.wDay = uint16_t(tm.tm_mday);
  t.wDayOfWeek = uint16_t(tm.tm_wday);
  t.wHour = uint16_t(tm.tm_hour);
  t.wMinute = uint16_t(tm.tm_min);
  t.wSecond = uint16_t(tm.tm_sec);
  return t;
}

std::optional<uint32_t> ScaledValue(double x, double scale, bool round, uint32_t fieldMax) {
  // With scale 10, 2.5 becomes floor(25.5) = 25. The sign is tested after rounding, so -0.04
  // becomes floor(0.1) = 0 and is accepted.
  const double v = std::floor(scale * x + (round ? 0.5 : 0.0));
  // The test has to precede the cast, since converting a double outside the range of uint32_t is
  // undefined. It also turns away infinities and NaN.
  if (!std::isfinite(v) || v < 0 || v > double(fieldMax)) return std::nullopt;
  return uint32_t(v);
}

void ListText::Add(std::string_view name) {
  text_ += name;
  text_ += ", ";
}

std::string ListText::Text() const {
  if (text_.empty()) return {};
  // Add leaves ", " after each name, so the last two characters are always a separator: "A, B, "
  // becomes "A, B; ".
  return text_.substr(0, text_.size() - 2) + "; ";
}

std::string PrintLabel(const CfgbasicContext& ctx, const ControlList& print, size_t pos) {
  if (pos >= print.size()) return {};
  auto it = ctx.names.find(print[pos]);
  return it == ctx.names.end() ? std::string() : it->second;
}

std::vector<std::string> PrintLabels(const CfgbasicContext& ctx, const ControlList& print, size_t count, bool take) {
  std::vector<std::string> out(count);
  if (take)
    for (size_t i = 0; i < count; ++i) out[i] = PrintLabel(ctx, print, i);
  return out;
}

std::string SensorLabel(const CfgbasicContext& ctx, const StruSensor& s, uint8_t unitCode) {
  // The unit code is swapped before the name lookup, so the label agrees with values shown in
  // sieverts.
  if (ctx.IsGamma(s) && ctx.record.useSvUnit) unitCode = InputModuleData_GetGammaUnit(&ctx.record, unitCode);
  const std::string unit = ctx.units ? ctx.units->GetUnitName(unitCode) : std::string("N/A");
  return velmora::utf16ToUtf8(s.Name()) + "(" + unit + ")";
}

std::string SensorLabel(const CfgbasicContext& ctx, const StruSensor& s) {
  return SensorLabel(ctx, s, uint8_t(s.UnitClass()));
}

std::u16string AnsiText(std::span<const uint8_t> bytes, size_t maxChars) {
  size_t n = 0;
  while (n < bytes.size() && n < maxChars && bytes[n] != 0) ++n;
  return velmora::ansiToUtf16(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

std::string AnsiBytes(std::u16string_view text, size_t maxBytes) {
  std::string out = velmora::utf16ToAnsi(text);
  // The limit counts bytes after conversion, not characters of the UTF-16 text.
  if (out.size() > maxBytes) out.resize(maxBytes);
  return out;
}

namespace {

CtrlHandle Handle(const CfgbasicContext& ctx, int id) { return ctx.controls.GetControl(id); }

}  // namespace

void ShowText(CfgbasicContext& ctx, int id, std::string_view text) {
  if (CtrlHandle h = Handle(ctx, id)) ctx.ShowView().SetText(h, text);
}
void ShowCheck(CfgbasicContext& ctx, int id, bool checked) {
  if (CtrlHandle h = Handle(ctx, id)) ctx.ShowView().SetCheck(h, checked ? 1 : 0);
}
void ShowRadio(CfgbasicContext& ctx, int id, int index) {
  if (CtrlHandle h = Handle(ctx, id)) ctx.ShowView().SetRadioGroupIndex(h, index);
}
void ShowCombo(CfgbasicContext& ctx, int id, int index) {
  if (CtrlHandle h = Handle(ctx, id)) ctx.ShowView().SetCurSel(h, index);
}
void ShowTime(CfgbasicContext& ctx, int id, const SystemTime& t) {
  if (CtrlHandle h = Handle(ctx, id)) ctx.ShowView().SetDateTime(h, t);
}

std::optional<int> ReadRadio(CfgbasicContext& ctx, int id) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return std::nullopt;
  const int index = ctx.view.GetRadioGroupIndex(h);
  // A negative index means no checked button. Index 0 is a real choice and must not be mistaken
  // for it.
  return index < 0 ? std::nullopt : std::optional<int>(index);
}

std::optional<int> ReadCombo(CfgbasicContext& ctx, int id) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return std::nullopt;
  const int index = ctx.view.GetCurSel(h);
  return index < 0 ? std::nullopt : std::optional<int>(index);
}

// An unchecked box gives false inside the optional, and only a missing control gives nullopt.
// Callers must test presence and value separately.
std::optional<bool> ReadCheck(CfgbasicContext& ctx, int id) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return std::nullopt;
  return ctx.view.GetCheck(h) != 0;
}

std::optional<SystemTime> ReadTime(CfgbasicContext& ctx, int id) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return std::nullopt;
  return ctx.view.GetDateTime(h);
}

std::optional<std::string> ReadEditText(CfgbasicContext& ctx, int id) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return std::nullopt;
  return velmora::cutToUtf16Units(ctx.view.GetText(h), 100);
}

int64_t TextToInteger(std::string_view text) {
  // The copy supplies the terminating NUL that strtoll needs and a string_view does not guarantee.
  const std::string s(text);
  // strtoll does not clear errno on success, so an older ERANGE would otherwise be taken for an
  // overflow here.
  errno = 0;
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  // Out of the conversion's range: kept out of every field's range too.
  if (errno == ERANGE) return v < 0 ? INT64_MIN : INT64_MAX;
  return v;
}

// Text that does not start with a number converts to 0, so rejecting such input is up to the range
// rule.
double TextToDouble(std::string_view text) { return std::atof(std::string(text).c_str()); }

void ReportOutOfField(CfgbasicContext& ctx, int id, double lo, double hi) {
  RangeDef rule;
  rule.flags = range::kMin | range::kMax;
  rule.min = lo;
  rule.max = hi;
  rule.format1 = rule.format2 = "%g";
  // The text has already passed CheckRule, which reset the colour, so the edit must be marked
  // again for this second kind of refusal.
  if (CtrlHandle h = Handle(ctx, id)) ctx.view.SetTextColor(h, 255);
  if (ctx.rangeReport == RangeReport::Message) {
    if (ctx.sink.rangeError) ctx.sink.rangeError(id, rule);
  } else if (ctx.sink.beep) {
    ctx.sink.beep();
  }
}

void ReportSelectOne(CfgbasicContext& ctx, int id) {
  if (ctx.sink.selectOne) ctx.sink.selectOne(GroupOf(id));
}

namespace {

// The range rule, with the edit's colour telling the user which one.
bool CheckRule(CfgbasicContext& ctx, int id, CtrlHandle h, std::string_view text, const StruSensor* sensor,
               uint8_t unit) {
  const bool ok = ValidateControlText(ctx, id, text, sensor, unit);
  ctx.view.SetTextColor(h, ok ? -1 : 255);
  return ok;
}

}  // namespace

Typed ReadInteger(CfgbasicContext& ctx, int id, int64_t lo, int64_t hi, int64_t& out) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return Typed::Missing;
  const std::string text = velmora::cutToUtf16Units(ctx.view.GetText(h), 100);
  if (!CheckRule(ctx, id, h, text, nullptr, 10)) return Typed::Rejected;
  const int64_t v = TextToInteger(text);
  // The bounds are tested in 64 bits, before callers narrow the value to uint32_t. An overflowing
  // text arrives as INT64_MIN or INT64_MAX.
  if (v < lo || v > hi) {
    ReportOutOfField(ctx, id, double(lo), double(hi));
    return Typed::Rejected;
  }
  out = v;
  return Typed::Ok;
}

Typed ReadScaled(CfgbasicContext& ctx, int id, const StruSensor* sensor, uint8_t unit, double scale, bool round,
                 uint32_t fieldMax, uint32_t& out) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return Typed::Missing;
  const std::string text = velmora::cutToUtf16Units(ctx.view.GetText(h), 100);
  if (!CheckRule(ctx, id, h, text, sensor, unit)) return Typed::Rejected;
  auto v = ScaledValue(TextToDouble(text), scale, round, fieldMax);
  if (!v) {
    // The bound is divided by the scale to put it in the units the user types: a field maximum of
    // 65535 with scale 10 is reported as 6553.5.
    ReportOutOfField(ctx, id, 0, double(fieldMax) / scale);
    return Typed::Rejected;
  }
  out = *v;
  return Typed::Ok;
}

// Applies the range rule without converting the text or testing field bounds, so the caller must
// fit it to its field.
Typed ReadCheckedText(CfgbasicContext& ctx, int id, std::string& out, const StruSensor* sensor, uint8_t unit) {
  CtrlHandle h = Handle(ctx, id);
  if (!h) return Typed::Missing;
  const std::string text = velmora::cutToUtf16Units(ctx.view.GetText(h), 100);
  if (!CheckRule(ctx, id, h, text, sensor, unit)) return Typed::Rejected;
  out = text;
  return Typed::Ok;
}

}  // namespace cfgbasic::items
