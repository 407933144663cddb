#pragma once
// The line a benchmark prints for each figure it measures, for bench/run_all:
//   RATIO name=<figure> value=<ours over the reference> goal=<op><number>
// Both sides are wall times in the same run, each the median of its
// repetitions, never the best run. VELMORA_BENCH_QUICK=1 (run_all --quick)
// asks for smaller sizes and fewer repetitions; each benchmark picks its own
// with Quick() or Pick().
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace velbench {

inline bool Quick() {
  const char* q = std::getenv("VELMORA_BENCH_QUICK");
  return q && *q && std::string(q) != "0";
}

// The full or the quick value of a size or a count.
template <typename T>
T Pick(T full, T quick) {
  return Quick() ? quick : full;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// bench/run_all --smoke: each benchmark runs once to show that it works;
// its figures are printed but are no measurement, so no goal is checked.
inline bool Smoke() {
  const char* s = std::getenv("VELMORA_BENCH_SMOKE");
  return s && *s && std::string(s) != "0";
}

// Wall time of one call, in seconds; *ok becomes false when the call reports
// a failure (a benchmark must not time work that did not happen).
inline double Seconds(const std::function<bool()>& work, bool* ok) {
  const auto t0 = std::chrono::steady_clock::now();
  const bool done = work();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!done && ok) *ok = false;
  return s;
}

struct Medians {
  double ours = 0, reference = 0;
  bool ok = true;
  double ratio() const { return reference > 0 ? ours / reference : 0; }
};

// reps runs of each side, alternately, so that both see the same machine
// (one each in a smoke run: it shows both work, it measures nothing).
inline Medians Alternate(int reps, const std::function<bool()>& ours, const std::function<bool()>& reference) {
  if (Smoke()) reps = 1;
  Medians m;
  std::vector<double> a, b;
  for (int i = 0; i < reps; ++i) {
    a.push_back(Seconds(ours, &m.ok));
    b.push_back(Seconds(reference, &m.ok));
  }
  m.ours = Median(a);
  m.reference = Median(b);
  return m;
}

// goal is "<=1.5", ">=0.85" and the like.
inline void PrintRatio(const std::string& name, double value, const std::string& goal) {
  std::printf("RATIO name=%s value=%.3f goal=%s\n", name.c_str(), value, goal.c_str());
  std::fflush(stdout);
}

// goal: e.g. "<=2"; the ratio is printed as it is, met or not.
inline void PrintRatio(const char* name, const std::vector<double>& ours, const std::vector<double>& reference,
                       const char* goal) {
  const double r = Median(reference);
  std::printf("RATIO name=%s value=%.2f goal=%s\n", name, r > 0 ? Median(ours) / r : 0.0, goal);
  std::fflush(stdout);
}

// A failed measurement still gets its line, with a value that meets no goal,
// so the table shows it as missed rather than leaving it out.
inline void PrintFailed(const std::string& name, const std::string& goal) {
  std::printf("RATIO name=%s value=failed goal=%s\n", name.c_str(), goal.c_str());
  std::fflush(stdout);
}

// The line of a measurement of Alternate, or its failed line with the run
// marked failed (state is the benchmark's State; why says what failed).
template <typename State>
void Report(State& state, const std::string& name, const Medians& m, const std::string& goal, const char* why) {
  if (!m.ok) {
    state.SkipWithError(why);
    PrintFailed(name, goal);
    return;
  }
  PrintRatio(name, m.ratio(), goal);
}

}  // namespace velbench
