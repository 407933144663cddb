// Any raw configuration or wireless image: reading never passes its end, a
// refused image leaves the record, and what is read builds an image that
// reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cfgpro/module_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  cfgpro::CModuleData record;
  if (!record.ReadRawImage(bytes)) {
    if (!record.Sensors.empty()) std::abort();
  } else {
    if (record.Sensors.size() > cfgpro::kMaxSensors) std::abort();
    record.UpdateNarrowSensorTexts();
    record.MoveLegacyExtensionFields();
    const auto image = record.BuildRawImage();
    cfgpro::CModuleData again;
    if (!again.ReadRawImage(image) || again.BuildRawImage() != image) std::abort();
  }
  cfgpro::CModuleData wireless;
  if (wireless.ReadWirelessImage(bytes) != (size >= cfgpro::kRawWirelessImageSize)) std::abort();
  return 0;
}
