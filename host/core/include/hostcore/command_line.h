#pragma once
// The host's command line: "-udriver.lib" anywhere rewrites the driver list
// and ends the program; a switch "nodump" behind a '-' turns the
// communication dump off.
#include <string>
#include <string_view>

namespace hostcore {

struct HostCommandLine {
  bool rewriteDriverList = false;
  bool dumpEnabled = true;
};

HostCommandLine ParseHostCommandLine(std::string_view commandLine);
// argv[1..] joined with blanks, the form the switches are looked for in.
std::string JoinArguments(int argc, const char* const* argv);

}  // namespace hostcore
