/*
 * Turns the identity fields of an event and its sensors into display text: firmware, serial
 * numbers, sensor names with units, and the tab-separated rows of per-sensor values. The model
 * letter decides where a field lies and how it is written, while the context supplies the
 * instrument and the name and unit tables. Any of these may be absent, and the code then falls
 * back to a fixed text or another layout. FormatSensorRow brings the parts together: it picks a
 * slot of the sensor record, reads it with SlotAt and has FormatValue turn it into a cell.
 */
#include "logbook/identity_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corehelp/input_module_data.h"
#include "logbook/event_all.h"
#include "logbook/number_text.h"
#include "logbook/value_decode.h"
#include "modkit/sensor_tables.h"
#include "platform/text.h"

namespace logbook {
namespace {

// An 8-bit text field of the instrument: up to its first zero byte, never
// past the field, widened from the system code page.
std::u16string AnsiField(const uint8_t* p, size_t n) {
  const char* c = reinterpret_cast<const char*>(p);
  return velmora::ansiToUtf16(std::string_view(c, strnlen(c, n)));
}

std::u16string FromPrintf(const char* text) { return velmora::ansiToUtf16(text); }

std::u16string WideField(const char16_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::u16string(p, len);
}

float FloatAt(const SensorInfo& s, size_t off) {
  float f;
  // Copied bytewise because the offset need not be aligned for a float; the bytes are taken in the
  // host's order.
  std::memcpy(&f, s.record.data() + off, 4);
  return f;
}

}  // namespace

bool SensorContext::GasMonitor() const { return instrument && instrument->extra.gasMonitor == 1; }

std::u16string CutCell(std::u16string text) {
  if (text.size() > kCellUnits) text = velmora::cutToUnits(text, kCellUnits + 1);
  return text;
}

std::u16string FormatModelName(const InputModuleData* d) {
  return d ? WideField(d->modelName, std::size(d->modelName)) : std::u16string();
}

std::u16string FormatProductName(const InputModuleData* d) {
  return d ? WideField(d->productName, std::size(d->productName)) : std::u16string();
}

uint32_t GetTextWidthTwips(std::u16string_view text, const TextMeasurer* m) {
  if (!m) return 0;
  const int ppi = m->PixelsPerInch();
  if (ppi <= 0) return 0;
  // The extent comes back as a 16-bit width.
  uint32_t w = static_cast<uint16_t>(m->TabbedTextWidth(text));
  // Adds one average character as margin. Ten characters 70 pixels wide become 77, which at 96
  // pixels per inch is 1155 twips.
  if (!text.empty()) w += w / static_cast<uint32_t>(text.size());
  return static_cast<uint32_t>(uint64_t{w} * 1440 / static_cast<uint32_t>(ppi));
}

std::string ConvertUtf8ToAnsi(std::string_view utf8, int n) {
  // The limit n counts UTF-8 bytes, not characters; zero or less means the whole text.
  if (n > 0 && static_cast<size_t>(n) < utf8.size()) utf8 = utf8.substr(0, static_cast<size_t>(n));
  return velmora::utf16ToAnsi(velmora::utf8ToUtf16(utf8));
}

std::u16string EventAll::FormatFirmware(const SensorContext& ctx) const {
  const auto& b = header.bytes;
  // Sixteen bytes just hold the longest result, 15 characters and the terminator, when all three
  // numbers print as -128.
  char text[16];
  auto s = [&b](size_t i) { return static_cast<int>(static_cast<int8_t>(b[i])); };
  if (header.ModelLetter() == 'F')
    std::snprintf(text, sizeof text, "V%d.%02d%c", s(22), s(23), static_cast<char>(b[24]));
  else if (header.IsHLFamily())
    std::snprintf(text, sizeof text, "V%d.%02d%c", s(24), s(25), static_cast<char>(b[26]));
  else if (ctx.instrument && InputModuleData_IsHolbeck(ctx.instrument))
    std::snprintf(text, sizeof text, "%c%c%c%c", b[8], b[9], b[10], b[11]);
  else {
    // Accepts a digit as a character or as a plain number: '3', 1, '5' and the letter 'B' give
    // "V3.15B".
    auto digit = [&s](size_t i) { return s(i) >= 48 ? s(i) - 48 : s(i); };
    std::snprintf(text, sizeof text, "V%d.%d%d%c", digit(8), digit(9), digit(10), static_cast<char>(b[11]));
  }
  // A zero letter ends the text there, as it did in the 8-bit buffer.
  return FromPrintf(text);
}

std::u16string EventAll::FormatUnitSerial() const {
  const auto& b = header.bytes;
  const char letter = header.ModelLetter();
  // Bit 0 of byte 76 says that a ten-character serial is present, split over bytes 3..7 and
  // 71..75. 0xFF has that bit set too but does not count, and the older-style hex form below is
  // used.
  if (header.IsEKFamily() && (b[76] & 1) && b[76] != 0xFF) {
    uint8_t ten[10];
    std::copy_n(b.begin() + 3, 5, ten);
    std::copy_n(b.begin() + 71, 5, ten + 5);
    return AnsiField(ten, 10);
  }
  if (letter == 'F') return AnsiField(b.data() + 12, 10);
  if (header.IsHLFamily()) return AnsiField(b.data() + 12, 12);
  char text[32];
  // Bytes 3 and 4 form one number: 01 2A 00 1B FF prints as "12A-001BFF".
  std::snprintf(text, sizeof text, "%03X-%02X%02X%02X", b[3] * 256 + b[4], b[5], b[6], b[7]);
  return FromPrintf(text);
}

// Returns false with out emptied for models other than F, H and L. A serial of exactly ten
// characters gets a prefix, so "1234567890" becomes "S01234567890" or "SC1234567890"; other
// lengths stay as they are.
bool SensorInfo::FormatSerial(const EventHeader& header, std::u16string& out) const {
  out.clear();
  std::u16string text;
  if (header.ModelLetter() == 'F')
    text = AnsiField(record.data() + 136, 10);
  else if (header.IsHLFamily())
    text = AnsiField(record.data() + 167, 16);
  else
    return false;
  if (text.size() > 20) text.resize(20);
  if (text.size() == 10) {
    // The prefix tells the sensor's maker line apart by the instrument's id.
    InputModuleData probe{};
    // The probe carries nothing but the id; its other fields are zero.
    probe.id = header.GetInstrumentId();
    const bool s0 = InputModuleData_Is3GPID(&probe) || InputModuleData_IsPellum3(&probe) || InputModuleData_Is7HV(&probe);
    out = (s0 ? u"S0" : u"SC") + text;
  } else {
    out = std::move(text);
  }
  return true;
}

std::u16string SensorInfo::FormatName(const EventHeader& header, const SensorContext& ctx) const {
  // The 'F' name field has no terminator of its own: ten bytes at most.
  if (header.ModelLetter() == 'F') return AnsiField(record.data() + 146, 10);
  std::string name;
  if (ctx.sensorTable) ctx.sensorTable->GetSensorName(sensorId(), subId(), name);
  // Covers both a missing table and a lookup that left the name empty.
  if (name.empty()) return u"Unknown";
  return CutCell(velmora::utf8ToUtf16(name));
}

std::u16string SensorInfo::FormatNameWithUnit(const EventHeader& header, const SensorContext& ctx) const {
  std::u16string name = FormatName(header, ctx);
  uint8_t code = unitCode();
  if (IsGamma(ctx)) code = InputModuleData_GetGammaUnit(ctx.instrument, code);
  std::u16string unit = ctx.unitTable ? velmora::utf8ToUtf16(ctx.unitTable->GetUnitName(code)) : u"N/A";
  // Strips leading white space; a unit of nothing else becomes empty, and the name then goes out
  // without parentheses.
  const size_t first = unit.find_first_not_of(u" \t\r\n\v\f");
  unit.erase(0, first == std::u16string::npos ? unit.size() : first);
  if (unit.empty()) return CutCell(std::move(name));
  return CutCell(name + u"(" + unit + u")");
}

uint64_t SensorInfo::SlotAt(size_t off) const {
  uint64_t v = 0;
  // Builds the value low byte first on any host; bytes beyond the end of the record count as zero.
  for (size_t i = 0; i < 8 && off + i < record.size(); ++i) v |= uint64_t{record[off + i]} << (8 * i);
  return v;
}

std::u16string SensorInfo::GasNameText() const { return AnsiField(record.data() + 77, IsHLFamily() ? 16 : 17); }

std::u16string SensorInfo::FormatValue(uint64_t raw, const SensorContext& ctx) const {
  // The status is tested before decoding, so a raw word with a nonzero status shows no number.
  if (GetValueStatus(raw) != 0) return u"N/A";
  const double x = GetDisplayValue(raw, false, true, ctx);
  if (Is3DPosition(ctx)) return FormatWorkerDown(x);
  return CutCell(FormatValueText(GetValueFormat(false, true, ctx), x));
}

// Makes one cell per sensor, each led by a tab, for the value that bit selects. A sensor whose
// alarm mask lacks the bit still gets "N/A", which keeps the columns in line with the sensor list.
std::u16string EventAll::FormatSensorRow(uint16_t bit, const SensorContext& ctx) const {
  const bool g = ctx.GasMonitor();
  const char letter = header.ModelLetter();
  std::u16string out;
  for (const SensorInfo& s : sensors) {
    out += u'\t';
    const uint16_t m = s.alarmMask();
    if (!(m & bit)) {
      out += u"N/A";
      continue;
    }
    std::u16string cell;
    switch (bit) {
      // Gas monitors keep these values in eight-byte slots from offset 21 on; other instruments
      // have theirs from 96 on. The cases with a single offset use it for both.
      case 0x001: cell = s.FormatValue(s.SlotAt(g ? 21 : 96), ctx); break;
      case 0x002: cell = s.FormatValue(s.SlotAt(g ? 29 : 104), ctx); break;
      case 0x004: cell = s.FormatValue(s.SlotAt(g ? 37 : 112), ctx); break;
      case 0x008: cell = s.FormatValue(s.SlotAt(45), ctx); break;
      case 0x010: cell = s.FormatValue(s.SlotAt(g ? 53 : 120), ctx); break;
      case 0x020: cell = s.FormatValue(s.SlotAt(61), ctx); break;
      case 0x040: cell = s.FormatValue(s.SlotAt(69), ctx); break;
      case 0x080:
        if (g) {
          cell = s.GasNameText();
          // These instruments show the gas name alone; others add a number in parentheses, whose
          // place and type depend on the family.
          if (!(ctx.instrument && InputModuleData_Is3GPID(ctx.instrument))) {
            cell += u'(';
            if (letter == 'F')
              AppendFixed(cell, FloatAt(s, 162), 2);
            else if (s.IsHLFamily())
              AppendFixed(cell, FloatAt(s, 153), 2);
            else
              AppendFixed(cell, (s.record[94] | s.record[95] << 8) / 10.0, 1);
            cell += u')';
          }
        } else {
          // The raw value counts tenths: 105 is 10.5.
          cell = FormatFixed(static_cast<double>(s.RawValueAt(128)) / 10.0, 1);
        }
        break;
      case 0x100:
        // The gas name shares the low-low slot; with both bits set the slot
        // holds the name's tail, not a limit.
        cell = s.HasLowLowLimit() ? s.FormatValue(s.SlotAt(85), ctx) : u"N/A";
        break;
      default: cell = u"N/A"; break;
    }
    out += CutCell(std::move(cell));
  }
  out += u"\r\n";
  return out;
}

}  // namespace logbook
