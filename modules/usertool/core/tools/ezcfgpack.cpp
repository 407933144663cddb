// ezcfgpack OUT.ezcfg IN.xml: packs a user-configuration document as the
// tool writes it (one compressed "xml" entry), for the packages we ship.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "qfw/qfw_writer.h"
#include "usertool/package.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ezcfgpack OUT.ezcfg IN.xml\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) return 1;
  if (!usertool::ParseInfo(xml) || !usertool::ParseItems(xml)) {
    std::fprintf(stderr, "ezcfgpack: %s is not a user-configuration document\n", argv[2]);
    return 1;
  }
  qfw::CQfwPackageWriter w;
  w.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()), "xml", 1);
  const int r = w.Write(argv[1]);
  if (r != 0) std::fprintf(stderr, "ezcfgpack: cannot write %s (%d)\n", argv[1], r);
  return r == 0 ? 0 : 1;
}
