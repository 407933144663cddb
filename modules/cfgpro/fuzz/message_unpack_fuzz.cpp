// Any stored configuration message: parsing and unpacking never fail
// loudly, keep the record within its limits, and the record packs again.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cfgpro/conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cfgpro::CModuleData record;
  if (!record.ParseMessage(std::span<const uint8_t>(data, size))) return 0;
  const cfgpro::InstrumentConfigInfo copy = record.info;
  cfgpro::ConversionEnv env;
  env.now = 1;
  if (!cfgpro::UnpackConfiguration(record, copy, env)) {
    if (!record.Sensors.empty()) std::abort();
    return 0;
  }
  if (record.Sensors.size() > cfgpro::kMaxSensors || record.Gas.bottles.size() > cfgpro::kMaxBottles) std::abort();
  for (auto& s : record.Sensors) s.Recompute();
  cfgpro::PackConfiguration(record, env);
  std::vector<uint8_t> out;
  if (!cfgpro::SerializeMessage(record.info, out)) std::abort();
  return 0;
}
