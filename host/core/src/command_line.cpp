#include "hostcore/command_line.h"

namespace hostcore {

HostCommandLine ParseHostCommandLine(std::string_view line) {
  HostCommandLine cl;
  cl.rewriteDriverList = line.find("-udriver.lib") != std::string_view::npos;
  // A switch starts behind '-' and ends at a blank or the end; a further '-'
  // before that end starts it anew.
  size_t i = 0;
  while ((i = line.find('-', i)) != std::string_view::npos) {
    size_t start = i + 1;
    size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '-') ++end;
    std::string_view sw = line.substr(start, end - start);
    if (end < line.size() && line[end] == '-') {
      i = end;
      continue;
    }
    if (sw.substr(0, 99) == "nodump") cl.dumpEnabled = false;
    i = end;
  }
  return cl;
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string s;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) s += ' ';
    s += argv[i];
  }
  return s;
}

}  // namespace hostcore
