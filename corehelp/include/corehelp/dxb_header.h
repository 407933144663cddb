#pragma once
// The 128-byte link header that says how an instrument is reached and which
// packet-protocol version it speaks, the device result codes and the command
// word. In memory the header is a plain record; where it is stored or handed
// on as bytes it goes through dxbEncode/dxbDecode at the offsets below.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Offsets: 0 version; 1 serialPort (int32); 5 baudRate (int32); 9..12 zero;
// 13 pipe; 14 cradle; 15 address1 (int32); 19 address2 (int32); 23..122 the
// connection area; 123 stationPick; 124 stationMode; 125 transport; 126..127
// zero. Inside the connection area: a USB instance text (UTF-16, 20 units) at
// 23 and display name (UTF-16, 30 units) at 63; a station's IP address text
// (UTF-16, 40 units) at 23 and TCP port (int32) at 103; a drive path (ANSI,
// 100 bytes) at 23. Bytes 107..110 once held a pointer; they are written zero
// unless the USB display name runs through them.
struct DxbHeader {
  uint8_t version = 0;       // 0 = not yet detected
  int32_t serialPort = 0;    // 1 = COM1
  int32_t baudRate = 0;
  uint8_t pipe = 0;          // channel of the link for raw writes, reads and clears
  uint8_t cradle = 0;        // bits 0-6 cradle 1..10; above 128 relay mode 2, 1..128 relay mode 3
  int32_t address1 = 0;      // packet address word 1 (5 by default)
  int32_t address2 = 0;      // packet address word 2 (1 by default)
  uint8_t connection[100] = {};  // bytes 23..122, read through the accessors below
  uint8_t stationPick = 0;   // set by the host for an instrument chosen in a station's topology
  uint8_t stationMode = 0;   // 1: the device at the end of the link is a station controller
  uint8_t transport = 0;     // DeviceType: 1 serial, 2 USB, 4 drive, 8 station as TCP client, 16 TCP server
};

// The connection part of the header (bytes 0..125) is the same record.
using ConnectionParams = DxbHeader;

constexpr size_t DXB_HEADER_SIZE = 128;
constexpr size_t DXB_CONNECTION_OFFSET = 23;

enum : uint8_t {
  DXB_TRANSPORT_SERIAL = 1,
  DXB_TRANSPORT_USB = 2,
  DXB_TRANSPORT_DRIVE = 4,
  DXB_TRANSPORT_STATION = 8,
  DXB_TRANSPORT_SERVER = 16,
};

// Device result codes (the modules add their own on the same scale).
inline constexpr int LINK_OK = 0;
inline constexpr int LINK_ERR_SN_MISMATCH = 516;
inline constexpr int LINK_ERR_BAD_REPLY = 517;
inline constexpr int LINK_ERR_ID_MISMATCH = 528;
inline constexpr int LINK_ERR_REFUSED = 530;
inline constexpr int LINK_ERR_NO_DEVICE_OBJECT = 769;
inline constexpr int LINK_ERR_NO_ANSWER = 770;
inline constexpr int LINK_ERR_ESCAPE_FAILED = 0xFFFD;
inline constexpr int LINK_ERR_BAD_CRADLE = 0xFFFE;
inline constexpr int LINK_ERR_BAD_ARGUMENT = 0xFFFF;

// Command word: code in bits 0-15, revision in bits 16-23 (255 = none known;
// (255 << 16) | code is the revision query), bits 24-31 zero. Code 0 is raw.
constexpr uint32_t LINK_NO_REVISION = 255;
constexpr uint32_t linkCommandWord(uint16_t code, uint8_t revision) {
  return (uint32_t(revision) << 16) | code;
}
constexpr uint16_t linkReplyCode(uint16_t command) { return static_cast<uint16_t>(command + 0x100); }
constexpr bool linkIsRefusal(uint16_t replyCode) { return (replyCode >> 8) == 0x71; }

namespace corehelp {

// Writes the header's 128 bytes; always succeeds.
void dxbEncode(const DxbHeader& h, uint8_t out[DXB_HEADER_SIZE]);
// Reads a header from at least 128 bytes; false (and h untouched) when fewer.
bool dxbDecode(const uint8_t* bytes, size_t size, DxbHeader& h);

// A fresh header with the default address words (5 and 1).
DxbHeader dxbDefault();

// Accessors of the connection area. Texts are cut to fit and zero-ended.
std::u16string dxbUsbInstance(const DxbHeader& h);           // UTF-16, 20 units at 23
void dxbSetUsbInstance(DxbHeader& h, std::u16string_view text);
std::u16string dxbUsbDisplayName(const DxbHeader& h);        // UTF-16, 30 units at 63
void dxbSetUsbDisplayName(DxbHeader& h, std::u16string_view text);
std::u16string dxbIpAddress(const DxbHeader& h);             // UTF-16, 40 units at 23
void dxbSetIpAddress(DxbHeader& h, std::u16string_view text);
std::string dxbDrivePath(const DxbHeader& h);                // ANSI, 100 bytes at 23
void dxbSetDrivePath(DxbHeader& h, std::string_view text);
int32_t dxbTcpPort(const DxbHeader& h);                      // int32 at 103
void dxbSetTcpPort(DxbHeader& h, int32_t port);

}  // namespace corehelp
