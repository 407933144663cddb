// The messages the suite reads from outside: the fleet service's replies (raw
// or as their Base64 payload), the shared settings plaintext and the sensor
// list kept in project files. Whatever parses must write and read back the
// same.
#include <google/protobuf/message.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/iniconfig.pb.h"
#include "schemas/qelinstrument.pb.h"
#include "schemas/velschemas.h"

namespace {

std::unique_ptr<google::protobuf::Message> pick(uint8_t selector) {
  switch (selector % 5) {
    case 0: return std::make_unique<message::common::CommonResponse>();
    case 1: return std::make_unique<message::commondatabase::GetInstrumentFleetManagementInfoResponse>();
    case 2: return std::make_unique<message::commondatabase::GetInstrumentDatalogListResponse>();
    case 3: return std::make_unique<message::iniconfig::IniConfig>();
    default: return std::make_unique<message::qelinstrument::SupportedSensorList>();
  }
}

}  // namespace

// First byte: bits 0-6 pick the message, bit 7 reads the rest as Base64.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  auto message = pick(data[0]);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  const bool ok = (data[0] & 0x80) ? velschemas::decodeFromFleet(*message, rest, &error)
                                   : velschemas::parse(*message, rest, &error);
  if (!ok) {
    if (error.empty()) __builtin_trap();  // a refusal always says why
    return 0;
  }
  const std::string bytes = velschemas::serializePartial(*message);
  std::unique_ptr<google::protobuf::Message> back(message->New());
  if (!velschemas::parse(*back, bytes, &error)) __builtin_trap();
  // Compared as bytes: a NaN reading is a legal value but never equals itself.
  if (velschemas::serializePartial(*back) != bytes) __builtin_trap();
  return 0;
}
