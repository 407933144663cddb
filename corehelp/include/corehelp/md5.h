#pragma once
// MD5 (RFC 1321), with which project-file streams, the host's password file
// and other stored blobs are verified. The work is OpenSSL's; the class keeps
// the suite's name inside our namespace so it never meets OpenSSL's own.
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace corehelp {

class MD5_CTX {
public:
  static constexpr int DigestSize = 16;

  MD5_CTX();
  virtual ~MD5_CTX();
  MD5_CTX(const MD5_CTX&) = delete;
  MD5_CTX& operator=(const MD5_CTX&) = delete;

  void MD5Update(const void* data, size_t length);
  // Writes the 16-byte digest and starts over with the initial state. False
  // only when the digest could not be made (out of memory); digest is then
  // left untouched.
  bool MD5Final(uint8_t digest[DigestSize]);

private:
  void restart();
  evp_md_ctx_st* ctx_ = nullptr;
  bool ok_ = false;
};

}  // namespace corehelp

extern "C" {
// The MD5 of length bytes at data into digest. 1 on success; 0 when digest is
// null or digestSize below 16, when length is negative, or when data is null
// and length is not 0.
int CalMD5(const void* data, int length, uint8_t* digest, int digestSize);
}
