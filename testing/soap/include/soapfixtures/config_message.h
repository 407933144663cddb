#pragma once
// A message the fleet service received, read back by independent readers:
// coreutils' base64 for the field, protoc for the message. Header only; its
// users link velschemas and see platform/tests.
#include <string>

#include "schemas/velschemas.h"
#include "test_support.h"

namespace velmora::testing {

// protoc's text form of the message of class `messageClass` (its full
// name) in `base64`; `protoDir` holds commondatabase.proto. "not base64" or
// "protoc failed" when it cannot be read.
inline std::string DecodeFleetMessage(const std::string& messageClass, const std::string& base64,
                                      const std::string& protoDir) {
  velmora::testsupport::TempDir dir;
  velmora::testsupport::writeFile(dir / "m.b64", base64);
  auto decoded = velmora::testsupport::run({"/bin/sh", "-c",
                                            "base64 -d < '" + (dir / "m.b64").string() + "' > '" +
                                                (dir / "m.bin").string() + "' 2>/dev/null"});
  if (decoded.exitCode != 0) return "not base64";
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
