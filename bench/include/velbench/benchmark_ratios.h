#pragma once
// A Google Benchmark program's main that states its goals as ratios: every
// benchmark runs `repetitions` times (unless the command line says
// otherwise), and for each goal velbench::PrintRatio prints its RATIO line
// from the wall times of the two benchmarks' repetitions, both measured in
// this run. A goal whose benchmarks did not both run (a filter, or a
// benchmark that skipped with an error because its work failed) prints no
// line. The exit code is 2 when a printed ratio misses its goal (not in a
// smoke run, which checks no goal).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "velbench/ratio.h"

namespace velbench {

struct Goal {
  const char* name;       // the figure
  const char* ours;       // benchmark name, as registered
  const char* reference;  // the benchmark it is measured against
  const char* op;         // "<=" or ">="
  double limit;
};

class RepetitionReporter : public benchmark::ConsoleReporter {
public:
  // No colours: their escape codes would lead the RATIO lines printed after
  // the table, and bench/run_all finds those lines by their start.
  RepetitionReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      if (r.error_occurred) failed.insert(r.run_name.function_name);
      else times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;  // benchmark -> wall time of each repetition
  std::set<std::string> failed;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<Goal>& goals, int repetitions = 5) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i) repetitionsGiven |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  std::string flag = "--benchmark_repetitions=" + std::to_string(repetitions);
  if (!repetitionsGiven) args.push_back(flag.data());
  // Plain output: the RATIO lines start their own lines.
  std::string color = "--benchmark_color=false";
  args.push_back(color.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  RepetitionReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  int missed = 0;
  for (const Goal& g : goals) {
    const auto ours = reporter.times.find(g.ours), ref = reporter.times.find(g.reference);
    if (ours == reporter.times.end() || ref == reporter.times.end() || reporter.failed.count(g.ours) ||
        reporter.failed.count(g.reference))
      continue;
    char goal[32];
    std::snprintf(goal, sizeof goal, "%s%g", g.op, g.limit);
    PrintRatio(g.name, ours->second, ref->second, goal);
    const double r = Median(ref->second), value = r > 0 ? Median(ours->second) / r : 0;
    if (std::strcmp(g.op, "<=") == 0 ? value > g.limit : value < g.limit) ++missed;
  }
  return missed && !Smoke() ? 2 : 0;
}

}  // namespace velbench
