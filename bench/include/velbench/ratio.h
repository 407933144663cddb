#pragma once
// The line a benchmark prints for each figure it measures:
//   RATIO name=<figure> value=<ours over the reference> goal=<op><number>
// Both sides are wall times, each the median of its repetitions.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace velbench {

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// goal: e.g. "<=2"; the ratio is printed as it is, met or not.
inline void PrintRatio(const char* name, const std::vector<double>& ours, const std::vector<double>& reference,
                       const char* goal) {
  const double r = Median(reference);
  std::printf("RATIO name=%s value=%.2f goal=%s\n", name, r > 0 ? Median(ours) / r : 0.0, goal);
  std::fflush(stdout);
}

}  // namespace velbench
