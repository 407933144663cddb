/*
 * Encrypts and decrypts texts with AES-CBC under keys derived from four small numbers. Two tables
 * are filled once from the configured seeds; BuildKey picks entries from them and hashes these
 * into a key text. Encrypt and Decrypt build that key, work through EncryptWithKey or
 * DecryptWithKey with base64 switched on, and wipe the key afterwards. Encrypted data is a 16-byte
 * vector followed by the cipher blocks, so both directions must agree on seeds, filler and the
 * four numbers.
 */
#include "hostcore/aes_util.h"

#include <openssl/evp.h>

#include <memory>
#include <mutex>

#include "hostcore/digest.h"
#include "hostcore/msvc_rand.h"
#include "platform/base64.h"

namespace hostcore {
namespace {

void FillKeyTable(uint32_t seed, int count, int32_t* table) {
  MsvcRand r(seed);
  for (int i = 0; i < count; ++i) table[i] = r.next();
}

// Runs AES-CBC over whole blocks without padding. Key texts of exactly 32
// bytes are AES-256 keys; anything else is laid over 16 filler bytes.
bool RunCipher(bool encrypt, std::string_view keyText, uint8_t filler, const uint8_t* iv,
               std::string& inout) {
  unsigned char key[32];
  const EVP_CIPHER* cipher;
  if (keyText.size() == 32) {
    std::copy(keyText.begin(), keyText.end(), key);
    cipher = EVP_aes_256_cbc();
  } else {
    std::fill(key, key + 16, filler);
    // A longer text is cut at 16 bytes; one of 5 bytes keeps 11 filler bytes behind it.
    std::copy_n(keyText.begin(), std::min<size_t>(keyText.size(), 16), key);
    cipher = EVP_aes_128_cbc();
  }
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  bool ok = ctx && EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  OPENSSL_cleanse(key, sizeof key);
  if (!ok) return false;
  // The extra block is there because EVP_CipherUpdate may write up to one block more than it is
  // given.
  std::string out(inout.size() + 16, '\0');
  int outLen = 0;
  if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen,
                       reinterpret_cast<const unsigned char*>(inout.data()), static_cast<int>(inout.size())) != 1)
    return false;
  // With padding off and no final call, input that is not a multiple of 16 comes out shorter and
  // is refused here, with inout still unchanged.
  if (static_cast<size_t>(outLen) != inout.size()) return false;
  out.resize(outLen);
  inout.swap(out);
  return true;
}

}  // namespace

CAesUtil::CAesUtil(const SecuritySettings& settings)
    : filler_(settings.aesFiller), clock_([] { return std::time(nullptr); }) {
  FillKeyTable(settings.aesSeedA, 16, tableA_);
  FillKeyTable(settings.aesSeedB, 16, tableB_);
}

CAesUtil* CAesUtil::GetInstance(const SecuritySettings* settings) {
  static std::once_flag once;
  static std::unique_ptr<CAesUtil> instance;
  // The settings count on the first call alone; later calls get the same object whatever they
  // pass.
  std::call_once(once, [&] { instance = std::make_unique<CAesUtil>(settings ? *settings : SecuritySettings{}); });
  return instance.get();
}

std::string CAesUtil::EncryptWithKey(std::string_view keyText, std::string_view data, bool base64) const {
  if (data.empty()) return {};
  std::string plain = base64 ? velmora::Base64Encode(data) : std::string(data);
  // Zero bytes fill the last block: 20 bytes become 32, and 48 with the vector in front. The
  // length is not stored, so raw data comes back from DecryptWithKey with its fill.
  if (plain.size() % 16) plain.resize((plain.size() / 16 + 1) * 16, '\0');
  // The vector comes from the generator seeded with the time, as files made by
  // earlier versions have it; its only job is to vary between saves.
  MsvcRand r(static_cast<uint32_t>(clock_()));
  std::string iv = Md5OfString(std::to_string(r.next()));
  if (!RunCipher(true, keyText, filler_, reinterpret_cast<const uint8_t*>(iv.data()), plain)) return {};
  return iv + plain;
}

std::string CAesUtil::DecryptWithKey(std::string_view keyText, std::string_view data, bool base64) const {
  // Fewer than 16 bytes cannot hold the vector: no caller makes such data.
  if (data.size() < 16) return {};
  uint8_t iv[16];
  std::copy_n(data.begin(), 16, iv);
  std::string body(data.substr(16));
  if (body.size() % 16) body.resize((body.size() / 16 + 1) * 16, '\0');
  if (!RunCipher(false, keyText, filler_, iv, body)) return {};
  if (!base64) return body;
  return velmora::Base64DecodeToString(body);
}

std::string CAesUtil::BuildKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
  if (a > 4 || b > 4) return {};
  // With a and b from 1 to 4 this numbers the 16 entries: a = 3, b = 2 gives 3 + 8 - 5 = 6. The
  // signed type lets small inputs go below zero, where the next line refuses them.
  int64_t index = static_cast<int64_t>(a) + 4 * static_cast<int64_t>(b) - 5;
  if (index < 0 || index > 15) return {};
  std::string first = std::to_string(tableA_[index]);
  std::string key = Md5OfString(first);
  // One MD5 is 16 bytes and leads RunCipher to AES-128; a second one makes 32 and leads it to
  // AES-256.
  if (c >= 1 && c <= 3 && d >= 1 && d <= 3) key += Md5OfString(first + std::to_string(tableB_[index]));
  return key;
}

std::string CAesUtil::Encrypt(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::string_view data) const {
  if (data.empty()) return {};
  std::string key = BuildKey(a, b, c, d);
  std::string out = EncryptWithKey(key, data, true);
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

std::string CAesUtil::Decrypt(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::string_view data) const {
  if (data.empty()) return {};
  std::string key = BuildKey(a, b, c, d);
  std::string out = DecryptWithKey(key, data, true);
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

}  // namespace hostcore
