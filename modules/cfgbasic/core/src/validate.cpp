/*
 * Checks the text typed into a control against the rule registered for its id. The form of the
 * text is tested first, then its value against fixed bounds, then against bounds read from other
 * controls. The rule is stored back with those bounds filled in, so a range message can quote the
 * limits really applied. A failure is reported through the context's sink.
 */
#include <cctype>
#include <cstdlib>
#include <string>

#include "cfgbasic/context.h"
#include "corehelp/paths.h"
#include "platform/text.h"

namespace cfgbasic {

namespace {

double TextToDouble(std::string_view text) { return std::atof(std::string(text).c_str()); }

// The test against 128 must come first: the cast would turn 0x0141 into 0x41, the letter A.
bool IsAsciiAlnum(char16_t c) { return c < 128 && std::isalnum(static_cast<unsigned char>(c)); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::string NarrowFormat(const StruSensor& s) {
  std::string out;
  for (char16_t c : s.NumberFormat()) out.push_back(c < 128 ? char(c) : '?');
  return out.substr(0, 7);
}

}  // namespace

int RadiationValueFromText(const CfgbasicContext& ctx, std::string_view text, uint8_t unit) {
  double value = TextToDouble(text);
  if (ctx.record.useSvUnit)
    value = InputModuleData_ConvertGamma(&ctx.record, value, InputModuleData_GetGammaUnit(&ctx.record, unit), unit);
  // Adding a half before the cast rounds positive values: 12.4 gives 12 and 12.5 gives 13.
  return static_cast<int>(value + 0.5);
}

// Three letters or digits, then digits only: with length 8, "AB100001" passes and "ABC1234X"
// fails.
bool IsUserIdFormat(std::u16string_view text, size_t length) {
  if (text.size() != length || length < 3) return false;
  for (size_t i = 0; i < length; ++i)
    if (i < 3 ? !IsAsciiAlnum(text[i]) : !IsAsciiDigit(text[i])) return false;
  return true;
}

bool ValidateControlText(CfgbasicContext& ctx, int controlId, std::string_view text, const StruSensor* sensor,
                         uint8_t unit) {
  const RangeDef* stored = ctx.controls.GetRange(controlId);
  // A control without a rule accepts any text.
  if (!stored) return true;
  RangeDef rule = *stored;
  rule.format1 = rule.format2 = sensor ? NarrowFormat(*sensor) : std::string("%g");

  const std::u16string wide = velmora::utf8ToUtf16(text);
  bool ok = true;
  if (rule.flags & range::kInteger)
    ok = IsStrInt(wide.c_str()) != 0;
  else if (rule.flags & range::kUserId)
    ok = IsUserIdFormat(wide, 8);
  else
    ok = IsStrFloat(wide.c_str()) != 0;

  const double value = (sensor && ctx.IsGamma(*sensor)) ? double(unsigned(RadiationValueFromText(ctx, text, unit)))
                                                        : TextToDouble(text);
  if ((rule.flags & range::kMin) && value < rule.min) ok = false;
  if ((rule.flags & range::kMax) && value > rule.max) ok = false;
  if (rule.flags & range::kMaxFromControl) {
    CtrlHandle other = ctx.controls.GetControl(rule.maxCtrlId);
    if (other != config_controls::kNoControl) {
      rule.max = TextToDouble(ctx.view.GetText(other));
      // For these sensors the limit is 60 percent of the other control's value: 50 there allows up
      // to 30 here.
      if (sensor && (ctx.IsLel(*sensor) || ctx.IsQelLel(*sensor))) rule.max *= 0.6;
      if (value > rule.max) ok = false;
    }
  }
  if (rule.flags & range::kMinFromControl) {
    CtrlHandle other = ctx.controls.GetControl(rule.minCtrlId);
    if (other != config_controls::kNoControl) {
      rule.min = TextToDouble(ctx.view.GetText(other));
      // Unlike the other bounds, this one refuses an equal value.
      if (rule.min >= value) ok = false;
    }
  }
  // Stored on success as well as on failure, and before the report.
  ctx.controls.SetRange(controlId, rule);
  if (ok) return true;
  if (ctx.rangeReport == RangeReport::Message) {
    if (ctx.sink.rangeError) ctx.sink.rangeError(controlId, rule);
  } else if (ctx.sink.beep) {
    ctx.sink.beep();
  }
  return false;
}

}  // namespace cfgbasic
