// First paint and zoomed re-plot of the datalog graph beside a bare
// QCustomPlot holding the same point vectors, offscreen, same size. RATIO
// lines: the graph's median wall time over the bare plot's (goal: at most
// twice the plotting kit's own work).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>
#include <limits>
#include <memory>

#include "velbench/ratio.h"
#include "chart_vel2.h"
#include "fixture_events.h"

namespace {

// The event is built with this many records and BarePoints() indexes its columns up to the same
// number, so both must use this constant.
constexpr size_t kRecords = 1000000;
constexpr int kWidth = 1200, kHeight = 700;

// Wall time of each measured repetition, by benchmark.
std::map<std::string, std::vector<double>>& Times() {
  static std::map<std::string, std::vector<double>> times;
  return times;
}

// Adds the time from its construction to its destruction to Times() under its name. Locals are
// destroyed in reverse order, so a Lap declared before a plot also counts that plot's destruction.
struct Lap {
  explicit Lap(const char* name) : name_(name) {}
  ~Lap() { Times()[name_].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count()); }
  const char* name_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

const logbook::EventAll& Event() {
  static const logbook::EventAll e = logbook_test::SheetEvent(kRecords, 3);
  return e;
}

logbook::views::SheetTable Table() {
  logbook::views::SheetTable t;
  // A pointer into the static event, so the table can be copied and kept freely.
  t.columns = &Event().sheet.recordSheet;
  t.titles = {u"Index", u"Date/Time", u"CO(ppm)\n(Real)", u"H2S(ppm)\n(Real)", u"O2(%)\n(Real)"};
  t.spans = {2, 1, 1, 1};
  t.leading = 2;
  t.timeColumn = 1;
  return t;
}

// The same points as the datalog graph plots: time in axis seconds, NaN gaps.
struct Points {
  QVector<double> keys;
  std::vector<QVector<double>> values;
};

const Points& BarePoints() {
  static const Points p = [] {
    Points p;
    const auto& cols = Event().sheet.recordSheet;
    p.values.resize(3);
    for (size_t r = 0; r < kRecords; ++r) {
      // Days become seconds since 1970, which is day 25569: 25570.5 gives 1.5 x 86400 = 129600.
      // Each time cell must hold a value, since it is read unchecked.
      p.keys.push_back((*cols[1][r].value - 25569.0) * 86400.0);
      for (size_t s = 0; s < 3; ++s) {
        const auto& v = cols[2 + s][r].value;
        p.values[s].push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
      }
    }
    return p;
  }();
  return p;
}

std::unique_ptr<QCustomPlot> BarePlot() {
  auto plot = std::make_unique<QCustomPlot>();
  plot->resize(kWidth, kHeight);
  const Points& p = BarePoints();
  for (size_t s = 0; s < 3; ++s) {
    QCPGraph* g = plot->addGraph();
    // The last argument says the keys are already ascending, so QCustomPlot skips its sort.
    g->setData(p.keys, p.values[s], true);
  }
  plot->xAxis->setRange(p.keys.front(), p.keys.back());
  plot->yAxis->rescale();
  return plot;
}

void BM_FirstPaint_Logbook(benchmark::State& state) {
  // Table() builds the million-record event here, before the first lap starts.
  const auto table = Table();
  for (auto _ : state) {
    Lap lap("first_paint_logbook");
    logbook_ui::CChartVEL2 chart;
    chart.resize(kWidth, kHeight);
    chart.ShowEvent(Event(), table, {});
    // Asks for the refresh inside this call; main never starts an event loop that would handle a
    // queued one.
    chart.replot(QCustomPlot::rpImmediateRefresh);
    benchmark::DoNotOptimize(chart.graphCount());
  }
}
BENCHMARK(BM_FirstPaint_Logbook)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FirstPaint_BareQCustomPlot(benchmark::State& state) {
  // Fills the static points ahead of the laps, so the conversion is not timed; copying them into
  // the graphs still is.
  BarePoints();
  for (auto _ : state) {
    Lap lap("first_paint_bare");
    auto plot = BarePlot();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    benchmark::DoNotOptimize(plot->graphCount());
  }
}
BENCHMARK(BM_FirstPaint_BareQCustomPlot)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ZoomedReplot_Logbook(benchmark::State& state) {
  logbook_ui::CChartVEL2 chart;
  chart.resize(kWidth, kHeight);
  chart.ShowEvent(Event(), Table(), {});
  chart.replot();
  const QCPRange full = chart.xAxis->range();
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration has to start from the full range. Left at a tenth, the loop below would end
    // at once and record an almost empty lap.
    chart.xAxis->setRange(full);
    state.ResumeTiming();
    Lap lap("zoom_logbook");
    // Wheel steps at the centre until the time range is a tenth.
    while (chart.xAxis->range().size() > full.size() / 10) chart.WheelZoom(1, QPointF(kWidth / 2.0, kHeight / 2.0));
  }
}
// With no fixed iteration count the library may call the function several times to settle one, and
// the laps of those trial calls enter the median too.
BENCHMARK(BM_ZoomedReplot_Logbook)->Unit(benchmark::kMillisecond);

void BM_ZoomedReplot_BareQCustomPlot(benchmark::State& state) {
  auto plot = BarePlot();
  plot->replot();
  const QCPRange full = plot->xAxis->range();
  for (auto _ : state) {
    state.PauseTiming();
    plot->xAxis->setRange(full);
    state.ResumeTiming();
    Lap lap("zoom_bare");
    // Each step keeps 0.85 of the range around the centre pixel: 14 steps leave 0.103 of it and 15
    // leave 0.087, so one lap holds 15 replots.
    while (plot->xAxis->range().size() > full.size() / 10) {
      plot->xAxis->scaleRange(0.85, plot->xAxis->pixelToCoord(kWidth / 2.0));
      plot->replot();
    }
  }
}
BENCHMARK(BM_ZoomedReplot_BareQCustomPlot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform while QApplication is constructed, so the default must be set first; a
  // value already in the environment wins.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The laps are complete only after the benchmarks have run. A missed goal shows in the printed
  // line alone, as the exit code stays 0.
  velbench::PrintRatio("logbook_graph_first_paint", Times()["first_paint_logbook"], Times()["first_paint_bare"], "<=2");
  velbench::PrintRatio("logbook_graph_zoomed_replot", Times()["zoom_logbook"], Times()["zoom_bare"], "<=2");
  return 0;
}
