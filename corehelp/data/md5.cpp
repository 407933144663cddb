/*
 * Computes MD5 digests through OpenSSL's EVP interface, as a reusable object and as a one-call C
 * function; a failed step is remembered in ok_ and reported when the digest is asked for.
 */
#include "corehelp/md5.h"

#include <openssl/evp.h>

namespace corehelp {

MD5_CTX::MD5_CTX() : ctx_(EVP_MD_CTX_new()) { restart(); }

MD5_CTX::~MD5_CTX() { EVP_MD_CTX_free(ctx_); }

void MD5_CTX::restart() {
  ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr) == 1;
}

void MD5_CTX::MD5Update(const void* data, size_t length) {
  if (!ok_ || length == 0) return;
  if (!data || EVP_DigestUpdate(ctx_, data, length) != 1) ok_ = false;
}

bool MD5_CTX::MD5Final(uint8_t digest[DigestSize]) {
  unsigned int n = 0;
  uint8_t out[EVP_MAX_MD_SIZE];
  const bool done = ok_ && EVP_DigestFinal_ex(ctx_, out, &n) == 1 && n == DigestSize;
  if (done)
    for (int i = 0; i < DigestSize; ++i) digest[i] = out[i];
  // Restarted after a failure too, so a refused update does not spoil the next message.
  restart();
  return done;
}

}  // namespace corehelp

extern "C" int CalMD5(const void* data, int length, uint8_t* digest, int digestSize) {
  if (!digest || digestSize < corehelp::MD5_CTX::DigestSize || length < 0 || (!data && length))
    return 0;
  corehelp::MD5_CTX ctx;
  ctx.MD5Update(data, static_cast<size_t>(length));
  return ctx.MD5Final(digest) ? 1 : 0;
}
