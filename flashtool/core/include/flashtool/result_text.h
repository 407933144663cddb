#pragma once
// The texts the result box shows for a run's code and its entries.
#include <map>
#include <string>

#include "flashtool/firmware.h"

namespace flashtool {

// "CODE[n]: ..." with the extras of entry 0 where the code calls for them;
// empty for 99.
std::string ResultCodeText(int code, const std::map<int, CFirmware>& entries);

struct ResultBox {
  bool show = false;
  bool error = false;  // "ERROR" with the error icon, else "INFORMATION"
  std::string caption;
  std::string text;
};

// The box at the end of a run: a line per entry, then the run's code text.
ResultBox BuildResultBox(int code, const std::map<int, CFirmware>& entries, bool stayedInBootLoader);

}  // namespace flashtool
