/*
 * Writes the summary of a recorded event as tab-separated text, raising column widths on the way,
 * and builds the cells of its TWA/STEL table. FormatSummary and FormatSummaryL both run a
 * SummaryBuilder, whose lFamily flag overrides most choices made by model letter. Build writes the
 * general blocks and hands over to SensorTable, which calls BuildSheet before it reads peaks,
 * valleys and averages. BuildTwaStelColumns adds data rows only after BuildTwaStelHeads has
 * returned true.
 */
#include <algorithm>
#include <cstring>

#include "corehelp/input_module_data.h"
#include "logbook/event_all.h"
#include "logbook/identity_texts.h"
#include "logbook/lang_texts.h"
#include "logbook/number_text.h"
#include "platform/text.h"

namespace logbook {
namespace {

constexpr char16_t kCrLf[] = u"\r\n";
const std::u16string kDashes(60, u'-');

std::u16string T(std::u16string_view key) { return GetLangText(key); }

// A null instrument fails the test, so callers need no check of their own.
bool Is(const InputModuleData* d, int (*test)(const InputModuleData*)) { return d && test(d); }

// A header text field of the instrument, widened from the system code page.
std::u16string HeaderText(const EventHeader& h, size_t off, size_t n) {
  const char* p = reinterpret_cast<const char*>(h.bytes.data() + off);
  // A field may fill all n bytes without a terminator, hence the bounded length.
  return velmora::ansiToUtf16(std::string_view(p, strnlen(p, n)));
}

std::u16string DateText(const InputModuleData* instrument, const uint8_t* bytes, int count) {
  // Zeroed, so the result is an empty string if the formatter writes nothing.
  char16_t buf[256] = {};
  InputModuleData_FormatDateTimeBin(instrument, buf, 256, bytes, count);
  return std::u16string(buf);
}

// Lives for one call, as it holds references to the caller's objects. It is initialised by
// position, so the order of the fields matters.
struct SummaryBuilder {
  EventAll& e;
  std::u16string& out;
  std::vector<uint32_t>& widths;
  const SensorContext& ctx;
  const TextMeasurer* measurer;
  bool lFamily;

  void Raise(size_t column, std::u16string_view text) {
    // Without a measurer the widths stay at zero. Column 0 is the label, column i + 1 is sensor i.
    if (!measurer || column >= widths.size()) return;
    widths[column] = std::max(widths[column], GetTextWidthTwips(text, measurer));
  }

  // CRLF, label, TAB, value: one event line.
  void Line(std::u16string_view key, std::u16string_view value) {
    // The line break comes first, so a run of these lines ends without one and the next block has
    // to add it. The value is not measured.
    const std::u16string label = T(key);
    Raise(0, label);
    out += kCrLf;
    out += label;
    out += u'\t';
    out += value;
  }

  // A sensor-table row; measured rows raise the widths of every sensor
  // column but the last.
  template <typename CellOf>
  void TableRow(std::u16string_view key, bool measureLabel, bool measureCells, CellOf cellOf) {
    const std::u16string label = T(key);
    if (measureLabel) Raise(0, label);
    out += label;
    // Calls cellOf once per sensor, in order; the statistics rows count on that. With three
    // sensors, widths 1 and 2 can grow here and width 3 stays as it is.
    for (size_t i = 0; i < e.sensors.size(); ++i) {
      const std::u16string cell = CutCell(cellOf(e.sensors[i]));
      if (measureCells && i + 1 < e.sensors.size()) Raise(i + 1, cell);
      out += u'\t';
      out += cell;
    }
    out += kCrLf;
  }

  void SettingRow(std::u16string_view key, uint16_t bit) {
    const std::u16string label = T(key);
    Raise(0, label);
    out += label;
    // No tab or line break is added here, so the formatted row has to bring its own.
    out += e.FormatSensorRow(bit, ctx);
  }

  std::u16string RunningModeWord() const {
    const InputModuleData* d = ctx.instrument;
    switch (e.GetRunningMode()) {
      case 0: return T(u"v_search_mode");
      case 1: return T(Is(d, InputModuleData_Is3GPID) || Is(d, InputModuleData_IsKorrin2) ? u"v_hygiene_mode" : u"v_safty_mode");
      case 2: return T(Is(d, InputModuleData_IsKorrin2) ? u"v_tube_mode2" : u"v_tube_mode");
      case 3: return T(Is(d, InputModuleData_IsKorrin2) ? u"v_tube_stel_mode2" : u"v_tube_stel_mode");
      // An unlisted mode gives an empty word, unlike the datalog mode and stop reason, which fall
      // back to v_unknown.
      default: return {};
    }
  }

  // The same number reads differently by family: mode 2 is v_periodic under fhRule and v_snapshot
  // otherwise.
  std::u16string DatalogModeWord(bool fhRule) const {
    const uint8_t m = e.header.GetDatalogMode();
    static constexpr const char16_t* kFH[] = {u"v_auto", u"v_manual", u"v_periodic", u"v_schedule", u"v_snapshot",
                                              u"v_event_driven"};
    static constexpr const char16_t* kOthers[] = {u"v_continuous", u"v_event_driven", u"v_snapshot"};
    if (fhRule) return T(m < std::size(kFH) ? kFH[m] : u"v_unknown");
    return T(m < std::size(kOthers) ? kOthers[m] : u"v_unknown");
  }

  std::u16string StopReasonWord(uint8_t v) const {
    static constexpr const char16_t* kWords[] = {
        nullptr, u"v_memory_full", u"v_sensor_failure", u"v_battery_low", u"v_stop_by_user",
        u"v_pause_in_menu_mode", u"v_pause_in_communication_mode", u"v_power_down", u"v_schedule_stop",
        u"v_event_full", u"v_event_driven_timeout", u"v_pause_in_diagnostic_mode", u"v_change_measure_gas",
        u"v_policy_enforcement_check", u"v_ombrel2_communication_mode", u"v_dc_communication_mode"};
    // Reason 0 has a null entry and must not reach T. The table ends at 15, so a four-bit reason
    // always fits, while one read from a whole byte may run past it.
    return T(v > 0 && v < std::size(kWords) ? kWords[v] : u"v_unknown");
  }

  void Build() {
    const char letter = e.header.ModelLetter();
    const auto& h = e.header;
    const InputModuleData* d = ctx.instrument;
    const bool g = ctx.GasMonitor();
    // Packs two fields: bits 2 and 3 are the datalog type, the upper four the stop reason. 0x4C
    // gives type 3, v_schedule, and reason 4, v_stop_by_user.
    const uint8_t status = h.u8(23);
    // Must come before the first Raise, which ignores columns beyond the vector. Earlier contents
    // of widths and out are replaced.
    widths.assign(e.sensors.size() + 1, 0);

    out = T(u"summary");
    out += kCrLf;
    out += kDashes;
    Line(u"unit_name", FormatProductName(d) + u"(" + FormatModelName(d) + u")");
    Line(u"unit_sn", e.FormatUnitSerial());
    Line(u"unit_firmware_ver", e.FormatFirmware(ctx));
    out += kCrLf;
    out += kDashes;

    if (lFamily || !((letter == 'K' || letter == 'C') && g)) Line(u"running_mode", RunningModeWord());
    // Letters F and H get this per sensor in SensorTable instead.
    if (!lFamily && letter != 'F' && letter != 'H' && letter != 'K')
      Line(u"measure_type", e.FormatMeasureType(h.u8(13)));
    if (lFamily || (letter != 'C' && letter != 'K')) Line(u"datalog_mode", DatalogModeWord(lFamily || letter == 'F' || letter == 'H'));
    // The unsigned cast keeps a byte of 0x80 or more from comparing as negative where char is
    // signed, and so passing as a letter up to E.
    if (!lFamily && static_cast<uint8_t>(letter) <= 'E') {
      static constexpr const char16_t* kTypes[] = {u"v_auto", u"v_manual", u"v_periodic", u"v_schedule"};
      // Mode 2 is v_snapshot for letter E, where the type bits are not shown.
      Line(u"datalog_type", letter == 'E' && h.GetDatalogMode() == 2 ? std::u16string(u"N/A") : T(kTypes[status >> 2 & 3]));
    }
    if (lFamily || letter != 'K') Line(u"diagnostic_mode", T(e.IsDiagnosticMode() ? u"v_yes" : u"v_no"));
    const bool byte62 = lFamily || letter == 'F' || letter == 'H';
    Line(u"stop_reason", StopReasonWord(byte62 ? h.u8(62) : static_cast<uint8_t>(status >> 4)));
    out += kCrLf;
    out += kDashes;
    out += kCrLf;

    // Zero means the model has no ID fields, and the whole block is left out.
    size_t siteAt = 0, userAt = 0;
    if (lFamily || letter == 'F' || letter == 'H')
      siteAt = 34, userAt = 42;
    else if (letter == 'E' || letter == 'K')
      siteAt = 38, userAt = 47;
    if (siteAt) {
      const std::u16string site = T(u"site_id"), user = T(u"user_id");
      Raise(0, site);
      Raise(0, user);
      out += site + u"\t" + HeaderText(h, siteAt, 8) + kCrLf;
      out += user + u"\t" + HeaderText(h, userAt, 8) + kCrLf;
      out += kDashes;
      out += kCrLf;
    }

    const EventTime start = e.GetStartTime(), end = e.GetEndTime();
    // Unlike Line, this puts the line break at the end, because the block above has already
    // started a fresh line.
    auto timeLine = [&](std::u16string_view key, std::u16string value) {
      const std::u16string label = T(key);
      Raise(0, label);
      out += label + u"\t" + value + kCrLf;
    };
    timeLine(u"begin_time", DateText(d, start.data(), 6));
    timeLine(u"end_time", DateText(d, end.data(), 6));
    std::u16string n;
    AppendInt(n, e.GetSamplePeriod());
    timeLine(u"sample_period", n);
    // AppendUInt adds to what is there: without the clear, a period of 60 and 100 records would
    // read 60100.
    n.clear();
    AppendUInt(n, e.GetRecordCount());
    timeLine(u"record_number", n);

    // An event that is not downloaded ends after its times. One without sensors or measure columns
    // ends after the closing dashes.
    if (!e.downloaded) return;
    out += kDashes;
    out += kCrLf;
    if (e.sensors.empty() || e.GetMeasureColumnCount() == 0) return;
    SensorTable(letter, g);
  }

  void SensorTable(char letter, bool g) {
    const auto& h = e.header;
    const InputModuleData* d = ctx.instrument;
    const bool fumigation = Is(d, InputModuleData_IsFumigation);
    TableRow(u"sensor", false, true, [&](const SensorInfo& s) { return s.FormatNameWithUnit(h, ctx); });
    if (lFamily || letter == 'F' || letter == 'H') {
      TableRow(u"sensor_sn", false, true, [&](const SensorInfo& s) {
        std::u16string text;
        s.FormatSerial(h, text);
        return text;
      });
      TableRow(u"measure_type", false, true,
               [&](const SensorInfo& s) { return e.FormatMeasureType(static_cast<uint8_t>(s.GetMeasureMask(h))); });
    }
    if (g) {
      const bool ekfh = letter == 'E' || letter == 'F' || letter == 'H' || letter == 'K';
      SettingRow(u"span", 0x001);
      // Rows are chosen by model because not all have each setting. The bit picks the value and
      // the key only labels it, so the two must be changed together.
      if ((lFamily || ekfh) && !fumigation) SettingRow(u"span_h", 0x008);
      SettingRow(u"low_alarm", 0x002);
      if (lFamily || letter == 'H') SettingRow(u"lowlow_alarm", 0x100);
      SettingRow(u"high_alarm", 0x004);
      SettingRow(u"over_alarm", 0x010);
      if (lFamily || (!fumigation && letter != 'K')) {
        SettingRow(u"stel_alarm", 0x020);
        SettingRow(u"twa_alarm", 0x040);
      }
      if (lFamily || letter == 'E' || letter == 'F' || letter == 'H') SettingRow(u"Measurement_Gas", 0x080);
    } else {
      // The same bits carry other labels here: 0x001 is the background instead of the span, and
      // 0x080 the cf_alarm row instead of the measurement gas.
      if (e.GetRunningMode() == 0) {
        SettingRow(u"back_ground", 0x001);
        SettingRow(u"cf_alarm", 0x080);
      } else {
        SettingRow(u"low_alarm", 0x002);
        SettingRow(u"high_alarm", 0x004);
      }
      SettingRow(u"over_alarm", 0x010);
    }
    const bool packed = lFamily || letter == 'H';
    auto packedTime = [&](const SensorInfo& s, size_t off) {
      // Four bytes, lowest first: 01 02 03 84 gives 0x84030201. The top byte is cast before the
      // shift, since 0x84 << 24 does not fit a signed int.
      const uint32_t p = s.record[off] | s.record[off + 1] << 8 | s.record[off + 2] << 16 |
                         static_cast<uint32_t>(s.record[off + 3]) << 24;
      const EventTime t = UnpackDateTime32(p);
      return DateText(d, t.data(), 6);
    };
    TableRow(u"cal_time", true, true, [&](const SensorInfo& s) {
      // Packed models keep the time as four bytes at 157, the others as five date bytes at 15.
      return packed ? packedTime(s, 157) : DateText(d, s.record.data() + 15, 5);
    });
    if (packed) TableRow(u"bump_time", true, true, [&](const SensorInfo& s) { return packedTime(s, 161); });

    if (e.GetRecordCount() == 0) return;
    // The statistics below are read from the sheet, so it has to be built first.
    e.BuildSheet(ctx);
    // Takes the newest entry of the sensor's list, or "N/A" if the list is missing or empty.
    auto last = [](const std::vector<std::vector<std::u16string>>& lists, size_t i) {
      return i < lists.size() && !lists[i].empty() ? lists[i].back() : std::u16string(u"N/A");
    };
    // Follows the sensor TableRow is on, since the callback gets no index. It must return to 0
    // before each row, or later rows would read past the lists and show "N/A".
    size_t i = 0;
    TableRow(u"peak", false, true, [&](const SensorInfo&) { return last(e.sheet.peakTexts, i++); });
    i = 0;
    TableRow(u"valley", false, true, [&](const SensorInfo&) { return last(e.sheet.valleyTexts, i++); });
    i = 0;
    TableRow(u"average", false, true, [&](const SensorInfo&) { return last(e.sheet.averageTexts, i++); });
  }
};

}  // namespace

void EventAll::FormatSummary(std::u16string& out, std::vector<uint32_t>& widths, const SensorContext& ctx,
                             const TextMeasurer* measurer) {
  // The letter L alone selects the family here; calling FormatSummaryL directly applies its rules
  // whatever the letter.
  if (header.ModelLetter() == 'L') return FormatSummaryL(out, widths, ctx, measurer);
  SummaryBuilder{*this, out, widths, ctx, measurer, false}.Build();
}

void EventAll::FormatSummaryL(std::u16string& out, std::vector<uint32_t>& widths, const SensorContext& ctx,
                              const TextMeasurer* measurer) {
  SummaryBuilder{*this, out, widths, ctx, measurer, true}.Build();
}

// Appends heads to cells and column counts to spans. If the table cannot be shown, it appends one
// message cell with a span of 1 and returns false.
bool EventAll::BuildTwaStelHeads(std::vector<DatalogItem>& cells, std::vector<int>& spans, const SensorContext& ctx) {
  BuildSheet(ctx);
  spans.push_back(1);
  sheet.twaStelFilters.clear();
  // Returns false so that a caller can report and leave in one statement.
  auto message = [&cells](std::u16string_view key) {
    DatalogItem d;
    d.text = T(key);
    cells.push_back(std::move(d));
    return false;
  };
  if (IsSiteIdMode() || IsDiagnosticMode() || GetRunningMode() == 2) return message(u"str_twastel_na_for_snap");
  if (!downloaded) return message(u"str_data_not_download");
  std::vector<const SensorInfo*> qualifying;
  // Both bits are required: a mask of 0x20 alone gives 0x20, not 0x60, and the sensor is passed
  // over.
  for (const SensorInfo& s : sensors)
    if ((s.alarmMask() & 0x60) == 0x60 && s.mainMeasurement >= 0) qualifying.push_back(&s);
  if (qualifying.empty() || !ctx.GasMonitor()) return message(u"str_no_sensor_support");
  if (records.empty() || sensors.empty() || GetMeasureColumnCount() == 0) return message(u"str_zero_record");

  const size_t first = cells.size();
  DatalogItem index, when;
  index.text = T(u"list_title_index");
  when.text = T(u"list_title_datetime");
  cells.push_back(index);
  cells.push_back(when);
  // Replaces the 1 meant for a message with 2, for index and time. Counting from first keeps this
  // right when cells was not empty on entry.
  spans.back() = static_cast<int>(cells.size() - first);
  for (const SensorInfo* s : qualifying) {
    std::u16string name = s->FormatNameWithUnit(header, ctx);
    // Cut before the suffix is added, so a long name cannot push out the TWA or STEL mark.
    if (name.size() > kCellUnits) name.resize(kCellUnits);
    // A dose rate shown in its larger unit is an accumulated dose once it
    // is averaged over time: its heads lose the first "/h".
    const bool dose = header.IsFHLFamily() && s->IsGamma(ctx) && (s->record[160] & 0x80) &&
                      s->mainMeasurement + 1 == s->measureColumnCount;
    spans.push_back(2);
    for (const char16_t* kind : {u"\n(TWA)", u"\n(STEL)"}) {
      DatalogItem head;
      head.text = name + kind;
      if (dose) {
        const size_t at = head.text.find(u"/h");
        if (at != std::u16string::npos) head.text.erase(at, 2);
      }
      cells.push_back(std::move(head));
      // One filter per head, in the same order: filter k belongs to cell first + 2 + k.
      FILTER_PAIRS f;
      f.from = 0.0;
      f.to = 0.0;
      sheet.twaStelFilters.push_back(f);
    }
  }
  // False without data columns, although the heads stay in cells; BuildTwaStelColumns relies on
  // this before it calls front().
  return !sheet.twaStelSheet.empty();
}

void EventAll::BuildTwaStelColumns(std::vector<DatalogItem>& cells, std::vector<int>& spans, const SensorContext& ctx) {
  if (!BuildTwaStelHeads(cells, spans, ctx)) return;
  const auto& cols = sheet.twaStelSheet;
  // The first column sets the row count, so the others must be at least as long.
  const size_t rows = cols.front().size();
  cells.reserve(cells.size() + rows * cols.size());
  // Cells go row by row: two rows of four columns add the four cells of row 0, then those of row
  // 1.
  for (size_t r = 0; r < rows; ++r)
    for (const auto& c : cols) cells.push_back(c[r]);
}

}  // namespace logbook
