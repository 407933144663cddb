/*
 * Decides whether text typed into a control is acceptable, and runs a whole page's controls
 * through the item handlers. A check finds the control's rule by id, tests the form of the text,
 * then its bounds, some of which come from the current text of another control, and stores the
 * adjusted rule back. A refusal is posted to the view or becomes a beep, depending on a context
 * flag that the page readers set before each entry. They also clear the change mark first, so
 * their result covers that one read only.
 */
#include "cfgpro/entry_checks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "cfgpro/context.h"
#include "cfgpro/network_key.h"
#include "cfgpro/value_conversions.h"

namespace cfgpro {

namespace {

// Relative tolerance of the range checks: one step of a float's mantissa,
// so a bound typed with float precision is not refused by its own rounding.
constexpr double kRangeTolerance = 1.0 / 8388608.0;  // 2^-23

// False for an infinite or NaN operand as well, since the tolerance then becomes infinite or NaN;
// callers have to test for finite values themselves.
bool Exceeds(double a, double b) { return a - b > std::max(std::fabs(a), std::fabs(b)) * kRangeTolerance; }

std::string_view Trim(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Between blanks: an optional sign and at least one digit, with at most
// `points` decimal points among them.
bool IsNumberText(std::string_view text, int points) {
  // With one point allowed, "5." and " -0.5 " pass, while ".", "1e5" and "- 5" fail; exponents are
  // refused here although the number parser would read them.
  std::string_view t = Trim(text);
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  int digits = 0, seen = 0;
  for (char c : t) {
    if (IsDigit(c))
      ++digits;
    else if (c == '.' && seen < points)
      ++seen;
    else
      return false;
  }
  return digits > 0;
}

bool IsIpAddressText(std::string_view text) {
  int parts[4];
  // sscanf needs a terminated string, which a string_view does not promise.
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) return false;
  return std::all_of(std::begin(parts), std::end(parts), [](int v) { return v >= 0 && v <= 255; });
}

std::string FixedText(double v, int decimals) {
  // The largest double has 309 digits before the point, so 400 bytes leave ample room for sign,
  // point and decimals; a failed conversion gives an empty string.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// "1.200" -> "1.2", "1.0" -> "1": a number text without its idle zeros.
std::string DropIdleZeros(std::string s) {
  // Without a point the zeros are significant: "100" must not shrink to "1".
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Does the typed text carry more decimals than the sensor shows?
bool FitsResolution(std::string_view typed, double value, int decimals) {
  // True when rounding to the shown decimals loses nothing, compared as text. With one decimal,
  // "1.20" and the rounded "1.2" both reduce to "1.2" and match; "1.26" rounds to "1.3" and is
  // refused.
  const std::string shown = DropIdleZeros(FixedText(value, decimals));
  std::string_view t = typed;
  while (!t.empty() && (t.back() == ' ' || t.back() == '.')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '.')) t.remove_prefix(1);
  return DropIdleZeros(std::string(t)) == shown;
}

}  // namespace

bool IsConfigChanged(const CfgproContext& ctx) { return ctx.configChanged; }
void ClearConfigChanged(CfgproContext& ctx) { ctx.configChanged = false; }
void EnableValidationMessages(CfgproContext& ctx) { ctx.validationMessages = true; }
void DisableValidationMessages(CfgproContext& ctx) { ctx.validationMessages = false; }

void ReportRefusal(CfgproContext& ctx, int message, int id, intptr_t value) {
  IControlView& view = ctx.pages.controls.view();
  // A selection error is posted even while validation messages are off.
  if (message == MSG_ITEM_SELECT_ERROR || ctx.validationMessages)
    view.PostItemMessage(message, id, value);
  else
    view.Beep();
}

bool IsIntegerText(std::string_view text) { return IsNumberText(text, 0); }

bool IsUserIdText(std::string_view text, size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), IsAlnum);
}

bool IsSiteIdText(std::string_view text, size_t length) {
  // The minimum of four keeps begin() + 4 inside the text; the first four characters may be
  // letters or digits, the rest only digits.
  if (text.size() != length || length < 4) return false;
  return std::all_of(text.begin(), text.begin() + 4, IsAlnum) && std::all_of(text.begin() + 4, text.end(), IsDigit);
}

int ValidateControlText(CfgproContext& ctx, int controlId, std::string_view text, const StruSensor* sensor,
                        int securityMode) {
  return CheckControlText(ctx, controlId, text, sensor, securityMode, MSG_ITEM_RANGE_ERROR);
}

int ValidateCellText(CfgproContext& ctx, int gridId, std::string_view text, const RangeDef& rule) {
  // The check finds its rule by control id, so the cell's rule has to be stored under the grid's
  // id first, replacing the one left by the previous cell.
  ctx.pages.controls.SetRange(gridId, rule);
  return CheckControlText(ctx, gridId, text, nullptr, 0, MSG_ITEM_CELL_RANGE_ERROR);
}

int CheckControlText(CfgproContext& ctx, int controlId, std::string_view text, const StruSensor* sensor,
                     int securityMode, int message) {
  CControlManager& controls = ctx.pages.controls;
  const RangeDef* stored = controls.GetRange(controlId);
  // A control without a rule accepts any text.
  if (!stored) return 1;
  RangeDef rule = *stored;
  const double value = ParseLeadingDouble(text);
  const int decimals = sensor ? sensor->EffectiveDecimalPoint() : 0;
  rule.minFormat = rule.maxFormat = sensor ? "%." + std::to_string(decimals) + "f" : "%g";

  int result = 1;
  // The first matching form wins. The length form applies only when it is the sole flag; text with
  // none of these forms must be a number with at most one point.
  const int f = rule.flags;
  if (f & range::kIsInt) {
    if (!IsNumberText(text, 0)) result = 0;
  } else if (f & range::kUserId) {
    if (!IsUserIdText(text, 8)) result = 0;
  } else if (f & range::kSiteId) {
    if (!IsSiteIdText(text, 8)) result = 0;
  } else if (f == range::kLen) {
    if (static_cast<int>(text.size()) != rule.len) result = 0;
  } else if (f & range::kIpAddress) {
    if (!IsIpAddressText(text)) result = 0;
  } else if (f & range::kPassword) {
    // The key is tried on a scratch configuration, so a refused or accepted password leaves the
    // record untouched.
    NetworkConfig probe;
    probe.Set(net::SecurityMode, static_cast<uint32_t>(securityMode & 0xFF));
    if (!SetKeyFromText(probe, text)) result = 0;
  } else if (!IsNumberText(text, 1)) {
    result = 0;
  } else if (sensor && !FitsResolution(text, value, decimals)) {
    // Reports the permitted number of decimals and leaves at once, so the bounds are not tested
    // and the stored rule stays as it was.
    ReportRefusal(ctx, MSG_ITEM_INPUT_ERROR, controlId, decimals);
    return 0;
  }

  // A value that is no number at all is outside every range. Whole numbers
  // meet their bounds exactly: the tolerance meant for typed fractions would
  // let a value past the field's last one through.
  const bool finite = std::isfinite(value);
  const bool exact = f & range::kIsInt;
  // With a maximum of 4294967295, a typed 4294967296 is over by 1, but the relative tolerance
  // there is 512, so Exceeds would accept it.
  auto over = [&](double a, double b) { return exact ? a > b : Exceeds(a, b); };
  if ((f & range::kMin) && (!finite || over(rule.min, value))) result = 0;
  if ((f & range::kMax) && (!finite || over(value, rule.max))) result = 0;
  if (f & range::kId4Max) {
    // The limit follows what the other control shows now; if no control answers the id, this bound
    // is skipped.
    if (CtrlHandle c = controls.GetControl(rule.id4max)) {
      rule.max = ParseLeadingDouble(controls.view().GetText(c));
      if (sensor && (ctx.sensors.IsLelSensor(sensor->IdHigh(), sensor->IdLow()) ||
                     ctx.sensors.IsQelLelSensor(sensor->IdHigh(), sensor->IdLow()))) {
        // A shown 100 allows 60; with unit 47, a shown 4 gives 2.4, which is raised to 3.
        rule.max *= 0.6;
        // A percent-LEL limit never goes below the instrument's floor.
        if (sensor->UnitId() == 47 && rule.max < 3) rule.max = 3;
      }
      if (!finite || over(value, rule.max)) result = 0;
    }
  }
  if (f & range::kId4Min) {
    if (CtrlHandle c = controls.GetControl(rule.id4min)) {
      rule.min = ParseLeadingDouble(controls.view().GetText(c));
      if (!finite)
        result = 0;
      else if (f & range::kIsInt) {
        // Both sides are rounded to whole numbers first: a lower bound of 2.5 counts as 3, so 2 is
        // refused and 3 passes.
        if (std::trunc(rule.min + 0.5) > std::trunc(value + 0.5)) result = 0;
      } else if (rule.min > value) {
        result = 0;
      }
    }
  }
  // Stored for accepted and refused text alike, and before the report, so the rule already holds
  // the bounds and formats this check used.
  controls.SetRange(controlId, rule);
  if (!result) ReportRefusal(ctx, message, controlId, 0);
  return result;
}

int ValidateEditText(CfgproContext& ctx, CtrlHandle edit, std::string& text, const StruSensor* sensor,
                     int securityMode) {
  CControlManager& controls = ctx.pages.controls;
  IControlView& view = controls.view();
  const int id = view.Id(edit);
  if (const RangeDef* rule = controls.GetRange(id); rule && (rule->flags & range::kCloneId)) {
    // A clone always mirrors its source.
    if (CtrlHandle source = controls.GetControl(rule->cloneid)) {
      // The caller's text is replaced too, so a caller must parse it after this call, not before;
      // the mirrored text still has to pass the clone's own rule.
      std::string mirrored = view.GetText(source);
      if (mirrored.size() > 511) mirrored.resize(511);
      if (mirrored != text) {
        view.SetText(edit, mirrored);
        text = mirrored;
      }
    }
  }
  const int result = ValidateControlText(ctx, id, text, sensor, securityMode);
  // Set on both outcomes, so an accepted text also clears the colour of an earlier refusal.
  view.SetTextColor(edit, result ? kDefaultTextColor : kRefusedTextColor);
  return result;
}

int ValidateSpinText(CfgproContext& ctx, CtrlHandle spin, std::string_view text, const StruSensor* sensor) {
  IControlView& view = ctx.pages.controls.view();
  const int result = ValidateControlText(ctx, view.Id(spin), text, sensor);
  view.SetTextColor(spin, result ? kDefaultTextColor : kRefusedTextColor);
  return result;
}

int ValidatePrintableText(CfgproContext& ctx, int controlId, std::string_view text) {
  // Empty or all-blank text is refused, and so is any byte outside ASCII, whether char is signed
  // or not.
  const bool printable =
      std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }) && !Trim(text).empty();
  if (printable) return 1;
  ReportRefusal(ctx, MSG_ITEM_TEXT_ERROR, controlId, 0);
  return 0;
}

namespace {

template <typename Each>
PageReadResult ReadPage(CfgproContext& ctx, int pageId, bool stopAtRefusal, Each before, intptr_t flag) {
  PageReadResult out;
  // Drops any earlier change mark; a caller that still needs it must save it before reading a
  // page.
  ClearConfigChanged(ctx);
  const CommandStruct* page = ctx.pages.commands.Find(pageId);
  if (page) {
    for (const CommandEntry& e : page->set.entries) {
      before(ctx);
      const int index = e.extra.empty() ? 0 : e.extra[0];
      if (!ReadItemFromControls(ctx, static_cast<uint32_t>(e.cmd), &ctx.work, &e.ctrls, index,
                                static_cast<int>(flag))) {
        // Nothing is rolled back: values that earlier entries stored in the work record stay, so a
        // refused page can still report a change.
        out.accepted = false;
        if (stopAtRefusal) break;
      }
    }
  }
  out.changed = IsConfigChanged(ctx);
  return out;
}

}  // namespace

// Goes on past a refusal so that later entries are read too, and leaves validation messages
// switched off if the page had entries. Despite being a check, it reads into the work record.
PageReadResult CheckPageControls(CfgproContext& ctx, int pageId, intptr_t flag) {
  return ReadPage(ctx, pageId, false, DisableValidationMessages, flag);
}

// Stops at the first refused entry, leaving the later ones unread, and leaves validation messages
// switched on.
PageReadResult ReadPageForWrite(CfgproContext& ctx, int pageId) {
  return ReadPage(ctx, pageId, true, EnableValidationMessages, 0);
}

}  // namespace cfgpro
