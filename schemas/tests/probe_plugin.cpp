// A plug-in that uses the fleet messages through the shared velschemas, as
// every module does. Built twice (two plug-ins) for the load test.
#include <cstddef>
#include <cstring>
#include <string>

#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/iniconfig.pb.h"
#include "schemas/velschemas.h"

#ifndef PROBE_NAME
#error PROBE_NAME must name the plug-in
#endif

extern "C" {

// The descriptor this plug-in sees; one copy in the process means the same
// address as the program's.
__attribute__((visibility("default"))) const void* probe_descriptor() {
  return message::commondatabase::UpdateInstrumentFleetManagementInfo::descriptor();
}

// Writes a fleet update naming this plug-in; returns the byte count, 0 when
// `cap` is too small.
__attribute__((visibility("default"))) size_t probe_encode(char* out, size_t cap) {
  message::commondatabase::UpdateInstrumentFleetManagementInfo update;
  auto* info = update.mutable_instrument_fleet_management_info()->mutable_common_info();
  info->set_serial_number(PROBE_NAME);
  info->set_product_id(0x80000001u);
  info->set_product_name(update.GetTypeName());
  const std::string bytes = velschemas::serializePartial(update);
  if (bytes.size() > cap) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}

// Reads an IniConfig and returns its number of sections, -1 when refused.
__attribute__((visibility("default"))) int probe_sections(const char* data, size_t len) {
  message::iniconfig::IniConfig config;
  if (!velschemas::parse(config, std::string_view(data, len))) return -1;
  return config.section_size();
}
}
