// Goal: rebuilding the whole summary of a full configuration (every page,
// 16 sensors, 8 bottles of 8 gases) within 5x of writing its lines with
// snprintf into one buffer. Both report microseconds per rebuild.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "canonical_config.h"
#include "velbench/benchmark_ratios.h"

namespace {

constexpr int kSensors = 16, kBottles = 8, kGases = 8;

struct FullConfiguration {
  config_controls::FakeControlView view;
  cfgpro::CfgproContext ctx{InputModuleData{}, view};
  cfgpro::test::CanonicalPages pages{ctx, view};
  FullConfiguration() {
    view.RecordCalls(false);
    ctx.record.accessMask = 0xFF;
    cfgpro::test::FillCanonicalRecord(ctx, kSensors, kBottles, kGases);
    pages.Build(kSensors, kBottles);
    cfgpro::FillAllPageControls(ctx);
    cfgpro::test::ShowWindowTexts(ctx, view, kBottles);
  }
};

void BM_BuildSummaryText(benchmark::State& state) {
  FullConfiguration full;
  std::u16string text;
  for (auto _ : state) {
    text.clear();
    cfgpro::BuildSummaryText(full.ctx, text);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["lines"] = static_cast<double>(std::count(text.begin(), text.end(), u'\n'));
  if (text.empty()) state.SkipWithError("no summary");
}
BENCHMARK(BM_BuildSummaryText)->Unit(benchmark::kMicrosecond);

// The same lines, each written with snprintf into one buffer: the least a
// summary of this size costs.
void BM_SnprintfSameLines(benchmark::State& state) {
  FullConfiguration full;
  std::string text;
  cfgpro::BuildSummaryText(full.ctx, text);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::vector<char> buffer(text.size() + 1);
  for (auto _ : state) {
    size_t at = 0;
    for (const std::string& line : lines)
      at += static_cast<size_t>(std::snprintf(buffer.data() + at, buffer.size() - at, "%s\n", line.c_str()));
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(at);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_SnprintfSameLines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return velbench::RunWithRatios(argc, argv,
                                    {{"summary", "BM_BuildSummaryText", "BM_SnprintfSameLines", "<=", 5}});
}
