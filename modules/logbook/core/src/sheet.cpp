#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "corehelp/input_module_data.h"
#include "logbook/event_all.h"
#include "logbook/event_time.h"
#include "logbook/identity_texts.h"
#include "logbook/lang_texts.h"
#include "logbook/number_text.h"
#include "logbook/sheet_text.h"
#include "logbook/text_buffer.h"
#include "logbook/value_decode.h"
#include "platform/text.h"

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

// What the cells of one sensor need, looked up once per build instead of once
// per cell.
struct SensorTraits {
  bool gamma = false;
  bool position3d = false;
  bool gammaDose = false;  // its last column shows the dose rate
  uint32_t firstColumn = 0;  // running column over all sensors
};

// The peak, valley and sum of a column's values, in row order.
struct ColumnStats {
  double peak = -DBL_MAX, valley = DBL_MAX, sum = 0;
  uint64_t count = 0;
  void Add(double v) {
    peak = std::max(peak, v);
    valley = std::min(valley, v);
    sum += v;
    ++count;
  }
};

// A peak, valley or average as its closing row shows it.
std::u16string ClosingText(const SensorInfo& s, bool doseColumn, double value) {
  std::u16string t;
  if (doseColumn) {
    AppendFixed(t, value, std::max(0, FixedDecimals(s.doseRateFormat)));
    return t;
  }
  // Back to a raw step and through the sensor's rounding, so the average
  // shows on the sensor's own resolution. A divisor or factor of 0 (a
  // damaged record) counts as 1, as it does for the cells above.
  const double factor = static_cast<double>(std::max<uint32_t>(s.rawDivisor(), 1)) *
                        static_cast<double>(std::max<uint32_t>(s.decimalPoint(), 1));
  const double q = value * factor + (value < 0 ? -0.5 : 0.5);
  uint64_t raw = 0;
  if (q >= 1.8e19)
    raw = UINT64_MAX;
  else if (q >= 0)
    raw = static_cast<uint64_t>(q);
  else if (s.valueSigned == 1)
    raw = static_cast<uint64_t>(static_cast<int64_t>(std::max(q, -9.2e18)));
  AppendFixed(t, s.ScaleRawValue(raw, false), std::max(0, FixedDecimals(s.valueFormat)));
  return t;
}

}  // namespace

// Date and time texts of the sheet rows. The instrument record's text is
// "%s %s" of its date and its time picture; each distinct day and each
// distinct time of day is formatted once, through records whose other
// picture is a constant, instead of once per row.
DateTimeTexts::DateTimeTexts(const InputModuleData* instrument) {
  if (instrument) dateOnly_ = *instrument;
  timeOnly_ = dateOnly_;
  static constexpr char16_t kMark[] = u"'|'";
  std::fill(std::begin(dateOnly_.timeFormat), std::end(dateOnly_.timeFormat), u'\0');
  std::copy(std::begin(kMark), std::end(kMark), dateOnly_.timeFormat);
  std::fill(std::begin(timeOnly_.dateFormat), std::end(timeOnly_.dateFormat), u'\0');
  std::copy(std::begin(kMark), std::end(kMark), timeOnly_.dateFormat);
}

DateTimeTexts::~DateTimeTexts() = default;

uint32_t DateTimeTexts::Key(const DateTimeParts& p) {
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59) return kNoText;
  SystemTime t;
  t.wYear = static_cast<uint16_t>(p.year);
  t.wMonth = static_cast<uint16_t>(p.month);
  t.wDay = static_cast<uint16_t>(p.day);
  t.wHour = static_cast<uint16_t>(p.hour);
  t.wMinute = static_cast<uint16_t>(p.minute);
  t.wSecond = static_cast<uint16_t>(p.second);
  char16_t buf[256];
  const int32_t dayKey = (p.year * 16 + p.month) * 32 + p.day;
  // Rows come in time order: most are on the day of the row before.
  if (days_.empty() || dayKey != lastDayKey_) {
    auto [at, newDay] = dayIndex_.try_emplace(dayKey, static_cast<uint32_t>(days_.size()));
    if (newDay) {
      std::optional<std::u16string> text;
      if (InputModuleData_FormatDateTime(&dateOnly_, t, buf, 256)) {
        std::u16string s(buf);
        // The text ends with the separator blank and the constant "|".
        if (s.size() >= 2) text = s.substr(0, s.size() - 2);
      }
      days_.push_back(std::move(text));
    }
    lastDayKey_ = dayKey;
    lastDay_ = at->second;
  }
  const uint32_t day = lastDay_;
  // A time of day is found by its second of the day, with no hashing: a
  // sheet asks once per row.
  if (clockIndex_.empty()) clockIndex_.assign(86400, kNoText);
  uint32_t& clock = clockIndex_[static_cast<size_t>(p.hour * 3600 + p.minute * 60 + p.second)];
  if (clock == kNoText) {
    std::optional<std::u16string> text;
    if (InputModuleData_FormatDateTime(&timeOnly_, t, buf, 256)) {
      std::u16string s(buf);
      if (s.size() >= 2) text = s.substr(2);
    }
    clock = static_cast<uint32_t>(clocks_.size());
    clocks_.push_back(std::move(text));
  }
  if (!days_[day] || !clocks_[clock]) return kNoText;
  if (day >= (1u << (32 - kClockBits))) return kFromDate;
  return day << kClockBits | clock;
}

std::pair<const std::u16string*, const std::u16string*> DateTimeTexts::Texts(uint32_t key, double when) const {
  if (key == kNoText) return {};
  uint32_t day = key >> kClockBits, clock = key & ((1u << kClockBits) - 1);
  if (key == kFromDate) {
    // Found as Key found it: the date gives the same parts again.
    const std::optional<DateTimeParts> p = PartsFromOleDate(when);
    if (!p) return {};
    day = dayIndex_.at((p->year * 16 + p->month) * 32 + p->day);
    clock = clockIndex_.at(static_cast<size_t>(p->hour * 3600 + p->minute * 60 + p->second));
  }
  return {&*days_[day], &*clocks_[clock]};
}

void DateTimeTexts::Append(std::u16string& out, uint32_t key, double when) const {
  const auto [day, clock] = Texts(key, when);
  if (!day) {
    out += u"N/A";
    return;
  }
  out += *day;
  out += u' ';
  out += *clock;
}

bool DateTimeTexts::Plain() const {
  // A row's text is its day's, a blank and its time's: the day begins it.
  for (const auto& day : days_)
    if (day && !IsPlainCellText(*day)) return false;
  for (const auto& clock : clocks_)
    if (clock && !IsPlainCellText(u"0" + *clock)) return false;
  return true;
}

void DateTimeTexts::Append(TextBuffer& out, uint32_t key, double when) const {
  const auto [day, clock] = Texts(key, when);
  if (!day) {
    out.Append(u"N/A");
    return;
  }
  char16_t* p = out.Room(day->size() + 1 + clock->size());
  p = std::copy(day->begin(), day->end(), p);
  *p++ = u' ';
  out.Commit(std::copy(clock->begin(), clock->end(), p));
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
    long double weighted;  // value x interval, made once
    double value;
    uint16_t interval;
  };
  // The window's samples, oldest first, in a ring that grows by doubling.
  std::vector<Sample> ring = std::vector<Sample>(64);
  size_t head = 0, count = 0;
  double windowSeconds = 0;
  long double weighted = 0;  // sum of interval x value over the window
  double invalidSeconds = 0;
  double twa = 0;
  double stel = 0;

  const Sample& Front() const { return ring[head]; }
  void PushBack(const Sample& s) {
    if (count == ring.size()) {
      std::vector<Sample> bigger(ring.size() * 2);
      for (size_t i = 0; i < count; ++i) bigger[i] = ring[(head + i) & (ring.size() - 1)];
      ring.swap(bigger);
      head = 0;
    }
    ring[(head + count++) & (ring.size() - 1)] = s;
  }
  void PopFront() {
    head = (head + 1) & (ring.size() - 1);
    --count;
  }

  void ResetStelWindow() {
    head = count = 0;
    windowSeconds = 0;
    weighted = 0;
    stel = 0;
  }

  // The mean over exactly the last 900 seconds: the oldest sample counts
  // only with the part of its interval that lies inside them. A sample of no
  // interval adds nothing to the mean and is not kept.
  void AddStelSample(double value, uint16_t t) {
    if (t == 0) return;
    const long double product = static_cast<long double>(value) * t;
    PushBack({product, value, t});
    windowSeconds += t;
    weighted += product;
    while (windowSeconds - Front().interval >= kStelSeconds) {
      windowSeconds -= Front().interval;
      weighted -= Front().weighted;
      PopFront();
    }
    if (count <= 32) {
      // Short windows are summed afresh, oldest first, so their digits never
      // drift.
      weighted = 0;
      for (size_t i = 0; i < count; ++i) weighted += ring[(head + i) & (ring.size() - 1)].weighted;
    }
    const double excess = std::max(0.0, windowSeconds - kStelSeconds);
    stel = static_cast<double>((weighted - static_cast<long double>(Front().value) * excess) / kStelSeconds);
  }
};

void Widen(FILTER_PAIRS& f, double v) {
  f.from = std::min(*f.from, v);
  f.to = std::max(*f.to, v);
}

}  // namespace

namespace {

// Events of this many rows make their TWA/STEL columns on threads of their own.
constexpr uint32_t kParallelRows = 1u << 16;
// At most this many threads make an event's measurement columns.
constexpr size_t kMaxColumnThreads = 4;

struct TwaStelColumns {
  SheetColumn twa, stel;
  FILTER_PAIRS twaFilter, stelFilter;
};

// The running TWA and STEL of one sensor's main measurement, row by row.
TwaStelColumns MakeTwaStelColumns(const SensorInfo& s, const std::vector<RecordInfoData>& records,
                                  const std::vector<uint16_t>& timeList, uint32_t rows, uint32_t measureColumns,
                                  uint32_t column, bool diag, const SensorContext& ctx) {
  TwaStelColumns out;
  const int decimals = FixedDecimals(s.valueFormat);
  out.twa = SheetColumn::Cells(decimals, rows);
  out.stel = SheetColumn::Cells(decimals, rows);
  out.twaFilter.from = out.twaFilter.to = 0.0;
  out.stelFilter.from = out.stelFilter.to = 0.0;
  TwaStelAccumulator a;
  for (uint32_t r = 0; r < rows; ++r) {
    const bool haveInterval = r < timeList.size();
    const uint16_t t = haveInterval ? timeList[r] : 0;
    const uint64_t slot = static_cast<uint64_t>(r) * measureColumns + column;
    const bool held = slot < records.size();
    const uint8_t status = held ? s.GetValueStatus(records[slot]) : 0;
    if (!held || !haveInterval || status != 0) {
      out.twa.AddText(u"---");
      out.stel.AddText(u"---");
      out.twaFilter.hasInvalid = 1;
      out.stelFilter.hasInvalid = 1;
      a.ResetStelWindow();
      if (status == 255) a.invalidSeconds += t;
      continue;
    }
    const double value = s.GetDisplayValue(records[slot], diag, false, ctx);
    if (a.invalidSeconds < kTwaInvalidLimit) {
      a.twa += value * t / kTwaSeconds;
      uint16_t code = 0;
      const uint32_t backColor = s.GetTwaAlarm(a.twa, code);
      out.twa.AddNumber(a.twa, backColor, code);
      Widen(out.twaFilter, a.twa);
    } else {
      out.twa.AddText(u"---");
      out.twaFilter.hasInvalid = 1;
    }
    a.AddStelSample(value, t);
    if (a.windowSeconds >= kStelSeconds) {
      uint16_t code = 0;
      const uint32_t backColor = s.GetStelAlarm(a.stel, code);
      out.stel.AddNumber(a.stel, backColor, code);
      Widen(out.stelFilter, a.stel);
    } else {
      out.stel.AddText(u"---");
      out.stelFilter.hasInvalid = 1;
    }
  }
  out.twa.EndBody();
  out.stel.EndBody();
  return out;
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

  // The columns that keep cells: the site ID, the four 'K' columns and the
  // measurements, each number in its sensor's format (the dose in its own).
  SheetColumn siteColumn = site ? SheetColumn::Cells(0, rows) : SheetColumn();
  std::vector<SheetColumn> kColumns;
  if (kSite)
    for (int i = 0; i < 4; ++i) kColumns.push_back(SheetColumn::Cells(0, rows));
  std::vector<SheetColumn> measures;
  measures.reserve(measureColumns);
  for (size_t si = 0; si < sensors.size(); ++si) {
    const SensorInfo& s = sensors[si];
    for (uint32_t m = 0; m < s.measureColumnCount; ++m) {
      const bool doseColumn = traits[si].gammaDose && s.IsLastMeasureColumn(static_cast<int>(m));
      measures.push_back(SheetColumn::Cells(FixedDecimals(doseColumn ? s.doseRateFormat : s.valueFormat), rows));
    }
  }
  std::vector<ColumnStats> stats(measureColumns);
  sh.valueFilters.assign(measureColumns, FILTER_PAIRS{});

  // The TWA/STEL columns of each sensor that has them need only the records
  // and the intervals: a large event makes them on threads of their own
  // while this one makes the record rows.
  std::vector<std::future<TwaStelColumns>> twaStel;
  std::vector<SheetColumn> twaStelCells;
  if (!site && !diag && !IsTubeMode()) {
    const bool parallel = rows >= kParallelRows && std::thread::hardware_concurrency() > 1;
    for (size_t si = 0; si < sensors.size(); ++si) {
      if (!sensors[si].SupportsTwaStel(header)) continue;
      const SensorInfo* s = &sensors[si];
      const uint32_t column = traits[si].firstColumn + static_cast<uint32_t>(s->mainMeasurement);
      twaStel.push_back(std::async(parallel ? std::launch::async : std::launch::deferred, [=, this, &ctx] {
        return MakeTwaStelColumns(*s, records, timeList, rows, measureColumns, column, diag, ctx);
      }));
    }
  }

  // The measurement cells, a column at a time: each column's cells, filter
  // and statistics are its own, so a large event makes its columns on a few
  // threads while this one makes the row times.
  std::vector<uint32_t> sensorOfColumn(measureColumns);
  for (size_t si = 0; si < sensors.size(); ++si)
    for (uint32_t m = 0; m < sensors[si].measureColumnCount; ++m)
      sensorOfColumn[traits[si].firstColumn + m] = static_cast<uint32_t>(si);
  auto makeColumn = [&](uint32_t col) {
    const SensorInfo& s = sensors[sensorOfColumn[col]];
    const SensorTraits& tr = traits[sensorOfColumn[col]];
    const uint32_t m = col - tr.firstColumn;
    SheetColumn& cells = measures[col];
    FILTER_PAIRS& filter = sh.valueFilters[col];
    ColumnStats& st = stats[col];
    const bool doseColumn = tr.gammaDose && s.IsLastMeasureColumn(static_cast<int>(m));
    for (uint32_t r = 0; r < rows; ++r) {
      const uint64_t slot = static_cast<uint64_t>(r) * measureColumns + col;
      // A slot the event does not hold reads as invalid, never as a 0 that
      // would count in the peak, valley and average.
      const bool held = slot < records.size();
      const uint64_t raw = held ? records[slot] : 0;
      if (!held || s.GetValueStatus(raw) != 0) {
        cells.AddText(u"---", kNoBackColor, kAlarmInvalid);
        filter.hasInvalid = 1;
        continue;
      }
      double value = s.GetDisplayValue(raw, diag, false, ctx);
      if (doseColumn && !(tr.position3d && !diag)) value /= 1000.0;
      uint16_t code = 0;
      uint32_t backColor = kNoBackColor;
      if (radiation) {
        if (s.dataLen() == 4)
          backColor = GetRadiationStatus32(static_cast<uint32_t>(raw), code, diag);
        else if (s.dataLen() == 2)
          backColor = GetRadiationStatus16(static_cast<uint16_t>(raw), code, diag);
      } else if (!doseColumn) {
        backColor = s.GetValueAlarm(value, code, diag, ctx);
      }
      if (tr.position3d && !diag) {
        const std::u16string state = FormatWorkerDown(value);
        if (filter.values.empty()) filter.values.push_back(state);
        cells.AddNamedNumber(value, state, backColor, code);
      } else {
        cells.AddNumber(value, backColor, code);
      }
      st.Add(value);
    }
  };
  std::atomic<uint32_t> nextColumn{0};
  auto columnWork = [&] {
    for (uint32_t col; (col = nextColumn.fetch_add(1)) < measureColumns;) makeColumn(col);
  };
  std::vector<std::future<void>> columnWorkers;
  {
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t threads = rows >= kParallelRows && cores > 1
                               ? std::min<size_t>({measureColumns, kMaxColumnThreads, cores - 1})
                               : 0;
    try {
      for (size_t i = 0; i < threads; ++i) columnWorkers.push_back(std::async(std::launch::async, columnWork));
    } catch (const std::system_error&) {
      // No thread to be had: the threads started take every column.
    }
    // A small event, or no thread started: made here, before the times.
    if (columnWorkers.empty()) columnWork();
  }

  auto times = std::make_shared<SheetTimes>(ctx.instrument);
  times->Reserve(rows);
  const bool cumulative = timeList.size() == rows;
  double elapsed = 0;
  const double period = GetSamplePeriod();
  const std::u16string yes = GetLangText(u"v_yes"), no = GetLangText(u"v_no");
  std::u16string text;

  for (uint32_t r = 0; r < rows; ++r) {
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
        siteColumn.AddText(velmora::ansiToUtf16(std::string_view(c, strnlen(c, 9))));
        EventTime t;
        std::copy_n(snap + 9, 6, t.begin());
        when = EventTimeToOleDate(t);
      } else {
        siteColumn.AddText(u"N/A");
      }
    } else if (start) {
      elapsed += cumulative ? timeList[r] : period;
      when = *start + (cumulative ? elapsed : (static_cast<double>(r) + 1) * period) / 86400.0;
    }
    uint32_t key = DateTimeTexts::kNoText;
    if (when) {
      if (const std::optional<DateTimeParts> parts = PartsFromOleDate(*when)) key = times->texts.Key(*parts);
      if (key == DateTimeTexts::kNoText) when.reset();
    }
    times->when.push_back(when.value_or(0));
    times->keys.push_back(key);
    if (r == 0) {
      sh.firstRowTime = when.value_or(sh.firstRowTime);
      sh.firstRowTimeInvalid = when ? 0 : 1;
    }
    if (r + 1 == rows) {
      sh.lastRowTime = when.value_or(sh.lastRowTime);
      sh.lastRowTimeInvalid = when ? 0 : 1;
    }

    if (kSite) {
      if (r < snapshotsK.size()) {
        const RecordInfoSnapshotK& k = snapshotsK[r];
        text.clear();
        AppendInt(text, static_cast<int>(k.TemperaturePlus100()) - 100);
        kColumns[0].AddText(text);
        text.clear();
        AppendUInt(text, k.Humidity());
        kColumns[1].AddText(text);
        kColumns[2].AddText((k.Status() & 1) ? no : yes);
        kColumns[3].AddText((k.Status() & 2) ? no : yes);
      } else {
        for (auto& c : kColumns) c.AddText(u"N/A");
      }
    }
  }
  for (auto& w : columnWorkers) w.get();

  // Peak, valley and average rows.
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
      FILTER_PAIRS& filter = sh.valueFilters[col];
      const ColumnStats& st = stats[col];
      std::optional<double> values[3];
      if (st.count > 0) values[0] = st.peak, values[1] = st.valley, values[2] = st.sum / static_cast<double>(st.count);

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
      for (int k = 0; k < 3; ++k)
        if (values[k] && !tr.position3d) (*lists[k])[m] = ClosingText(s, doseColumn, *values[k]);
      if (static_cast<int>(m) == s.mainMeasurement)
        for (int k = 0; k < 3; ++k) (*lists[k])[mc] = (*lists[k])[m];
      SheetColumn& cells = measures[col];
      cells.EndBody();
      for (int k = 0; k < 3; ++k) {
        DatalogItem d;
        d.text = (*lists[k])[m];
        d.value = values[k];
        cells.push_back(std::move(d));
      }
    }
  }

  // The record sheet: the row number, the site ID, the time, the GPS parts,
  // the 'K' columns and the measurements, each ending with the peak, valley
  // and average rows (only the row number column and the measurements show
  // anything there).
  SheetColumns& out = sh.recordSheet;
  out.reserve(4 + (gpsFlag ? 3 : 0) + kColumns.size() + measures.size());
  out.push_back(SheetColumn::RowNumbers(rows));
  for (const char16_t* key : {u"peak", u"valley", u"average"}) out.back().push_back(TextItem(NoBlanks(GetLangText(key))));
  auto addColumn = [&out](SheetColumn c) {
    c.EndBody();
    for (int k = 0; k < 3; ++k) c.push_back(DatalogItem{});
    out.push_back(std::move(c));
  };
  if (site) addColumn(std::move(siteColumn));
  addColumn(SheetColumn::Times(times, true));
  if (gpsFlag) {
    auto fixes = std::make_shared<const std::vector<GPS>>(gps.begin(), gps.begin() + std::min<size_t>(gps.size(), rows));
    for (int part = 0; part < 3; ++part) addColumn(SheetColumn::GpsParts(fixes, rows, part));
  }
  for (auto& c : kColumns) addColumn(std::move(c));
  for (auto& c : measures) out.push_back(std::move(c));

  // Grid filter: the time range of the rows.
  sh.gridFilter = EventFilter{};
  sh.gridFilter.kind = 7;
  FILTER_PAIRS range;
  range.from = sh.firstRowTime;
  range.to = sh.lastRowTime;
  sh.gridFilter.ranges.push_back(range);
  sh.twaStelFilters.clear();

  // TWA/STEL sheet.
  if (twaStel.empty()) return;
  for (auto& one : twaStel) {
    TwaStelColumns columns = one.get();
    sh.twaStelFilters.push_back(columns.twaFilter);
    sh.twaStelFilters.push_back(columns.stelFilter);
    twaStelCells.push_back(std::move(columns.twa));
    twaStelCells.push_back(std::move(columns.stel));
  }
  SheetColumns& twaOut = sh.twaStelSheet;
  twaOut.push_back(SheetColumn::RowNumbers(rows));
  twaOut.push_back(SheetColumn::Times(times, false));
  for (auto& c : twaStelCells) twaOut.push_back(std::move(c));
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

std::optional<std::array<DatalogItem, 3>> EventAll::ClosingCells(size_t sheetColumn, const std::vector<bool>& keep,
                                                                  const SensorContext& ctx) const {
  const SheetColumns& columns = sheet.recordSheet;
  const size_t measureColumns = GetMeasureColumnCount();
  if (columns.size() < measureColumns || sheetColumn >= columns.size() ||
      sheetColumn < columns.size() - measureColumns)
    return std::nullopt;
  size_t col = sheetColumn - (columns.size() - measureColumns);
  const SensorInfo* sensor = nullptr;
  uint32_t m = 0;
  for (const SensorInfo& s : sensors) {
    if (col < s.measureColumnCount) {
      sensor = &s;
      m = static_cast<uint32_t>(col);
      break;
    }
    col -= s.measureColumnCount;
  }
  if (!sensor) return std::nullopt;
  const SheetColumn& cells = columns[sheetColumn];
  ColumnStats st;
  for (size_t r = 0; r < cells.BodySize() && r < keep.size(); ++r)
    if (keep[r])
      if (const std::optional<double> v = cells.Value(r)) st.Add(*v);
  std::array<DatalogItem, 3> out;
  if (st.count == 0) {
    for (DatalogItem& d : out) d.text = u"N/A";
    return out;
  }
  const double values[3] = {st.peak, st.valley, st.sum / static_cast<double>(st.count)};
  const bool doseColumn = sensor->IsGammaDoseColumn(header, ctx) && sensor->IsLastMeasureColumn(static_cast<int>(m));
  const bool position3d = sensor->Is3DPosition(ctx);
  for (int k = 0; k < 3; ++k) {
    out[k].text = position3d ? std::u16string(u"N/A") : ClosingText(*sensor, doseColumn, values[k]);
    out[k].value = values[k];
  }
  return out;
}

}  // namespace logbook
