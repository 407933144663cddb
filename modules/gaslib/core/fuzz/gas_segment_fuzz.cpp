// Scripted instrument replies into the segmented readers: each reply is a
// length byte and that many bytes (a length of 255 is a missing answer).
// The readers stay within their bounds and never write past a record.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gaslib/gas_road.h"

namespace {

struct Script {
  const uint8_t* data;
  size_t size, at = 0;
  std::vector<uint8_t> reply;
  size_t exchanges = 0;

  bool Next(gaslib::SegmentReply& out) {
    ++exchanges;
    if (at >= size) return false;
    const size_t n = data[at++];
    if (n == 255) return false;
    reply.assign(data + at, data + at + std::min(n, size - at));
    at += reply.size();
    out.data = reply.empty() ? nullptr : reply.data();
    out.size = reply.size();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Script script{data + 1, size - 1};
  auto exchange = [&](uint16_t, const uint8_t*, int, gaslib::SegmentReply& r) { return script.Next(r); };
  switch (data[0] % 3) {
    case 0: {
      gaslib::CustomGasEntry a{};
      gaslib::CustomGasEntryEx b{};
      gaslib::ReadRecordSegments(exchange, gaslib::kCmdCustomGas, 0, a.size(), a, b);
      break;
    }
    case 1: {
      gaslib::GasCalEntry a{};
      gaslib::ReadRecordSegments(exchange, gaslib::kCmdCalEntry, 0, a.size(), a);
      break;
    }
    default: {
      std::vector<gaslib::GasLibraryRecord> table;
      if (gaslib::ReadTableSegments(exchange, table) && table.size() > gaslib::kMaxTableRows) std::abort();
    }
  }
  if (script.exchanges > size_t(gaslib::kMaxTableSegments)) std::abort();
  return 0;
}
