/*
 * Checks a raw 64-byte ECDSA signature over a SHA-256 digest against at most two P-256 public
 * keys, one from a PEM certificate and one from a built-in curve point. Verify re-encodes the
 * signature once, then tries the certificate key and after it the built-in point; the first key
 * that accepts ends the search. A key that cannot be loaded is logged and passed over, so it does
 * not stop the other from being tried. Helpers report failure through a reason string and empty
 * the OpenSSL error queue, so that one attempt's errors do not turn up in the next one's message.
 */
#include "qfw/qfw_signature.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <string>

#include "qfw/qfw_package.h"

namespace qfw {

namespace {

// One deleter overloaded for each OpenSSL type held here, so that every early return releases what
// was acquired so far.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
  void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
template <typename T> using Own = std::unique_ptr<T, Free>;

std::string lastOpenSslError() {
  // This takes the oldest queued error, usually the root cause; the rest are dropped so a later
  // call cannot report them as its own.
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "no detail";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// Only P-256 keys can carry our signatures; anything else is refused rather
// than tried.
bool isP256(EVP_PKEY* key) {
  // The null test lets callers pass the result of a failed key extraction straight in.
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {};
  size_t len = 0;
  if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len)) return false;
  return std::string_view(group, len) == "prime256v1";
}

// Returns null with reason filled in on failure; on success reason is left untouched.
Own<EVP_PKEY> loadCertificateKey(const std::filesystem::path& path, std::string& reason) {
  Own<BIO> bio(BIO_new_file(path.c_str(), "rb"));
  if (!bio) {
    reason = "cannot read certificate " + path.string();
    ERR_clear_error();
    return nullptr;
  }
  Own<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    reason = "certificate " + path.string() + " is not a PEM X.509 certificate: " + lastOpenSslError();
    return nullptr;
  }
  // X509_get_pubkey hands over its own reference, so the key stays valid after the certificate is
  // freed on return.
  Own<EVP_PKEY> key(X509_get_pubkey(cert.get()));
  if (!isP256(key.get())) {
    reason = "certificate " + path.string() + " does not hold an EC P-256 key";
    ERR_clear_error();
    return nullptr;
  }
  return key;
}

// Builds a public key from the bare coordinates, X in the first 32 bytes and Y in the last 32, and
// returns null with a reason if OpenSSL refuses them.
Own<EVP_PKEY> keyFromPoint(const EcPoint& point, std::string& reason) {
  // One form byte plus two 32-byte coordinates makes 65.
  uint8_t encoded[65];
  encoded[0] = 0x04;  // uncompressed form
  std::copy(point.begin(), point.end(), encoded + 1);
  Own<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof encoded)) {
    reason = "no memory for the built-in key";
    return nullptr;
  }
  Own<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
    reason = "the built-in point is not a P-256 public key: " + lastOpenSslError();
    return nullptr;
  }
  Own<EVP_PKEY> key(raw);
  // fromdata does not test that the point lies on the curve
  Own<EVP_PKEY_CTX> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!check || EVP_PKEY_public_check(check.get()) != 1) {
    reason = "the built-in point is not on the P-256 curve";
    ERR_clear_error();
    return nullptr;
  }
  return key;
}

// The signature travels as r || s; OpenSSL verifies a DER ECDSA-Sig-Value.
bool toDer(std::span<const uint8_t, 64> rs, std::vector<uint8_t>& der) {
  Own<ECDSA_SIG> sig(ECDSA_SIG_new());
  // Both halves are big-endian: bytes 0 to 31 are r and bytes 32 to 63 are s.
  BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  // On success set0 takes ownership of r and s, so they are freed by hand only on this failure
  // path; BN_free accepts null.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // The first call only measures, because DER length varies: an integer whose top bit is set gains
  // a leading zero byte, and leading zeros are dropped.
  const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (len <= 0) return false;
  der.resize(static_cast<size_t>(len));
  // i2d advances the pointer it is given, so it gets a copy rather than the vector's own pointer.
  uint8_t* p = der.data();
  return i2d_ECDSA_SIG(sig.get(), &p) == len;
}

// Takes the finished digest, not the message; nothing is hashed here.
bool verifyWith(EVP_PKEY* key, const std::array<uint8_t, 32>& sha256, const std::vector<uint8_t>& der,
                std::string& reason) {
  Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) <= 0) {
    reason = "cannot set up the verification: " + lastOpenSslError();
    return false;
  }
  const int rc = EVP_PKEY_verify(ctx.get(), der.data(), der.size(), sha256.data(), sha256.size());
  // Zero means a mismatch and a negative value an error; both count as refusal, so only exactly 1
  // passes.
  if (rc != 1) {
    reason = "signature does not verify";
    ERR_clear_error();
    return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Accepts exactly 64 hex digits per coordinate, in either case and without a prefix. It checks
// only the text; whether the point is on the curve is decided when a key is built from it.
std::optional<EcPoint> ParsePointHex(std::string_view x, std::string_view y) {
  if (x.size() != 64 || y.size() != 64) return std::nullopt;
  EcPoint p{};
  const std::string_view halves[2] = {x, y};
  for (size_t h = 0; h < 2; ++h) {
    for (size_t i = 0; i < 32; ++i) {
      const int hi = hexValue(halves[h][2 * i]);
      const int lo = hexValue(halves[h][2 * i + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // The first digit is the high half: "7f" gives 7 << 4 | 15 = 127. Y starts at byte 32.
      p[h * 32 + i] = static_cast<uint8_t>(hi << 4 | lo);
    }
  }
  return p;
}

// Only records the two key sources; the certificate is not opened until verification, and an empty
// path means there is none.
QfwKeys QfwKeys::ForDeployment(const std::filesystem::path& certificate) {
  QfwKeys k;
  k.certificate = certificate;
  k.builtInPoint = BuiltInPoint();
  return k;
}

bool CQfwSignature::CertificateUsable(const std::filesystem::path& certificate, std::string* reason) {
  std::string why;
  const bool ok = loadCertificateKey(certificate, why) != nullptr;
  // Written on success too, where it becomes empty, so a caller's old text does not linger.
  if (reason) *reason = why;
  return ok;
}

bool CQfwSignature::Verify(const std::array<uint8_t, 32>& sha256, std::span<const uint8_t, 64> signature,
                           const QfwKeys& keys) {
  std::vector<uint8_t> der;
  if (!toDer(signature, der)) {
    QfwLog("qfw: cannot encode the signature");
    return false;
  }
  std::string reason;
  if (!keys.certificate.empty()) {
    if (Own<EVP_PKEY> key = loadCertificateKey(keys.certificate, reason)) {
      if (verifyWith(key.get(), sha256, der, reason)) return true;
      QfwLog("qfw: certificate key: " + reason);
    } else {
      QfwLog("qfw: " + reason);
    }
  }
  if (keys.builtInPoint) {
    if (Own<EVP_PKEY> key = keyFromPoint(*keys.builtInPoint, reason)) {
      if (verifyWith(key.get(), sha256, der, reason)) return true;
      QfwLog("qfw: built-in key: " + reason);
    } else {
      QfwLog("qfw: " + reason);
    }
  }
  // The branches above log their own failures; this covers the case where neither ran.
  if (keys.certificate.empty() && !keys.builtInPoint) QfwLog("qfw: no key to verify the signature with");
  return false;
}

}  // namespace qfw
