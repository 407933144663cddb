#pragma once
// A message the fleet service received, read back by an independent
// reader: the base64 field decoded by protoc. Header only; its users link
// velschemas and see platform/tests.
#include <string>

#include "schemas/velschemas.h"
#include "test_support.h"

namespace velmora::testing {

// protoc's text form of the message of class `messageClass` (its full
// name) in `base64`; `protoDir` holds commondatabase.proto. "not base64" or
// "protoc failed" when it cannot be read.
inline std::string DecodeFleetMessage(const std::string& messageClass, const std::string& base64,
                                      const std::string& protoDir) {
  auto bytes = velschemas::fromBase64(base64);
  if (!bytes) return "not base64";
  velmora::testsupport::TempDir dir;
  velmora::testsupport::writeFile(dir / "m.bin", *bytes);
  auto r = velmora::testsupport::run({"/bin/sh", "-c",
                                      "protoc --decode=" + messageClass + " -I '" + protoDir +
                                          "' commondatabase.proto 2>/dev/null < '" + (dir / "m.bin").string() + "'"});
  return r.exitCode == 0 ? r.out : "protoc failed";
}

// The same for an UpdateInstrumentConfigInfo.
inline std::string DecodeConfigMessage(const std::string& base64, const std::string& protoDir) {
  return DecodeFleetMessage("message.commondatabase.UpdateInstrumentConfigInfo", base64, protoDir);
}

}  // namespace velmora::testing
