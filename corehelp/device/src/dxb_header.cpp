/*
 * Converts a DxbHeader to and from its fixed byte form and gives typed access to the connection
 * bytes inside it. Accessors name a field by its offset in the whole encoded header and subtract
 * DXB_CONNECTION_OFFSET. The USB, IP and drive path views overlap in those bytes, so the transport
 * decides which one is meaningful; the accessors don't check it, and writing one view overwrites
 * the others.
 */
#include "corehelp/dxb_header.h"

#include <cstring>

#include "platform/byte_io.h"

namespace corehelp {
namespace {

constexpr size_t kServerRef = 107 - DXB_CONNECTION_OFFSET;  // 4 bytes that once held a pointer

std::u16string readU16(const DxbHeader& h, size_t offset, size_t units) {
  velmora::ByteReader r(h.connection + (offset - DXB_CONNECTION_OFFSET), sizeof h.connection - (offset - DXB_CONNECTION_OFFSET));
  std::u16string s;
  r.fixedU16String(s, units);
  return s;
}

// The writer is given just the field's own bytes, so a long text cannot run into the next field.
void writeU16(DxbHeader& h, size_t offset, size_t units, std::u16string_view text) {
  velmora::ByteWriter w(h.connection + (offset - DXB_CONNECTION_OFFSET), units * 2);
  w.fixedU16String(text, units);
}

}  // namespace

// The order of the writes is the format, and dxbDecode has to mirror it.
void dxbEncode(const DxbHeader& h, uint8_t out[DXB_HEADER_SIZE]) {
  velmora::ByteWriter w(out, DXB_HEADER_SIZE);
  w.u8(h.version);
  w.i32le(h.serialPort);
  w.i32le(h.baudRate);
  // Filler that dxbDecode skips; it puts pipe at offset 13 (1 + 4 + 4 + 4).
  w.zeros(4);
  w.u8(h.pipe);
  w.u8(h.cradle);
  w.i32le(h.address1);
  w.i32le(h.address2);
  w.bytes(h.connection, sizeof h.connection);
  w.u8(h.stationPick);
  w.u8(h.stationMode);
  w.u8(h.transport);
  w.zeros(2);
  // No reference survives a trip through bytes; only the USB display name
  // may run through these four bytes.
  if (h.transport != DXB_TRANSPORT_USB) std::memset(out + 107, 0, 4);
}

bool dxbDecode(const uint8_t* bytes, size_t size, DxbHeader& out) {
  velmora::ByteReader r(bytes, size);
  if (!r.has(DXB_HEADER_SIZE)) return false;
  // Filled locally first, so out stays unchanged when decoding fails.
  DxbHeader h;
  r.u8(h.version);
  r.i32le(h.serialPort);
  r.i32le(h.baudRate);
  r.skip(4);
  r.u8(h.pipe);
  r.u8(h.cradle);
  r.i32le(h.address1);
  r.i32le(h.address2);
  r.bytes(h.connection, sizeof h.connection);
  r.u8(h.stationPick);
  r.u8(h.stationMode);
  r.u8(h.transport);
  if (!r.ok()) return false;
  if (h.transport != DXB_TRANSPORT_USB) std::memset(h.connection + kServerRef, 0, 4);
  out = h;
  return true;
}

DxbHeader dxbDefault() {
  DxbHeader h;
  h.address1 = 5;
  h.address2 = 1;
  return h;
}

// USB instance takes bytes 23 to 62 and the display name 63 to 122; the IP address takes 23 to
// 102. Sizes are in UTF-16 units of two bytes.
std::u16string dxbUsbInstance(const DxbHeader& h) { return readU16(h, 23, 20); }
void dxbSetUsbInstance(DxbHeader& h, std::u16string_view text) { writeU16(h, 23, 20, text); }
std::u16string dxbUsbDisplayName(const DxbHeader& h) { return readU16(h, 63, 30); }
void dxbSetUsbDisplayName(DxbHeader& h, std::u16string_view text) { writeU16(h, 63, 30, text); }
std::u16string dxbIpAddress(const DxbHeader& h) { return readU16(h, 23, 40); }
void dxbSetIpAddress(DxbHeader& h, std::u16string_view text) { writeU16(h, 23, 40, text); }

std::string dxbDrivePath(const DxbHeader& h) {
  velmora::ByteReader r(h.connection, sizeof h.connection);
  std::string s;
  r.fixedString(s, sizeof h.connection);
  return s;
}
void dxbSetDrivePath(DxbHeader& h, std::string_view text) {
  velmora::ByteWriter w(h.connection, sizeof h.connection);
  w.fixedString(text, sizeof h.connection);
}

// The port follows the 80-byte IP address, at 23 + 80 = 103.
int32_t dxbTcpPort(const DxbHeader& h) {
  velmora::ByteReader r(h.connection + (103 - DXB_CONNECTION_OFFSET), 4);
  int32_t v = 0;
  r.i32le(v);
  return v;
}
void dxbSetTcpPort(DxbHeader& h, int32_t port) {
  velmora::ByteWriter w(h.connection + (103 - DXB_CONNECTION_OFFSET), 4);
  w.i32le(port);
}

}  // namespace corehelp
