#pragma once
// A benchmark program's main that states its goals as ratios: every
// benchmark runs `repetitions` times (unless the command line says
// otherwise), and for each goal one line
//   RATIO name=<figure> value=<ours / reference> goal=<op><number>
// is printed from the medians of wall time of the two benchmarks, both
// measured in this run. A goal whose benchmarks did not both run (a filter,
// or a benchmark that skipped with an error) prints no line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench_ratio {

struct Goal {
  const char* name;       // the figure
  const char* ours;       // benchmark name, as registered
  const char* reference;  // the benchmark it is measured against
  const char* op;         // "<=" or ">="
  double limit;
};

class MedianReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred)
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;  // benchmark -> median wall time
};

inline int RunWithRatios(int argc, char** argv, const std::vector<Goal>& goals, int repetitions = 5) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i) repetitionsGiven |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  std::string flag = "--benchmark_repetitions=" + std::to_string(repetitions);
  if (!repetitionsGiven) args.push_back(flag.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  int missed = 0;
  for (const Goal& g : goals) {
    const auto ours = reporter.medians.find(g.ours), ref = reporter.medians.find(g.reference);
    if (ours == reporter.medians.end() || ref == reporter.medians.end() || ref->second <= 0) continue;
    const double value = ours->second / ref->second;
    std::printf("RATIO name=%s value=%.2f goal=%s%g\n", g.name, value, g.op, g.limit);
    const bool met = std::strcmp(g.op, "<=") == 0 ? value <= g.limit : value >= g.limit;
    if (!met) ++missed;
  }
  std::fflush(stdout);
  return missed ? 2 : 0;
}

}  // namespace bench_ratio
