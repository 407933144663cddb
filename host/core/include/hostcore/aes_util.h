#pragma once
// AES in CBC mode without padding over raw key bytes. The output form, a
// 16-byte initialisation vector followed by the ciphertext zero-filled to whole
// blocks, is part of the password file and of the shared settings store.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "hostcore/security_settings.h"

namespace hostcore {

class CAesUtil {
public:
  explicit CAesUtil(const SecuritySettings& settings = {});
  virtual ~CAesUtil() = default;

  // The process-wide instance, made on first use with the settings given then.
  static CAesUtil* GetInstance(const SecuritySettings* settings = nullptr);

  std::string EncryptWithKey(std::string_view keyText, std::string_view data, bool base64) const;
  std::string DecryptWithKey(std::string_view keyText, std::string_view data, bool base64) const;
  // A key text of 16 or 32 bytes from the two tables, or empty when a or b
  // is above 4 or the index they select lies outside the tables.
  std::string BuildKey(uint32_t a, uint32_t b, uint32_t c, uint32_t d) const;
  std::string Encrypt(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::string_view data) const;
  std::string Decrypt(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::string_view data) const;

  // The vector is drawn from the clock in whole seconds; tests pin it.
  void setClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  const int32_t* tableA() const { return tableA_; }
  const int32_t* tableB() const { return tableB_; }

private:
  int32_t tableA_[16] = {};
  int32_t tableB_[16] = {};
  uint8_t filler_;
  std::function<std::time_t()> clock_;
};

}  // namespace hostcore
