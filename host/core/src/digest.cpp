/*
 * Computes MD5 digests with OpenSSL and writes bytes as lowercase hex.
 */
#include "hostcore/digest.h"

#include <openssl/evp.h>

namespace hostcore {

Md5 ComputeMd5(const void* data, size_t length) {
  Md5 out{};
  unsigned int len = 0;
  EVP_Digest(data, length, out.data(), &len, EVP_md5(), nullptr);
  return out;
}

// Returns the 16 raw digest bytes, not hex; AES keys and vectors are built from them.
std::string Md5OfString(std::string_view text) {
  Md5 d = ComputeMd5(text);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string ToLowerHex(const void* data, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string s;
  s.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    // The high half comes first: 0xAF gives "af".
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

}  // namespace hostcore
