// Opens fuzzed packages as firmware (signature required) and as user
// configuration (no signature), then extracts every entry.
//
// The first input byte is a switch: with its low bit set the body digest is
// made right before opening, so mutations reach the directory and the
// signature instead of stopping at the digest.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qfw/qfw_layout.h"
#include "qfw/qfw_package.h"

namespace {

// The public half of a throwaway key that signed the seed packages; its
// private half was not kept.
const char* kPointX = "264ceb01fa058e093a7c8c6290a4fcef3ab1c78f4b51905ed6a36161517c8dc2";
const char* kPointY = "8db4a5afa8d90eaab72e7082f81c81f1b34b4c36048267cf80255bd451350dba";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (qfw::SetQfwLogSink([](std::string_view) {}), true);
  (void)quiet;
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if ((data[0] & 1) && bytes.size() >= qfw::kHeaderSize) qfw::SealPackage(bytes);

  for (const auto policy : {qfw::SignaturePolicy::Required, qfw::SignaturePolicy::NotLooked}) {
    qfw::QfwOpenOptions o;
    o.signature = policy;
    o.keys.builtInPoint = qfw::ParsePointHex(kPointX, kPointY);
    o.maxEntrySize = 1u << 20;
    qfw::CQfwPackage p;
    if (p.OpenBytes(bytes, o) != qfw::QfwStatus::Ok) continue;
    std::vector<uint8_t> out;
    for (const auto& e : p.Entries()) p.ExtractEntry(e.name, out);
  }
  return 0;
}
