#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "corehelp/input_module_data.h"
#include "logbook/event_all.h"
#include "logbook/event_time.h"
#include "logbook/identity_texts.h"
#include "logbook/lang_texts.h"
#include "logbook/number_text.h"
#include "logbook/sheet_text.h"
#include "logbook/value_decode.h"
#include "platform/text.h"

#include <sys/mman.h>

namespace logbook {
namespace {

constexpr double kStelSeconds = 900.0;
constexpr double kTwaSeconds = 28800.0;
constexpr double kTwaInvalidLimit = 1200.0;

std::u16string NoBlanks(std::u16string text) {
  std::erase(text, u' ');
  return text;
}

DatalogItem TextItem(std::u16string text) {
  DatalogItem d;
  d.text = std::move(text);
  return d;
}

// A sheet of a million rows holds columns of tens of megabytes; backing them
// with huge pages saves most of the page faults of their first touch. The
// cells themselves are made row by row, while the row is written, so each
// column is walked once.
void ReserveColumn(std::vector<DatalogItem>& column, size_t cells) {
  constexpr size_t kHuge = size_t{2} << 20;
  column.reserve(cells);
  const size_t bytes = cells * sizeof(DatalogItem);
  if (bytes >= 2 * kHuge) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(column.data()) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(column.data()) + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

// What the cells of one sensor need, looked up once per build instead of once
// per cell.
struct SensorTraits {
  bool gamma = false;
  bool position3d = false;
  bool gammaDose = false;  // its last column shows the dose rate
  uint32_t firstColumn = 0;  // running column over all sensors
};

}  // namespace

// Date and time texts of the sheet rows. The instrument record's text is
// "%s %s" of its date and its time picture; each distinct day and each
// distinct time of day is formatted once, through records whose other
// picture is a constant, instead of once per row.
DateTimeTexts::DateTimeTexts(const InputModuleData* instrument) {
  if (instrument) base_ = *instrument;
  dateOnly_ = base_;
  timeOnly_ = base_;
  static constexpr char16_t kMark[] = u"'|'";
  std::fill(std::begin(dateOnly_.timeFormat), std::end(dateOnly_.timeFormat), u'\0');
  std::copy(std::begin(kMark), std::end(kMark), dateOnly_.timeFormat);
  std::fill(std::begin(timeOnly_.dateFormat), std::end(timeOnly_.dateFormat), u'\0');
  std::copy(std::begin(kMark), std::end(kMark), timeOnly_.dateFormat);
}

DateTimeTexts::~DateTimeTexts() = default;

bool DateTimeTexts::Append(std::u16string& out, const DateTimeParts& p) {
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59) {
    out += u"N/A";
    return false;
  }
  SystemTime t;
  t.wYear = static_cast<uint16_t>(p.year);
  t.wMonth = static_cast<uint16_t>(p.month);
  t.wDay = static_cast<uint16_t>(p.day);
  t.wHour = static_cast<uint16_t>(p.hour);
  t.wMinute = static_cast<uint16_t>(p.minute);
  t.wSecond = static_cast<uint16_t>(p.second);
  char16_t buf[256];
  const int32_t dayKey = (p.year * 16 + p.month) * 32 + p.day;
  auto day = days_.find(dayKey);
  if (day == days_.end()) {
    std::optional<std::u16string> text;
    if (InputModuleData_FormatDateTime(&dateOnly_, t, buf, 256)) {
      std::u16string s(buf);
      // The text ends with the separator blank and the constant "|".
      if (s.size() >= 2) text = s.substr(0, s.size() - 2);
    }
    day = days_.emplace(dayKey, std::move(text)).first;
  }
  auto& clock = times_[p.hour * 3600 + p.minute * 60 + p.second];
  if (!clock.known) {
    clock.known = true;
    if (InputModuleData_FormatDateTime(&timeOnly_, t, buf, 256)) {
      std::u16string s(buf);
      if (s.size() >= 2) clock.text = s.substr(2);
    }
  }
  if (!day->second || !clock.text) {
    out += u"N/A";
    return false;
  }
  out += *day->second;
  out += u' ';
  out += *clock.text;
  return true;
}

std::u16string GPS::FormatPart(int part) const {
  if (satellites < 0) return u"N/A";
  switch (part) {
    case 0: return FormatFixed(longitude, 5);
    case 1: return FormatFixed(latitude, 5);
    case 2: {
      std::u16string s;
      AppendInt(s, satellites & 0x7FFFFFFF);
      return s;
    }
    case 3: {
      char text[64];
      std::snprintf(text, sizeof text, "%g;%g;%d", static_cast<double>(longitude), static_cast<double>(latitude),
                    satellites & 0x7FFFFFFF);
      return velmora::utf8ToUtf16(text);
    }
    default: return u"N/A";
  }
}

namespace {

// One TWA/STEL sensor's running state during a build.
struct TwaStelAccumulator {
  struct Sample {
    double value;
    uint16_t interval;
  };
  std::deque<Sample> stelWindow;
  double windowSeconds = 0;
  long double weighted = 0;  // sum of interval x value over the window
  double invalidSeconds = 0;
  double twa = 0;
  double stel = 0;

  void ResetStelWindow() {
    stelWindow.clear();
    windowSeconds = 0;
    weighted = 0;
    stel = 0;
  }

  // The mean over exactly the last 900 seconds: the oldest sample counts
  // only with the part of its interval that lies inside them. A sample of no
  // interval adds nothing to the mean and is not kept.
  void AddStelSample(double value, uint16_t t) {
    if (t == 0) return;
    stelWindow.push_back({value, t});
    windowSeconds += t;
    weighted += static_cast<long double>(value) * t;
    while (windowSeconds - stelWindow.front().interval >= kStelSeconds) {
      windowSeconds -= stelWindow.front().interval;
      weighted -= static_cast<long double>(stelWindow.front().value) * stelWindow.front().interval;
      stelWindow.pop_front();
    }
    if (stelWindow.size() <= 32) {
      // Short windows are summed afresh, so their digits never drift.
      weighted = 0;
      for (const Sample& s : stelWindow) weighted += static_cast<long double>(s.value) * s.interval;
    }
    const double excess = std::max(0.0, windowSeconds - kStelSeconds);
    stel = static_cast<double>((weighted - static_cast<long double>(stelWindow.front().value) * excess) / kStelSeconds);
  }
};

void Widen(FILTER_PAIRS& f, double v) {
  f.from = std::min(*f.from, v);
  f.to = std::max(*f.to, v);
}

}  // namespace

void EventAll::BuildSheet(const SensorContext& ctx) {
  FillTimeList();
  EventSheetData& sh = sheet;
  if (!sh.recordSheet.empty()) return;

  const auto start = EventTimeToOleDate(GetStartTime());
  const auto end = EventTimeToOleDate(GetEndTime());
  sh.firstRowTime = start.value_or(0);
  sh.firstRowTimeInvalid = start ? 0 : 1;
  sh.lastRowTime = end.value_or(0);
  sh.lastRowTimeInvalid = end ? 0 : 1;
  const uint32_t rows = GetRowCount();
  if (rows < 1) return;

  const bool site = IsSiteIdMode();
  const bool kSite = IsKSiteIdMode();
  const bool diag = IsDiagnosticMode();
  const bool radiation = ctx.instrument && InputModuleData_IsRadiation(ctx.instrument);
  const uint32_t measureColumns = GetMeasureColumnCount();

  std::vector<SensorTraits> traits(sensors.size());
  for (size_t i = 0, col = 0; i < sensors.size(); ++i) {
    traits[i].gamma = sensors[i].IsGamma(ctx);
    traits[i].position3d = sensors[i].Is3DPosition(ctx);
    traits[i].gammaDose = sensors[i].IsGammaDoseColumn(header, ctx);
    traits[i].firstColumn = static_cast<uint32_t>(col);
    col += sensors[i].measureColumnCount;
  }

  // Column layout.
  const size_t siteCol = 1;
  const size_t timeCol = site ? 2 : 1;
  const size_t gpsCol = timeCol + 1;
  const size_t kCol = gpsCol + (gpsFlag ? 3 : 0);
  const size_t firstMeasure = kCol + (kSite ? 4 : 0);
  const size_t columns = firstMeasure + measureColumns;
  sh.recordSheet.assign(columns, {});
  for (auto& c : sh.recordSheet) ReserveColumn(c, static_cast<size_t>(rows) + 3);
  sh.valueFilters.assign(measureColumns, FILTER_PAIRS{});

  std::u16string text;
  DateTimeTexts dates(ctx.instrument);
  const bool cumulative = timeList.size() == rows;
  double elapsed = 0;
  const double period = GetSamplePeriod();
  const std::u16string yes = GetLangText(u"v_yes"), no = GetLangText(u"v_no");

  for (uint32_t r = 0; r < rows; ++r) {
    for (auto& c : sh.recordSheet) c.emplace_back();
    DatalogItem& index = sh.recordSheet[0][r];
    AppendInt3(index.text, static_cast<int64_t>(r) + 1);

    // Row time.
    std::optional<double> when;
    if (site) {
      const uint8_t* snap = nullptr;
      if (kSite && r < snapshotsK.size())
        snap = snapshotsK[r].bytes.data();
      else if (!kSite && r < snapshots.size())
        snap = snapshots[r].bytes.data();
      if (snap) {
        const char* c = reinterpret_cast<const char*>(snap);
        sh.recordSheet[siteCol][r].text = velmora::ansiToUtf16(std::string_view(c, strnlen(c, 9)));
        EventTime t;
        std::copy_n(snap + 9, 6, t.begin());
        when = EventTimeToOleDate(t);
      } else {
        sh.recordSheet[siteCol][r].text = u"N/A";
      }
    } else if (start) {
      elapsed += cumulative ? timeList[r] : period;
      when = *start + (cumulative ? elapsed : (static_cast<double>(r) + 1) * period) / 86400.0;
    }
    DatalogItem& timeCell = sh.recordSheet[timeCol][r];
    std::optional<DateTimeParts> parts;
    if (when) parts = PartsFromOleDate(*when);
    if (parts && dates.Append(timeCell.text, *parts)) {
      timeCell.value = when;
    } else {
      timeCell.text = u"N/A";
      when.reset();
    }
    if (r == 0) {
      sh.firstRowTime = when.value_or(sh.firstRowTime);
      sh.firstRowTimeInvalid = when ? 0 : 1;
    }
    if (r + 1 == rows) {
      sh.lastRowTime = when.value_or(sh.lastRowTime);
      sh.lastRowTimeInvalid = when ? 0 : 1;
    }

    if (gpsFlag) {
      for (int part = 0; part < 3; ++part)
        sh.recordSheet[gpsCol + part][r].text = r < gps.size() ? gps[r].FormatPart(part) : u"N/A";
    }
    if (kSite) {
      if (r < snapshotsK.size()) {
        const RecordInfoSnapshotK& k = snapshotsK[r];
        AppendInt(sh.recordSheet[kCol][r].text, static_cast<int>(k.TemperaturePlus100()) - 100);
        AppendUInt(sh.recordSheet[kCol + 1][r].text, k.Humidity());
        sh.recordSheet[kCol + 2][r].text = (k.Status() & 1) ? no : yes;
        sh.recordSheet[kCol + 3][r].text = (k.Status() & 2) ? no : yes;
      } else {
        for (size_t i = 0; i < 4; ++i) sh.recordSheet[kCol + i][r].text = u"N/A";
      }
    }

    // Measurement cells.
    const uint64_t rowSlot = static_cast<uint64_t>(r) * measureColumns;
    for (size_t si = 0; si < sensors.size(); ++si) {
      const SensorInfo& s = sensors[si];
      const SensorTraits& tr = traits[si];
      for (uint32_t m = 0; m < s.measureColumnCount; ++m) {
        const uint32_t col = tr.firstColumn + m;
        DatalogItem& cell = sh.recordSheet[firstMeasure + col][r];
        FILTER_PAIRS& filter = sh.valueFilters[col];
        const uint64_t slot = rowSlot + col;
        // A slot the event does not hold reads as invalid, never as a 0
        // that would count in the peak, valley and average.
        const bool held = slot < records.size();
        const uint64_t raw = held ? records[slot] : 0;
        if (!held || s.GetValueStatus(raw) != 0) {
          cell.text = u"---";
          cell.alarmCode = kAlarmInvalid;
          filter.hasInvalid = 1;
          continue;
        }
        double value = s.GetDisplayValue(raw, diag, false, ctx);
        const bool doseColumn = tr.gammaDose && s.IsLastMeasureColumn(static_cast<int>(m));
        if (tr.position3d && !diag) {
          cell.text = FormatWorkerDown(value);
          if (filter.values.empty()) filter.values.push_back(cell.text);
        } else if (doseColumn) {
          value /= 1000.0;
          AppendFixed(cell.text, value, std::max(0, FixedDecimals(s.doseRateFormat)));
        } else {
          AppendFixed(cell.text, value, std::max(0, FixedDecimals(s.valueFormat)));
        }
        cell.value = value;
        uint16_t code = 0;
        if (radiation) {
          if (s.dataLen() == 4)
            cell.backColor = GetRadiationStatus32(static_cast<uint32_t>(raw), code, diag);
          else if (s.dataLen() == 2)
            cell.backColor = GetRadiationStatus16(static_cast<uint16_t>(raw), code, diag);
        } else if (!doseColumn) {
          cell.backColor = s.GetValueAlarm(value, code, diag, ctx);
        }
        cell.alarmCode = code;
      }
    }
  }

  // Peak, valley and average rows.
  for (auto& c : sh.recordSheet) c.resize(static_cast<size_t>(rows) + 3);
  const size_t peakRow = rows, valleyRow = rows + 1, averageRow = rows + 2;
  sh.recordSheet[0][peakRow].text = NoBlanks(GetLangText(u"peak"));
  sh.recordSheet[0][valleyRow].text = NoBlanks(GetLangText(u"valley"));
  sh.recordSheet[0][averageRow].text = NoBlanks(GetLangText(u"average"));

  sh.peakTexts.assign(sensors.size(), {});
  sh.valleyTexts.assign(sensors.size(), {});
  sh.averageTexts.assign(sensors.size(), {});
  for (size_t si = 0; si < sensors.size(); ++si) {
    const SensorInfo& s = sensors[si];
    const SensorTraits& tr = traits[si];
    const size_t mc = s.measureColumnCount;
    sh.peakTexts[si].assign(mc + 1, u"N/A");
    sh.valleyTexts[si].assign(mc + 1, u"N/A");
    sh.averageTexts[si].assign(mc + 1, u"N/A");
    for (uint32_t m = 0; m < mc; ++m) {
      const uint32_t col = tr.firstColumn + m;
      auto& column = sh.recordSheet[firstMeasure + col];
      FILTER_PAIRS& filter = sh.valueFilters[col];
      double peak = -DBL_MAX, valley = DBL_MAX, sum = 0;
      uint64_t count = 0;
      for (uint32_t r = 0; r < rows; ++r) {
        if (!column[r].value) continue;
        const double v = *column[r].value;
        peak = std::max(peak, v);
        valley = std::min(valley, v);
        sum += v;
        ++count;
      }
      std::optional<double> values[3];
      if (count > 0) values[0] = peak, values[1] = valley, values[2] = sum / static_cast<double>(count);
      column[peakRow].value = values[0];
      column[valleyRow].value = values[1];
      column[averageRow].value = values[2];

      if (filter.values.empty()) {
        filter.from = values[1];
        filter.to = values[0];
      } else {
        // The state texts between the lowest and the highest state shown;
        // anything outside the four states reads "N/A", once, whatever a
        // damaged value spans.
        filter.values.clear();
        const double lo = std::trunc(*values[1] + 0.5), hi = std::trunc(*values[0] + 0.5);
        if (lo < 0) filter.values.push_back(u"N/A");
        for (int k = 0; k <= 3; ++k)
          if (k >= lo && k <= hi) filter.values.push_back(FormatWorkerDown(k));
        if (hi > 3 && lo >= 0) filter.values.push_back(u"N/A");
      }

      const bool doseColumn = tr.gammaDose && s.IsLastMeasureColumn(static_cast<int>(m));
      std::vector<std::u16string>* lists[3] = {&sh.peakTexts[si], &sh.valleyTexts[si], &sh.averageTexts[si]};
      for (int k = 0; k < 3; ++k) {
        if (!values[k] || tr.position3d) continue;
        std::u16string t;
        if (doseColumn) {
          AppendFixed(t, *values[k], std::max(0, FixedDecimals(s.doseRateFormat)));
        } else {
          // Back to a raw step and through the sensor's rounding, so the
          // average shows on the sensor's own resolution.
          const double factor = static_cast<double>(s.rawDivisor()) * static_cast<double>(s.decimalPoint());
          const double q = *values[k] * factor + (*values[k] < 0 ? -0.5 : 0.5);
          uint64_t raw = 0;
          if (q >= 1.8e19)
            raw = UINT64_MAX;
          else if (q >= 0)
            raw = static_cast<uint64_t>(q);
          else if (s.valueSigned == 1)
            raw = static_cast<uint64_t>(static_cast<int64_t>(std::max(q, -9.2e18)));
          AppendFixed(t, s.ScaleRawValue(raw, false), std::max(0, FixedDecimals(s.valueFormat)));
        }
        (*lists[k])[m] = std::move(t);
      }
      if (static_cast<int>(m) == s.mainMeasurement)
        for (int k = 0; k < 3; ++k) (*lists[k])[mc] = (*lists[k])[m];
      column[peakRow].text = sh.peakTexts[si][m];
      column[valleyRow].text = sh.valleyTexts[si][m];
      column[averageRow].text = sh.averageTexts[si][m];
    }
  }

  // Grid filter: the time range of the rows.
  sh.gridFilter = EventFilter{};
  sh.gridFilter.kind = 7;
  FILTER_PAIRS range;
  range.from = sh.firstRowTime;
  range.to = sh.lastRowTime;
  sh.gridFilter.ranges.push_back(range);
  sh.twaStelFilters.clear();

  // TWA/STEL sheet.
  if (site || diag || IsTubeMode()) return;
  std::vector<size_t> qualifying;
  for (size_t si = 0; si < sensors.size(); ++si)
    if (sensors[si].SupportsTwaStel(header)) qualifying.push_back(si);
  if (qualifying.empty()) return;

  sh.twaStelSheet.assign(2 + 2 * qualifying.size(), {});
  for (auto& c : sh.twaStelSheet) ReserveColumn(c, rows);
  for (size_t i = 0; i < qualifying.size() * 2; ++i) {
    FILTER_PAIRS f;
    f.from = 0.0;
    f.to = 0.0;
    sh.twaStelFilters.push_back(f);
  }
  std::vector<TwaStelAccumulator> acc(qualifying.size());
  for (uint32_t r = 0; r < rows; ++r) {
    for (auto& c : sh.twaStelSheet) c.emplace_back();
    AppendInt3(sh.twaStelSheet[0][r].text, static_cast<int64_t>(r) + 1);
    sh.twaStelSheet[1][r].text = sh.recordSheet[timeCol][r].text;
    const bool haveInterval = r < timeList.size();
    const uint16_t t = haveInterval ? timeList[r] : 0;
    for (size_t q = 0; q < qualifying.size(); ++q) {
      const SensorInfo& s = sensors[qualifying[q]];
      TwaStelAccumulator& a = acc[q];
      DatalogItem& twaCell = sh.twaStelSheet[2 + 2 * q][r];
      DatalogItem& stelCell = sh.twaStelSheet[3 + 2 * q][r];
      FILTER_PAIRS& twaFilter = sh.twaStelFilters[2 * q];
      FILTER_PAIRS& stelFilter = sh.twaStelFilters[2 * q + 1];
      const uint64_t slot = static_cast<uint64_t>(r) * measureColumns + traits[qualifying[q]].firstColumn +
                            static_cast<uint32_t>(s.mainMeasurement);
      const bool held = slot < records.size();
      const uint8_t status = held ? s.GetValueStatus(records[slot]) : 0;
      if (!held || !haveInterval || status != 0) {
        twaCell.text = u"---";
        stelCell.text = u"---";
        twaFilter.hasInvalid = 1;
        stelFilter.hasInvalid = 1;
        a.ResetStelWindow();
        if (status == 255) a.invalidSeconds += t;
        continue;
      }
      const double value = s.GetDisplayValue(records[slot], diag, false, ctx);
      const int decimals = std::max(0, FixedDecimals(s.valueFormat));
      if (a.invalidSeconds < kTwaInvalidLimit) {
        a.twa += value * t / kTwaSeconds;
        AppendFixed(twaCell.text, a.twa, decimals);
        twaCell.value = a.twa;
        uint16_t code = 0;
        twaCell.backColor = s.GetTwaAlarm(a.twa, code);
        twaCell.alarmCode = code;
        Widen(twaFilter, a.twa);
      } else {
        twaCell.text = u"---";
        twaFilter.hasInvalid = 1;
      }
      a.AddStelSample(value, t);
      if (a.windowSeconds >= kStelSeconds) {
        AppendFixed(stelCell.text, a.stel, decimals);
        stelCell.value = a.stel;
        uint16_t code = 0;
        stelCell.backColor = s.GetStelAlarm(a.stel, code);
        stelCell.alarmCode = code;
        Widen(stelFilter, a.stel);
      } else {
        stelCell.text = u"---";
        stelFilter.hasInvalid = 1;
      }
    }
  }
}

bool EventAll::BuildRecordHeads(std::vector<DatalogItem>& items, std::vector<int>& groups, const SensorContext& ctx) {
  BuildSheet(ctx);
  groups.push_back(1);
  if (!downloaded) {
    items.push_back(TextItem(GetLangText(u"str_data_not_download")));
    return false;
  }
  if (records.empty() || sensors.empty() || GetMeasureColumnCount() == 0 || sheet.recordSheet.empty()) {
    items.push_back(TextItem(GetLangText(u"str_zero_record")));
    return false;
  }
  const size_t first = items.size();
  items.push_back(TextItem(GetLangText(u"list_title_index")));
  if (IsSiteIdMode()) items.push_back(TextItem(GetLangText(u"list_title_site_id")));
  items.push_back(TextItem(GetLangText(u"list_title_datetime")));
  groups.back() = static_cast<int>(items.size() - first);
  auto lineBreaks = [](std::u16string t) {
    std::replace(t.begin(), t.end(), u' ', u'\n');
    return t;
  };
  if (gpsFlag) {
    items.push_back(TextItem(GetLangText(u"list_title_gps_long")));
    items.push_back(TextItem(GetLangText(u"list_title_gps_lat")));
    items.push_back(TextItem(lineBreaks(GetLangText(u"list_title_gps_satellite"))));
    groups.push_back(3);
  }
  if (IsKSiteIdMode()) {
    items.push_back(TextItem(GetLangText(u"list_title_temp")));
    items.push_back(TextItem(GetLangText(u"list_title_humidity")));
    items.push_back(TextItem(GetLangText(u"list_title_warmup")));
    items.push_back(TextItem(lineBreaks(GetLangText(u"list_title_zerocalibration"))));
    groups.push_back(4);
  }
  for (const SensorInfo& s : sensors) {
    const std::u16string caption = s.FormatNameWithUnit(header, ctx);
    groups.push_back(s.measureColumnCount);
    const uint8_t mask = static_cast<uint8_t>(s.GetMeasureMask(header));
    for (int n = 0; n < s.measureColumnCount; ++n) {
      const std::u16string name = GetMeasureName(n, mask);
      items.push_back(TextItem(name.empty() ? caption : caption + u"\n(" + name + u")"));
    }
  }
  return true;
}

void EventAll::BuildRecordColumns(std::vector<DatalogItem>& items, std::vector<int>& groups, const SensorContext& ctx) {
  if (!BuildRecordHeads(items, groups, ctx)) return;
  const auto& cols = sheet.recordSheet;
  const size_t rows = cols.front().size();
  items.reserve(items.size() + rows * cols.size());
  for (size_t r = 0; r < rows; ++r)
    for (const auto& c : cols) items.push_back(c[r]);
}

}  // namespace logbook
