#pragma once
// What every item family of the first-generation instruments shares: the
// wire's big-endian numbers and year byte, local-time seconds for the fleet
// record, the sensor value scaling, the summary's list text and labels, the
// ANSI texts of the instrument, and the reading of controls with the checks
// every typed number goes through.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cfgbasic/item_tables.h"
#include "platform/text.h"

namespace cfgbasic::items {

// ---- wire ----------------------------------------------------------------

// Big-endian, width 1..4, from offset. The caller has checked the reply's
// length; bytes past the span read as 0 all the same.
uint32_t GetBig(std::span<const uint8_t> bytes, size_t offset, size_t width);
// The instrument counts years from 2000 in one byte.
inline uint8_t YearByte(uint16_t year) { return uint8_t(year - 2000); }
inline uint16_t YearFromByte(uint8_t b) { return uint16_t(2000 + b); }
// The model code of the instrument record (byte 3 of the instrument id).
inline uint8_t ModelCode(const CfgbasicContext& ctx) { return uint8_t(ctx.record.id >> 24); }
inline bool IsAdministrator(const CfgbasicContext& ctx) { return ctx.record.accessMask == 0xFF; }

// ---- time ----------------------------------------------------------------

// Seconds since 1970 of the local date and time (the run time decides about
// daylight saving); 0 for a month or day of 0 or a year before 1900.
int64_t LocalSeconds(const SystemTime& t);
// The PC's local time now, seconds resolution.
SystemTime PcLocalTime();

// ---- sensor values -------------------------------------------------------

// raw / divisor in the sensor's number format.
inline std::string FormatRaw(const StruSensor& s, uint32_t raw) { return s.FormatValue(raw); }
// "integer part of scale * x + 0.5" (round true) or of scale * x; nullopt
// when the result is negative or above fieldMax, never a wrapped value.
std::optional<uint32_t> ScaledValue(double x, double scale, bool round, uint32_t fieldMax);

// ---- summary -------------------------------------------------------------

// A list of names on one summary line: "A, B; ". Nothing for no name. The
// last separator of this list becomes "; ", never one of an earlier line.
class ListText {
public:
  void Add(std::string_view name);
  std::string Text() const;

private:
  std::string text_;
};

// The label text of print position pos (empty when the registry has none).
std::string PrintLabel(const CfgbasicContext& ctx, const ControlList& print, size_t pos);
// Labels 0..count-1 when take is true, else count empty texts.
std::vector<std::string> PrintLabels(const CfgbasicContext& ctx, const ControlList& print, size_t count, bool take);

// "%s(%s)" of the sensor's name and the unit name of unitCode; a gamma
// sensor with radiation shown in sieverts names the sievert unit.
std::string SensorLabel(const CfgbasicContext& ctx, const StruSensor& s, uint8_t unitCode);
// The same with the sensor's own unit class.
std::string SensorLabel(const CfgbasicContext& ctx, const StruSensor& s);

// ---- texts ---------------------------------------------------------------

// An ANSI text of the instrument: up to the first NUL or the end of bytes,
// at most maxChars characters, as UTF-16.
std::u16string AnsiText(std::span<const uint8_t> bytes, size_t maxChars);
// The ANSI bytes of a text, at most maxBytes of them.
std::string AnsiBytes(std::u16string_view text, size_t maxBytes);
inline std::string Utf8(std::u16string_view t) { return velmora::utf16ToUtf8(t); }

// ---- record fields -------------------------------------------------------

// Stores value; true when it differed from the value held.
template <size_t N>
bool Store(ByteBlock<N>& block, Field f, uint32_t value) {
  if (block.Get(f) == value) return false;
  block.Set(f, value);
  return true;
}
template <size_t N>
bool StoreText(ByteBlock<N>& block, Field f, std::u16string_view text) {
  ByteBlock<N> probe = block;
  probe.SetText(f, text);
  if (probe.GetText(f) == block.GetText(f)) return false;
  block.SetText(f, text);
  return true;
}
// Marks the record changed by a reply (parse) or by the user (read).
inline void ReplyChanged(CfgbasicContext& ctx, bool changed) {
  if (changed) ctx.replyChanged = 1;
}
inline void ControlsChanged(CfgbasicContext& ctx, bool changed) {
  if (changed) ctx.controlsChanged = 1;
}

// ---- showing -------------------------------------------------------------

// Each does nothing for an id the control manager does not know.
void ShowText(CfgbasicContext& ctx, int id, std::string_view text);
void ShowCheck(CfgbasicContext& ctx, int id, bool checked);
void ShowRadio(CfgbasicContext& ctx, int id, int index);
void ShowCombo(CfgbasicContext& ctx, int id, int index);
void ShowTime(CfgbasicContext& ctx, int id, const SystemTime& t);

// ---- reading -------------------------------------------------------------

// nullopt for a missing control, and for a radio group without a checked
// button or a combo box without a selection: the stored value is kept then.
std::optional<int> ReadRadio(CfgbasicContext& ctx, int id);
std::optional<int> ReadCombo(CfgbasicContext& ctx, int id);
std::optional<bool> ReadCheck(CfgbasicContext& ctx, int id);
std::optional<SystemTime> ReadTime(CfgbasicContext& ctx, int id);
// The edit's text, at most 99 characters.
std::optional<std::string> ReadEditText(CfgbasicContext& ctx, int id);

enum class Typed { Ok, Rejected, Missing };

// A typed number through the control's range rule (ValidateControlText,
// reported in the context's mode, the edit coloured). Then the value must
// fit the field: one that does not is refused like a range failure, with
// the field's bounds as the rule.
// Integer text -> [lo, hi].
Typed ReadInteger(CfgbasicContext& ctx, int id, int64_t lo, int64_t hi, int64_t& out);
// Decimal text x -> integer part of scale * x (+ 0.5 when round), at most
// fieldMax. sensor and unit go to the range rule.
Typed ReadScaled(CfgbasicContext& ctx, int id, const StruSensor* sensor, uint8_t unit, double scale, bool round,
                 uint32_t fieldMax, uint32_t& out);
// A text through the range rule only (site and user ids, radiation limits
// that convert their own text).
Typed ReadCheckedText(CfgbasicContext& ctx, int id, std::string& out, const StruSensor* sensor = nullptr,
                      uint8_t unit = 10);

// Reports a value that does not fit [lo, hi] the way the context reports
// range failures.
void ReportOutOfField(CfgbasicContext& ctx, int id, double lo, double hi);
// "Must select one item." for the page of the control.
void ReportSelectOne(CfgbasicContext& ctx, int id);

// The run time's text-to-integer and text-to-double conversions.
int64_t TextToInteger(std::string_view text);
double TextToDouble(std::string_view text);

}  // namespace cfgbasic::items
