/*
 * Builds frames into a caller's buffer and finds them again in a stream of bytes. Both builders
 * end in SetDXBPacket2, and both parsers rest on scan, which alone decides what counts as a frame.
 * GetDXBPacket2 then removes what it consumed from the front of the buffer, while GetDXBPacket
 * only reports where the frame lies. Nothing is kept between calls, so a partial frame survives
 * only in the caller's bytes and count.
 */
#include "nodrel/nodrel.h"

#include <cstring>

#include "platform/byte_io.h"

namespace {

// scan fills these fields while it examines a candidate, including one it then rejects, so they
// mean something only after Scan::Found.
struct Frame {
  size_t offset = 0;
  size_t length = 0;
  uint8_t version = 0;
  uint8_t flags = 0;
  uint16_t code = 0;
  uint32_t address1 = 0;
  uint32_t address2 = 0;
  size_t payloadLength = 0;
};

enum class Scan { Found, NeedMore };

// Finds the first intact frame. Without one, keepFrom is the first offset that
// may still begin a frame once more bytes arrive; everything before it is
// garbage.
Scan scan(const uint8_t* bytes, size_t count, Frame& f, size_t& keepFrom) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != NODREL_SYNC0) continue;
    // A first sync byte at the very end passes this test, because its partner may still arrive;
    // the length test below then keeps it.
    if (i + 1 < count && bytes[i + 1] != NODREL_SYNC1) continue;
    if (count - i < NODREL_HEADER_SIZE) {
      keepFrom = i;
      return Scan::NeedMore;
    }
    velmora::ByteReader r(bytes + i, count - i);
    uint16_t sync, len, headerCheck;
    r.u16le(sync);
    r.u8(f.version);
    r.u8(f.flags);
    r.u16le(f.code);
    r.u32le(f.address1);
    r.u32le(f.address2);
    r.u16le(len);
    r.u16le(headerCheck);
    // The header carries its own check so that a stray sync pair in garbage
    // is rejected at once instead of making us wait for a length it invented.
    if (!r.ok() || headerCheck != nodrel_crc16(bytes + i, NODREL_HEADER_SIZE - 2)) continue;
    // A length above 2028 could never fit the gather buffer, so waiting for it would stall the
    // stream. Each rejection moves on by one byte only, since a real frame may start inside the
    // rejected bytes.
    if (len > NODREL_MAX_PAYLOAD || f.code == 0) continue;
    size_t total = NODREL_OVERHEAD + size_t(len);
    // A payload of 3 needs 18 + 3 + 2 = 23 bytes; with 22 present the candidate stays and the scan
    // runs again on the next call.
    if (count - i < total) {
      keepFrom = i;
      return Scan::NeedMore;
    }
    r.skip(len);
    uint16_t check;
    if (!r.u16le(check)) continue;
    // The frame check covers everything before itself, the header check included.
    if (check != nodrel_crc16(bytes + i, static_cast<int>(total - NODREL_TRAILER_SIZE))) continue;
    f.offset = i;
    f.length = total;
    f.payloadLength = len;
    return Scan::Found;
  }
  keepFrom = count;
  return Scan::NeedMore;
}

// The cast also restores signs: an address word of 0xFFFFFFFE comes out as the int -2.
template <typename T, typename V> void put(T* out, V v) {
  if (out) *out = static_cast<T>(v);
}

}  // namespace

extern "C" int NeedCommandRev(int version) { return version >= 20 ? 1 : 0; }

extern "C" int SetDXBPacket2(uint8_t* packet, int* packetLength, int version, int32_t address1,
                             int32_t address2, uint32_t commandWord, uint32_t revision,
                             const void* payload, int length) {
  // Cut to 16 bits before the zero test, so a command word of 0x00370000 is refused as code 0.
  uint16_t code = static_cast<uint16_t>(commandWord & 0xFFFF);
  if (!packet || !packetLength || code == 0 || length < 0 || length > NODREL_MAX_PAYLOAD) return 0;
  if (length > 0 && !payload) return 0;
  velmora::ByteWriter w(packet, NODREL_MAX_FRAME);
  w.u8(NODREL_SYNC0);
  w.u8(NODREL_SYNC1);
  w.u8(static_cast<uint8_t>(version));
  w.u8(static_cast<uint8_t>(revision & 0xFF));
  w.u16le(code);
  w.u32le(static_cast<uint32_t>(address1));
  w.u32le(static_cast<uint32_t>(address2));
  w.u16le(static_cast<uint16_t>(length));
  // Both checks are computed from bytes already written to packet, so the fields must go out in
  // wire order.
  w.u16le(nodrel_crc16(packet, NODREL_HEADER_SIZE - 2));
  w.bytes(payload, static_cast<size_t>(length));
  w.u16le(nodrel_crc16(packet, NODREL_HEADER_SIZE + length));
  if (!w.ok()) return 0;
  *packetLength = static_cast<int>(w.pos());
  return 1;
}

extern "C" int SetDXBPacket(uint8_t* packet, int* packetLength, int version, int32_t address1,
                            int32_t address2, uint32_t command, const void* payload, int length) {
  return SetDXBPacket2(packet, packetLength, version, address1, address2, command & 0xFFFF,
                       NODREL_NO_REVISION, payload, length);
}

extern "C" int GetDXBPacket2(uint8_t* work, int* used, uint8_t* version, int* address1, int* address2,
                             int* code, uint8_t* flags, uint8_t* payload, int* payloadLength,
                             uint8_t* gather, int* count, int mode) {
  // Set first, so that a call refused for its arguments reports nothing consumed.
  put(used, 0);
  if (!gather || !count || mode != 0 || *count < 0 || *count > NODREL_MAX_FRAME) return 0;
  size_t n = static_cast<size_t>(*count);
  Frame f;
  size_t keepFrom = 0;
  if (scan(gather, n, f, keepFrom) == Scan::NeedMore) {
    if (keepFrom > 0) {
      std::memmove(gather, gather + keepFrom, n - keepFrom);
      *count = static_cast<int>(n - keepFrom);
    }
    put(used, keepFrom);
    return 0;
  }
  // Copy out before the memmove below, which overwrites the frame with the bytes that follow it.
  if (work) std::memcpy(work, gather + f.offset, f.length);
  if (payload && f.payloadLength) std::memcpy(payload, gather + f.offset + NODREL_HEADER_SIZE, f.payloadLength);
  put(version, f.version);
  put(address1, f.address1);
  put(address2, f.address2);
  put(code, f.code);
  put(flags, f.flags);
  put(payloadLength, f.payloadLength);
  // Garbage in front counts as consumed: a 20-byte frame at offset 4 removes 24 bytes.
  size_t consumed = f.offset + f.length;
  std::memmove(gather, gather + consumed, n - consumed);
  *count = static_cast<int>(n - consumed);
  put(used, consumed);
  return 1;
}

extern "C" int GetDXBPacket(const uint8_t* bytes, const int* count, int* frameOffset, int* frameLength,
                            uint8_t* version, int* address1, int* address2, int* code, uint8_t* flags,
                            uint8_t* payload, int* payloadLength) {
  if (!bytes || !count || *count <= 0) return 0;
  Frame f;
  size_t keepFrom = 0;
  // keepFrom is ignored here, as this function removes nothing; an incomplete frame and no frame
  // at all both give 0.
  if (scan(bytes, static_cast<size_t>(*count), f, keepFrom) == Scan::NeedMore) return 0;
  if (payload && f.payloadLength) std::memcpy(payload, bytes + f.offset + NODREL_HEADER_SIZE, f.payloadLength);
  put(frameOffset, f.offset);
  put(frameLength, f.length);
  put(version, f.version);
  put(address1, f.address1);
  put(address2, f.address2);
  put(code, f.code);
  put(flags, f.flags);
  put(payloadLength, f.payloadLength);
  return 1;
}
