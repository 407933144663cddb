#pragma once
// The byte helpers every module (and the host) stores its payloads with:
// corehelp's LZARI coder and MD5, over byte vectors.
#include <cstdint>
#include <vector>

#include "corehelp/lzari.h"

// One LZARI handle, destroyed on every path out of the caller.
class CLzariCodec {
public:
  CLzariCodec() : handle_(LZARI_create()) {}
  ~CLzariCodec() { LZARI_destroy(handle_); }
  CLzariCodec(const CLzariCodec&) = delete;
  CLzariCodec& operator=(const CLzariCodec&) = delete;

  bool valid() const { return handle_ != nullptr; }
  void SetMaxOutput(uint32_t maxBytes) { LZARI_SetMaxOutput(handle_, maxBytes); }
  // On success *output belongs to the codec until Release or the next call.
  bool Compress(const uint8_t* data, uint32_t length, uint8_t** output, int* outputLength) {
    return handle_ && LZARI_Compress(handle_, data, length, output, outputLength) == 1;
  }
  bool UnCompress(const uint8_t* data, int length, uint8_t** output, int* outputLength) {
    return handle_ && LZARI_UnCompress(handle_, data, length, output, outputLength) == 1;
  }
  void Release() { LZARI_Release(handle_); }
  int LastError() const { return LZARI_GetLastError(handle_); }

private:
  LZARIInternal* handle_;
};

// out = the LZARI stream of in. False when the coder fails; out is then
// left as it was.
bool CompressByteArray(const std::vector<uint8_t>& in, std::vector<uint8_t>& out);
// out = the bytes of the LZARI stream in. False when the stream is damaged
// or would decode to more than maxOutput bytes; out is then left as it was.
bool DecompressByteArray(const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                         uint32_t maxOutput = LZARI_DEFAULT_MAX_OUTPUT);

// The 16-byte MD5 of the bytes; false (digest untouched) when it cannot be made.
bool ComputeMd5(const std::vector<uint8_t>& data, std::vector<uint8_t>& digest);
