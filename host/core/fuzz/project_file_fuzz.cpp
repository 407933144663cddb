// Project files from anywhere: the bytes are taken as a whole file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "hostcore/project_file.h"
#include "platform/folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto path = *velmora::makeTempFile("projfuzz", ".vel");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  hostcore::InstrumentInfoToGet r;
  hostcore::StationTopology t;
  hostcore::ReadProjectGeneral(path, r, t);
  // The topology layout is parsed straight from the bytes as well.
  hostcore::ParseTopology(data, size, t);
  return 0;
}
