// VEL2 without its windows: the command line is honoured, and without a
// display the program says so and stops. The windowed program replaces this.
#include <cstdio>
#include <cstdlib>

#include "hostcore/command_line.h"
#include "hostcore/supported_instruments.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  std::string line = hostcore::JoinArguments(argc, argv);
  hostcore::HostCommandLine cl = hostcore::ParseHostCommandLine(line);
  if (cl.rewriteDriverList) {
    hostcore::SupportedInstruments table(velmora::programFolder(), hostcore::DefaultPackageReader());
    int rc = table.RewriteDriverList();
    if (rc != 0) std::fprintf(stderr, "VEL2: the driver list could not be rewritten from general.tpf\n");
    return rc;
  }
  std::fprintf(stderr, "VEL2: no display available; the windowed program is not part of this build (dump %s)\n",
               cl.dumpEnabled ? "on" : "off");
  return 1;
}
