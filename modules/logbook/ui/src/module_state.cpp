#include "module_state.h"

#include <cstdio>

#include "logbook/event_time.h"
#include "logbook/lang_texts.h"
#include "platform/text.h"

namespace logbook_ui {

namespace {

std::u16string U(const std::string& s) { return velmora::utf8ToUtf16(s); }

std::u16string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return U(buf);
}

}  // namespace

namespace {
ModuleState*& Instance() {
  static ModuleState own;
  static ModuleState* current = &own;
  return current;
}
}  // namespace

ModuleState& Module() { return *Instance(); }

void UseModuleInstance(ModuleState* state) { Instance() = state; }

void ResetModule() {
  ModuleState& m = Module();
  DatalogHooks hooks = std::move(m.hooks);
  m.~ModuleState();
  new (&m) ModuleState();
  m.hooks = std::move(hooks);
}

logbook::SensorContext ModuleState::Context() const {
  logbook::SensorContext ctx;
  ctx.sensorTable = sensors.get();
  ctx.radiationInSv = record.useSvUnit != 0;
  ctx.instrument = &record;
  return ctx;
}

QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Until the core's sheet is there, a plain sheet: index, date and time, one
// column per measurement; the time filter range is the whole event.
void FallbackBuildSheet(logbook::EventAll& event, const logbook::SensorContext& ctx) {
  using logbook::DatalogItem;
  auto& sheet = event.sheet;
  sheet.DropSheets();
  const size_t records = event.downloaded ? event.GetRecordCount() : 0;
  const uint32_t columns = event.GetMeasureColumnCount();
  if (records == 0 || event.sensors.empty() || columns == 0) return;
  logbook::DatalogRow head;
  head.push_back({logbook::GetLangText(u"list_title_index"), {}, logbook::kNoBackColor, 0});
  head.push_back({logbook::GetLangText(u"list_title_datetime"), {}, logbook::kNoBackColor, 0});
  if (head[0].text.empty()) head[0].text = u"Index";
  if (head[1].text.empty()) head[1].text = u"Date/Time";
  struct Col {
    size_t sensor;
    int n;
  };
  std::vector<Col> cols;
  for (size_t s = 0; s < event.sensors.size(); ++s) {
    const auto& sensor = event.sensors[s];
    std::string name = "Unknown";
    if (ctx.sensorTable) ctx.sensorTable->GetSensorName(sensor.sensorId(), sensor.subId(), name);
    std::string unit = Module().units ? Module().units->GetUnitName(sensor.unitCode()) : "";
    std::u16string group = U(unit.empty() ? name : name + "(" + unit + ")");
    for (int n = 0; n < sensor.measureColumnCount; ++n) {
      std::u16string m = event.GetMeasureName(n, static_cast<uint8_t>(sensor.GetMeasureMask(event.header)));
      head.push_back({group + u"\n" + (m.empty() ? u"Value" : m), {}, logbook::kNoBackColor, 0});
      cols.push_back({s, n});
    }
  }
  sheet.recordSheet.reserve(records + 1);
  sheet.recordSheet.push_back(std::move(head));
  const double start = logbook::EventTimeToOleDate(event.GetStartTime()).value_or(0);
  const double period = event.GetSamplePeriod() / 86400.0;
  for (size_t r = 0; r < records; ++r) {
    logbook::DatalogRow row;
    row.reserve(2 + cols.size());
    row.push_back({U(std::to_string(r + 1)), double(r + 1), logbook::kNoBackColor, 0});
    double t = start + period * static_cast<double>(r);
    std::u16string tt;
    if (auto p = logbook::PartsFromOleDate(t)) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", p->year, p->month, p->day, p->hour, p->minute,
                    p->second);
      tt = U(buf);
    }
    row.push_back({tt, t, logbook::kNoBackColor, 0});
    for (size_t c = 0; c < cols.size(); ++c) {
      size_t slot = r * columns + c;
      const auto& sensor = event.sensors[cols[c].sensor];
      if (slot >= event.records.size() || sensor.GetValueStatus(event.records[slot]) != 0) {
        row.push_back({u"---", {}, logbook::kNoBackColor, 0});
        continue;
      }
      double v = sensor.GetDisplayValue(event.records[slot], false, false, ctx);
      row.push_back({Format("%.2f", v), v, logbook::kNoBackColor, 0});
    }
    sheet.recordSheet.push_back(std::move(row));
  }
  sheet.firstRowTime = start;
  sheet.lastRowTime = start + period * static_cast<double>(records - 1);
  if (sheet.gridFilter.ranges.empty()) {
    sheet.gridFilter.kind = logbook::views::kFilterDates;
    sheet.gridFilter.ranges.push_back({sheet.firstRowTime, sheet.lastRowTime, {}, 0});
  }
}

std::u16string FallbackSummary(const logbook::EventAll& event, std::vector<int>& widths) {
  widths = {2000, 2500};
  std::u16string text = logbook::GetLangText(u"summary");
  if (text.empty()) text = u"Summary";
  text += u"\r\n";
  auto line = [&](const char16_t* key, const char16_t* fallback, const std::u16string& value) {
    std::u16string label = logbook::GetLangText(key);
    text += (label.empty() ? std::u16string(fallback) : label) + u"\t" + value + u"\r\n";
  };
  line(u"begin_time", u"Begin", logbook::FormatEventStartText(event.GetStartTime()));
  line(u"end_time", u"End", logbook::FormatEventStartText(event.GetEndTime()));
  line(u"sample_period", u"Sample Period(s)", U(std::to_string(event.GetSamplePeriod())));
  line(u"record_number", u"Number of Records", U(std::to_string(event.GetRecordCount())));
  return text;
}

void InstallDatalogHooks(DatalogHooks& hooks) {
  if (!hooks.buildSheet) hooks.buildSheet = FallbackBuildSheet;
  if (!hooks.summary) hooks.summary = FallbackSummary;
}

}  // namespace logbook_ui
