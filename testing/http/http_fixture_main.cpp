// Serves one file on 127.0.0.1 for checks from outside the test process:
//   velmora-http-fixture FILE [URLPATH] [LAST-MODIFIED]
// prints the port on the first line and serves until standard input closes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "testing/http_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [URLPATH] [LAST-MODIFIED]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  auto data = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  velmora::testing::HttpFixture server;
  velmora::testing::HttpResource res{data, {}};
  if (argc > 3) res.lastModified = argv[3];
  server.setResource(argc > 2 ? argv[2] : "/file", res);
  if (!server.start()) return 1;
  std::printf("%u\n", server.port());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
