#pragma once
// LZARI: LZSS with adaptive arithmetic coding, the one codec behind every
// compressed blob of the suite (package entries, project-file streams,
// firmware and user-configuration packages).
//
// Stream: uint32 little-endian uncompressed length, then the arithmetic code
// (absent for length 0). The bytes are those of the classic reference coder.
//
// One handle serves one operation at a time. The output of an operation
// belongs to the handle and stays valid until LZARI_Release, the next
// operation on the handle, or LZARI_destroy. Call LZARI_Release between two
// operations on one handle: it resets the coder for the next one.
#include <cstdint>

class LZARIInternal;

// Results of LZARI_GetLastError.
enum LzariError : int {
  LZARI_OK = 0,
  LZARI_ERR_ARGUMENT = 1,   // null handle, data or output pointer, or negative length
  LZARI_ERR_SHORT = 2,      // stream shorter than its 4-byte length field
  LZARI_ERR_TOO_LONG = 3,   // stated length above the handle's cap
  LZARI_ERR_TRUNCATED = 4,  // the code ends before the stated length is reached
  LZARI_ERR_NO_MEMORY = 5,
  LZARI_ERR_TOO_LARGE = 6,  // the result would not fit the int length of the interface
};

// Default cap on the stated length a stream may ask the decoder to produce.
constexpr uint32_t LZARI_DEFAULT_MAX_OUTPUT = 256u * 1024u * 1024u;

extern "C" {

// A handle ready for one operation, or null when memory runs out.
LZARIInternal* LZARI_create();

// Encodes length bytes at data. On success *output points at the stream in
// the handle (length field first) and *outputLength is its size; result 1.
// On failure *outputLength is 0 and the result is 0.
int LZARI_Compress(LZARIInternal* handle, const uint8_t* data, uint32_t length, uint8_t** output,
                   int* outputLength);

// Decodes a stream of length bytes. On success *output points at the bytes
// (followed by one zero byte outside the count, so text can be used as a
// zero-ended string) and *outputLength is their number; result 1. A stated
// length of 0 gives *outputLength 0 and leaves *output unchanged. Never reads
// outside [data, data + length). On failure *outputLength is 0, the result
// is 0 and LZARI_GetLastError tells why.
int LZARI_UnCompress(LZARIInternal* handle, const uint8_t* data, int length, uint8_t** output,
                     int* outputLength);

// Empties the output (its memory stays) and resets the coder.
void LZARI_Release(LZARIInternal* handle);

// Null-safe; frees the handle and its output.
void LZARI_destroy(LZARIInternal* handle);

// The largest uncompressed length LZARI_UnCompress accepts on this handle
// (default LZARI_DEFAULT_MAX_OUTPUT, never above INT32_MAX - 1).
void LZARI_SetMaxOutput(LZARIInternal* handle, uint32_t maxBytes);

// Why the last operation on the handle failed (LZARI_OK when it did not).
int LZARI_GetLastError(const LZARIInternal* handle);

// A short English text for a LzariError value.
const char* LZARI_ErrorText(int error);

}  // extern "C"
