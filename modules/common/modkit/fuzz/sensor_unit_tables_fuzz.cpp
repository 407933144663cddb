// Any entry text loads or is refused without harm, and a loaded table keeps
// its promises: names fit their field, lookups never invent entries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modkit/sensor_tables.h"
#include "platform/text.h"

// Feeds the same bytes to both table builders. A broken promise ends in abort, which the fuzzer
// reports as a crash together with the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  modkit::SensorTable::Builder sb;
  const bool sensorsOk = sb.AddXml(xml);
  const modkit::SensorTable sensors = std::move(sb).Build();
  // A refused text must leave an empty table, with no entries from the part read before the error.
  if (!sensorsOk && sensors.size() != 0) std::abort();
  for (const auto& [key, s] : sensors.entries()) {
    // The key must match the entry's own ids, and the name may have at most 19 UTF-16 units.
    if (key != s.key() || velmora::utf16Length(s.Name2) > 19 || !velmora::isValidUtf8(s.Name2)) std::abort();
    if (!sensors.Find(s.ID, s.SubID)) std::abort();
  }
  (void)sensors.ListSensorNames();

  modkit::UnitTable::Builder ub;
  const bool unitsOk = ub.AddXml(xml);
  const modkit::UnitTable units = std::move(ub).Build();
  if (!unitsOk && units.size() != 0) std::abort();
  // Goes through every value of the one-byte code, so unknown codes are tried as well and must
  // answer "N/A".
  for (int code = 0; code < 256; ++code) {
    auto it = units.entries().find(static_cast<uint8_t>(code));
    const std::string name = units.GetUnitName(static_cast<uint8_t>(code));
    if (it == units.entries().end() ? name != "N/A" : name != it->second.Name) std::abort();
  }
  (void)units.FillUnitNameList(0xFF);
  return 0;
}
