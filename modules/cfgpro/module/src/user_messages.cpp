#include "cfgpro/user_messages.h"

#include <cmath>
#include <cstdio>

#include "modkit/device_link.h"
#include "modkit/lang_text.h"

namespace cfgpro {

namespace {
// The compiled-in forms the language texts are filled by. A rule's bound
// arrives already in its own number format, so the bounded texts take one
// "%s" per bound; a text still holding the numeric conversions of the
// built-in English takes the bare numbers.
constexpr std::string_view kBetweenText = "%s%s";
constexpr std::string_view kOneBoundText = "%s";

bool HasTextConversion(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (text[i + 1] == '%') {
      ++i;
      continue;
    }
    if (text[i + 1] == 's') return true;
  }
  return false;
}

// The first n characters of a UTF-8 text.
std::string CutChars(std::string s, size_t n) {
  size_t i = 0, chars = 0;
  while (i < s.size() && chars < n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  s.resize(i);
  return s;
}

// Integer bounds of 0 or more show rounded half up; a negative one is
// rounded to the nearest whole number as well (halves away from zero).
long long IntegerBound(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return v >= 0 ? static_cast<long long>(v + 0.5) : std::llround(v);
}

std::string Bounded(const std::string& text, const std::string& builtin, std::string_view textDefault,
                     std::initializer_list<std::pair<double, std::string_view>> bounds) {
  if (HasTextConversion(text)) {
    std::vector<modkit::LangArg> args;
    for (const auto& [v, fmt] : bounds) args.emplace_back(FormatBound(v, fmt));
    return modkit::FormatLangTextArgs(text, textDefault, args);
  }
  std::vector<modkit::LangArg> args;
  for (const auto& b : bounds) args.emplace_back(b.first);
  return modkit::FormatLangTextArgs(text, builtin, args);
}
}  // namespace

std::string FormatBound(double value, std::string_view format) {
  // Accept "%[-+ 0#]*[0-9]*(.[0-9]*)?[eEfFgG]" and nothing else.
  bool ok = format.size() >= 2 && format.size() <= 8 && format[0] == '%';
  size_t i = 1;
  while (ok && i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos) ++i;
  size_t digits = 0;
  while (ok && i < format.size() && format[i] >= '0' && format[i] <= '9') ++i, ++digits;
  if (ok && i < format.size() && format[i] == '.') {
    ++i;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
  }
  ok = ok && i + 1 == format.size() && std::string_view("eEfFgG").find(format[i]) != std::string_view::npos;
  char out[64];
  std::snprintf(out, sizeof out, ok ? std::string(format).c_str() : "%g", value);
  return out;
}

ModuleTexts ModuleTexts::Read(const std::filesystem::path& file, int lang) {
  ModuleTexts t;
  auto read = [&](std::string& field, std::string_view key, size_t length) {
    field = modkit::ReadLangString(file, lang, "main", key, field, length);
  };
  read(t.modulename, "modulename", 30);
  read(t.msgboxPrompt, "msgbox_prompt", 20);
  read(t.msgboxError, "msgbox_error", 20);
  read(t.msgboxInformation, "msgbox_information", 20);
  read(t.errSnIncorrect, "err_sn_incorrect", 100);
  read(t.errRecvData, "err_recv_data", 100);
  read(t.errStopByUser, "err_stop_by_user", 100);
  read(t.errCannotOpenCom, "err_cannot_open_com", 100);
  read(t.errCannotCommunicate, "err_cannot_communicate", 100);
  read(t.promptContinueUpload, "prompt_continue_upload", 100);
  read(t.errInstrIdIncorrect, "err_instrid_incorrect", 100);
  read(t.errCommunicationMode, "err_communication_mode", 100);
  read(t.errUnknownCode, "err_unknown", 100);
  read(t.vYes, "v_yes", 100);
  read(t.vNo, "v_no", 100);
  read(t.exportFailed, "export_failed", 100);
  read(t.defComment, "def_comment", 128);
  for (char& c : t.defComment)
    if (c == '\\') c = '\n';
  read(t.model, "model", 100);
  read(t.sn, "sn", 100);
  read(t.rangeErr1, "range_err_1", 100);
  read(t.rangeErr2, "range_err_2", 100);
  read(t.rangeErr3, "range_err_3", 100);
  read(t.rangeErr4, "range_err_4", 100);
  read(t.rangeErr5, "range_err_5", 100);
  read(t.rangeErr6, "range_err_6", 100);
  read(t.rangeFormatError, "range_format_error", 100);
  read(t.formatUserId, "format_userID", 200);
  read(t.formatPrintable, "format_printable", 200);
  read(t.formatNumeric, "format_numeric", 200);
  read(t.mustSelectOne, "must_select_one", 100);
  read(t.rangeLength, "range_length", 100);
  // The entry message's "err_unknown" shares its key with the result text of
  // start-up; the entry message is the plain one.
  t.errUnknown = HasTextConversion(t.errUnknownCode) || t.errUnknownCode.find('%') != std::string::npos
                     ? std::string("Unknown error.")
                     : t.errUnknownCode;
  read(t.msgInvalidIp, "msg_invalid_ip", 100);
  read(t.msgInvalidPassword, "msg_invalid_passowrd", 100);
  read(t.msgInvalidSn, "msg_invalid_sn", 100);
  read(t.msgNotEqual, "msg_not_equal", 100);
  read(t.msgSensorChanged, "msg_sensor_changed", 256);
  return t;
}

UserMessage ResultMessage(int code, const ModuleTexts& t, const std::string& openProblem) {
  switch (code) {
    case kResultSnIncorrect: return {t.errSnIncorrect, t.msgboxError, MessageIcon::Error};
    case kResultRecvData: return {t.errRecvData, t.msgboxError, MessageIcon::Error};
    case kResultStopByUser: return {t.errStopByUser, t.msgboxInformation, MessageIcon::Information};
    case kResultInstrIdIncorrect: return {t.errInstrIdIncorrect, t.msgboxError, MessageIcon::Error};
    case kResultCommunicationMode: return {t.errCommunicationMode, t.msgboxError, MessageIcon::Error};
    case kResultCannotOpenCom:
      return {modkit::WithOpenProblem(t.errCannotOpenCom, openProblem), t.msgboxError, MessageIcon::Error};
    case kResultCannotCommunicate:
      return {modkit::WithOpenProblem(t.errCannotCommunicate, openProblem), t.msgboxError, MessageIcon::Error};
    default:
      return {CutChars(modkit::FormatLangText(t.errUnknownCode, "Unknown Error(%d).", code), 127), t.msgboxInformation,
              MessageIcon::Information};
  }
}

std::optional<std::string> RangeMessage(const RangeDef& rule, bool notice, const ModuleTexts& t) {
  using namespace range;
  const bool lower = rule.flags & (kMin | kId4Min);
  const bool upper = rule.flags & (kMax | kId4Max);
  const bool integer = rule.flags & kIsInt;
  const std::string_view lowFmt = notice ? std::string_view("%g") : std::string_view(rule.minFormat);
  const std::string_view highFmt = notice ? std::string_view("%g") : std::string_view(rule.maxFormat);
  std::string text;
  if (lower && upper) {
    text = integer ? modkit::FormatLangText(t.rangeErr2, "%d%d", IntegerBound(rule.min), IntegerBound(rule.max))
                   : Bounded(t.rangeErr1, "%.3f%.3f", kBetweenText, {{rule.min, lowFmt}, {rule.max, highFmt}});
  } else if (upper) {
    text = integer ? modkit::FormatLangText(t.rangeErr6, "%d", IntegerBound(rule.max))
                   : Bounded(t.rangeErr5, "%.3f", kOneBoundText, {{rule.max, highFmt}});
  } else if (lower) {
    text = integer ? modkit::FormatLangText(t.rangeErr4, "%d", IntegerBound(rule.min))
                   : Bounded(t.rangeErr3, "%.3f", kOneBoundText, {{rule.min, lowFmt}});
  } else if (rule.flags & (kUserId | kSiteId)) {
    text = t.formatUserId;
  } else if (!notice && (rule.flags & kIpAddress)) {
    text = t.msgInvalidIp;
  } else if (!notice && (rule.flags & kPassword)) {
    text = t.msgInvalidPassword;
  } else if (rule.flags & kLen) {
    text = LengthMessage(rule.len, t);
  } else {
    text = modkit::FormatLangText(t.errUnknown, "");
  }
  return CutChars(std::move(text), 200);
}

std::string ResolutionMessage(int decimals, std::string_view displayFormat, const ModuleTexts& t) {
  const int d = decimals < 0 ? 0 : decimals > 15 ? 15 : decimals;
  std::string step = CutChars(FormatBound(std::pow(10.0, -d), displayFormat), 63);
  return modkit::FormatLangText(t.rangeFormatError, "%s", step);
}

std::string NotEqualMessage(long long value, const ModuleTexts& t) {
  return modkit::FormatLangText(t.msgNotEqual, "%d", value);
}

std::string LengthMessage(int length, const ModuleTexts& t) {
  return modkit::FormatLangText(t.rangeLength, "%d", length);
}

}  // namespace cfgpro
