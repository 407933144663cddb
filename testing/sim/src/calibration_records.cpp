/*
 * Answers the record commands from the public list of records, with faults applied as each reply
 * is built. A download asks for the count, then a record's header, size and numbered chunks; each
 * request stands alone, as no read position is kept. One mutex covers handle and the two counters'
 * readers.
 */
#include "velsim/calibration_records.h"

namespace velsim {

std::optional<Reply> CalibrationRecords::handle(uint16_t code, const Bytes& p) {
  std::lock_guard lock(mutex_);
  // A payload too short for an index yields SIZE_MAX, which fails every range check below and so
  // is refused.
  auto index = [&]() -> size_t { return p.size() >= 2 ? static_cast<size_t>(p[0] << 8 | p[1]) : SIZE_MAX; };
  switch (code) {
    case 0x2080: {
      const size_t n = records.size();
      if (faults.shortCountReply) return Reply::ok({static_cast<uint8_t>(n)});
      return Reply::ok({static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    case 0x2081: {
      const size_t i = index();
      if (i >= records.size()) return Reply::refuse();
      Bytes out = {0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
      out.insert(out.end(), records[i].header.begin(), records[i].header.end());
      // Five prefix bytes plus an 80-byte header make 85. Resizing also pads a shorter header with
      // zeros or cuts a longer one.
      out.resize(faults.shortHeaderReply ? 84 : 85);
      return Reply::ok(out);
    }
    case 0x2088: {
      const size_t i = index();
      if (i >= records.size()) return Reply::refuse();
      int64_t total = static_cast<int64_t>(records[i].header.size() + records[i].body.size()) + faults.totalLie;
      // Replaces the computed size, totalLie included.
      if (faults.total) total = *faults.total;
      const uint32_t t = static_cast<uint32_t>(total);
      return Reply::ok({p[0], p[1], static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                        static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)});
    }
    case 0x2089: {
      const size_t i = index();
      if (i >= records.size() || p.size() < 4) return Reply::refuse();
      const int chunk = p[2] << 8 | p[3];
      if (chunk == faults.silentChunk) return Reply::silent();
      // A silent chunk has already returned, so it is not counted.
      ++chunks_;
      Bytes data = records[i].header;
      data.insert(data.end(), records[i].body.begin(), records[i].body.end());
      // Header and body are chunked as one stream: 80 + 384 bytes at 256 give chunks of 256 and
      // 208, the second flagged last.
      const size_t from = std::min(data.size(), static_cast<size_t>(chunk) * chunkSize);
      const size_t to = std::min(data.size(), from + chunkSize);
      const bool last = !faults.emptyChunks && to >= data.size();
      Bytes out = {p[0], p[1], static_cast<uint8_t>(last ? 1 : 0), p[2], p[3]};
      if (!faults.emptyChunks) out.insert(out.end(), data.begin() + static_cast<long>(from),
                                          data.begin() + static_cast<long>(to));
      return Reply::ok(out);
    }
    case 0x2288:
      // Erasing needs exactly one byte, 0xFF.
      if (p.size() != 1 || p[0] != 0xFF) return Reply::refuse();
      ++erases_;
      records.clear();
      return Reply::ok();
    default:
      return std::nullopt;
  }
}

void CalibrationRecords::installOn(Node& node) {
  // Each listed code has a case in handle, so the optional dereferenced here holds a reply; a code
  // added here needs a case there.
  for (uint16_t code : {0x2080, 0x2081, 0x2088, 0x2089, 0x2288})
    node.registerCommand(code, [this, code](Node&, const Request& r) { return *handle(code, r.payload); });
}

int CalibrationRecords::chunksServed() const {
  std::lock_guard lock(mutex_);
  return chunks_;
}

int CalibrationRecords::erases() const {
  std::lock_guard lock(mutex_);
  return erases_;
}

}  // namespace velsim
