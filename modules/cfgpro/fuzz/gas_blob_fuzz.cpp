// Any GAS or GAS2 stream: the loaders never read past it, a refused blob
// leaves the library as it was, and a loaded GAS2 blob saves to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cfgpro/gas_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  cfgpro::CGasInfo gas2;
  if (gas2.LoadGas2Blob(bytes)) {
    const auto saved = gas2.SaveGas2Blob();
    cfgpro::CGasInfo again;
    if (!again.LoadGas2Blob(saved) || !(again == gas2)) std::abort();
  } else if (!(gas2 == cfgpro::CGasInfo())) {
    std::abort();
  }
  for (bool layoutA : {false, true}) {
    cfgpro::CGasInfo gas;
    const bool ok = layoutA ? gas.LoadGasBlobV1(bytes) : gas.LoadGasBlob(bytes);
    if (!ok && !(gas == cfgpro::CGasInfo())) std::abort();
    gas.FillGasList(0);
    gas.GetSensorGasName(0, 0);
  }
  return 0;
}
