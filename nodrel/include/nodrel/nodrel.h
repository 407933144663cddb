#pragma once
// The instrument packet protocol: framing of a 16-bit command with its
// revision, address words and payload, and the parser that finds one frame in
// the bytes read from a link. The wire format is described in FORMAT.md beside
// this library. Plain C functions: the USB link looks GetDXBPacket up by name.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  NODREL_MAX_FRAME = 2048,      // largest frame on the wire, and the size every buffer handed in must have
  NODREL_HEADER_SIZE = 18,      // sync, version, revision/flags, code, address words, length, header check
  NODREL_TRAILER_SIZE = 2,      // the frame check
  NODREL_OVERHEAD = NODREL_HEADER_SIZE + NODREL_TRAILER_SIZE,
  NODREL_MAX_PAYLOAD = NODREL_MAX_FRAME - NODREL_OVERHEAD,  // 2028
  NODREL_SYNC0 = 0xA5,
  NODREL_SYNC1 = 0x5A,
  NODREL_NO_REVISION = 0xFF,
  NODREL_REFUSAL_HIGH = 0x71,   // 'q': the high byte of every refusal's reply code
};

// Reasons an instrument gives in the low byte of a refusal's reply code.
enum {
  NODREL_REFUSED = 0x00,          // refused in the current state (for example the running mode)
  NODREL_REFUSED_UNKNOWN = 0x01,  // command not known
  NODREL_REFUSED_LENGTH = 0x02,   // payload length not accepted
  NODREL_REFUSED_REVISION = 0x03, // revision not the one the instrument speaks
};

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF, no reflection).
uint16_t nodrel_crc16(const uint8_t* data, int length);

// Nonzero when commands of this protocol version carry a revision byte that the
// instrument checks (versions 20 and above).
int NeedCommandRev(int version);

// Frames one packet into packet (NODREL_MAX_FRAME bytes). The code is the low
// 16 bits of commandWord and the revision (or, in a reply, the flags) the low
// byte of revision. Returns nonzero and sets *packetLength on success; zero
// (nothing written) for a null buffer or length, code 0, a negative length, a
// length above NODREL_MAX_PAYLOAD or a null payload with a nonzero length.
int SetDXBPacket2(uint8_t* packet, int* packetLength, int version, int32_t address1, int32_t address2,
                  uint32_t commandWord, uint32_t revision, const void* payload, int length);

// The same with no known revision (NODREL_NO_REVISION); bits 16..31 of the
// command are ignored.
int SetDXBPacket(uint8_t* packet, int* packetLength, int version, int32_t address1, int32_t address2,
                 uint32_t command, const void* payload, int length);

// Finds the first whole, intact frame in gather[0..*count) and consumes it:
// the bytes before it and the frame itself are removed from the front of
// gather and *count shrinks by that many, which is also stored in *used. On
// success the frame's bytes go to work, its payload to payload, and the code,
// revision/flags, version and address words to their outputs; the result is 1.
// Without a whole frame the result is 0 and only the bytes that cannot begin a
// frame are removed (*used says how many), so the caller can append what it
// reads next. work and payload must hold NODREL_MAX_FRAME bytes; every output
// may be null. mode must be 0; *count must lie in 0..NODREL_MAX_FRAME.
int GetDXBPacket2(uint8_t* work, int* used, uint8_t* version, int* address1, int* address2,
                  int* code, uint8_t* flags, uint8_t* payload, int* payloadLength,
                  uint8_t* gather, int* count, int mode);

// Looks for the first whole, intact frame in bytes[0..*count) without changing
// them. Nonzero when one is there; then *frameOffset and *frameLength say where
// it lies and the other outputs are filled as by GetDXBPacket2 (payload holds
// NODREL_MAX_FRAME bytes). *count may exceed NODREL_MAX_FRAME. Every output may
// be null.
int GetDXBPacket(const uint8_t* bytes, const int* count, int* frameOffset, int* frameLength,
                 uint8_t* version, int* address1, int* address2, int* code, uint8_t* flags,
                 uint8_t* payload, int* payloadLength);

#ifdef __cplusplus
}
#endif
