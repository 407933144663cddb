/*
 * Wraps the LZARI codec and an MD5 routine for byte vectors. Each function first checks that the
 * size fits the integer type its callee takes, then copies the result into the caller's vector,
 * which stays as it was when the function returns false.
 */
#include "modkit/compress.h"

#include <limits>

#include "corehelp/md5.h"

bool CompressByteArray(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  if (in.size() > std::numeric_limits<uint32_t>::max()) return false;
  CLzariCodec codec;
  uint8_t* data = nullptr;
  int length = 0;
  if (!codec.Compress(in.data(), static_cast<uint32_t>(in.size()), &data, &length) || length < 0) return false;
  // The bytes are copied while codec is still alive, so out does not depend on its lifetime.
  out.assign(data, data + length);
  return true;
}

bool DecompressByteArray(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t maxOutput) {
  if (in.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  CLzariCodec codec;
  // The limit has to be in place before UnCompress runs.
  codec.SetMaxOutput(maxOutput);
  uint8_t* data = nullptr;
  int length = 0;
  if (!codec.UnCompress(in.data(), static_cast<int>(in.size()), &data, &length) || length < 0) return false;
  // A stated length of 0 leaves the output pointer as it was.
  if (length == 0)
    out.clear();
  else
    out.assign(data, data + length);
  return true;
}

bool ComputeMd5(const std::vector<uint8_t>& data, std::vector<uint8_t>& digest) {
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  uint8_t d[16];
  if (CalMD5(data.data(), static_cast<int>(data.size()), d, sizeof d) != 1) return false;
  digest.assign(d, d + sizeof d);
  return true;
}
