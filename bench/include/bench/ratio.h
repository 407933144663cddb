#pragma once
// The figures a benchmark reports, one line each:
//   RATIO name=<figure> value=<ratio> goal=<op><number>
// Each ratio comes from wall times, the median of the repetitions (never
// the best run), ours against the reference measured in the same run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void PrintRatio(const std::string& name, double value, const std::string& goal) {
  std::printf("RATIO name=%s value=%.3f goal=%s\n", name.c_str(), value, goal.c_str());
  std::fflush(stdout);
}

// median(ours) / median(reference); nothing printed without both.
inline void PrintRatio(const std::string& name, const std::vector<double>& ours, const std::vector<double>& reference,
                       const std::string& goal) {
  const double r = Median(reference);
  if (ours.empty() || r <= 0) return;
  PrintRatio(name, Median(ours) / r, goal);
}

}  // namespace bench
