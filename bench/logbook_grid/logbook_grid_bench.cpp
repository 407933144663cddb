// The record grid over events of 10^3, 10^5 and 10^6 records: one page
// scrolled and painted, its time and the model's data() calls per page.
// RATIO line: the median page time at 10^6 records over that at 10^3 (goal:
// at most twice, a page costs the same however long the event).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <chrono>
#include <map>
#include <vector>

#include "velbench/ratio.h"
#include "fixture_events.h"
#include "record_grid.h"

namespace {

// Wall time of each page, by record count.
std::map<size_t, std::vector<double>>& PageTimes() {
  static std::map<size_t, std::vector<double>> times;
  return times;
}

const logbook::EventAll& Event(size_t records) {
  static std::map<size_t, logbook::EventAll> events;
  auto it = events.find(records);
  if (it == events.end()) it = events.emplace(records, logbook_test::SheetEvent(records, 3)).first;
  return it->second;
}

void BM_GridPageScroll(benchmark::State& state) {
  const size_t records = static_cast<size_t>(state.range(0));
  const logbook::EventAll& e = Event(records);
  logbook::views::SheetTable t;
  t.columns = &e.sheet.recordSheet;
  t.titles = {u"Index", u"Date/Time", u"CO(ppm)\n(Real)", u"H2S(ppm)\n(Real)", u"O2(%)\n(Real)"};
  t.spans = {2, 1, 1, 1};
  t.leading = 2;
  logbook_ui::CMultiLineHeaderGridCtrl grid;
  grid.resize(900, 600);
  grid.Sheet()->SetSheet(t);
  grid.show();
  QApplication::processEvents();
  QScrollBar* bar = grid.verticalScrollBar();
  const int page = std::max(1, bar->pageStep());
  int at = 0;
  uint64_t calls = 0, pages = 0;
  for (auto _ : state) {
    at = at + page > bar->maximum() ? 0 : at + page;
    const uint64_t before = grid.Sheet()->dataCalls;
    const auto start = std::chrono::steady_clock::now();
    bar->setValue(at);
    grid.viewport()->repaint();
    PageTimes()[records].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    calls += grid.Sheet()->dataCalls - before;
    ++pages;
  }
  state.counters["data_calls_per_page"] = pages ? double(calls) / double(pages) : 0;
}
BENCHMARK(BM_GridPageScroll)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  velbench::PrintRatio("logbook_grid_page_1M_vs_1k", PageTimes()[1000000], PageTimes()[1000], "<=2");
  return 0;
}
