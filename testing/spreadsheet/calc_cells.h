#pragma once
// What LibreOffice Calc makes of text exports: every file opened in Calc by
// calc_cells.py (one soffice run per separator, formulas evaluated) and its
// cells read back. Needs VELMORA_CALC_CELLS, the script's path.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace velmora::testsupport {

struct CalcCell {
  std::string ref;
  bool formula = false;
  std::string value;  // as Calc shows it; TAB, CR and LF as \t, \r, \n
};

struct CalcResult {
  int exitCode = -1;
  std::string output;
  std::map<std::string, std::vector<CalcCell>> cells;  // by file, as given

  // The values Calc shows in a file's cells; the cells that hold a formula
  // go to formulas (reference and value), a file Calc did not give back as
  // "no cells".
  std::set<std::string> Values(const std::string& file, std::vector<std::string>& formulas) const {
    std::set<std::string> values;
    const auto it = cells.find(file);
    if (it == cells.end()) formulas.push_back("no cells");
    for (const CalcCell& c : it == cells.end() ? std::vector<CalcCell>{} : it->second) {
      if (c.formula) formulas.push_back(c.ref + " " + c.value);
      values.insert(c.value);
    }
    return values;
  }
};

// files: (separator "comma" or "tab", path).
inline CalcResult OpenInCalc(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> argv{"/usr/bin/python3", VELMORA_CALC_CELLS};
  for (const auto& [sep, path] : files) argv.push_back(sep + "=" + path);
  const RunResult r = run(argv);
  CalcResult out{r.exitCode, r.out, {}};
  std::istringstream lines(r.out);
  std::vector<CalcCell>* current = nullptr;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("FILE ", 0) == 0) {
      current = &out.cells[line.substr(5)];
      continue;
    }
    const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (!current || b == std::string::npos) continue;
    current->push_back({line.substr(0, a), line.substr(a + 1, b - a - 1) == "F", line.substr(b + 1)});
  }
  return out;
}

}  // namespace velmora::testsupport
