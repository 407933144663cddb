// VEL2 built without its windows: the command line is honoured (the driver
// list can be rewritten) and otherwise the program says it has no windows.
#include <cstdio>

#include "hostcore/command_line.h"
#include "hostcore/packages.h"
#include "hostcore/supported_instruments.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  std::string line = hostcore::JoinArguments(argc, argv);
  hostcore::HostCommandLine cl = hostcore::ParseHostCommandLine(line);
  if (cl.rewriteDriverList) {
    hostcore::SupportedInstruments table(velmora::programFolder(), hostcore::DefaultPackageReader());
    return table.RewriteDriverList();
  }
  std::fprintf(stderr, "VEL2: this build has no windows (built without Qt)\n");
  return 1;
}
