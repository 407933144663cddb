#pragma once
// Secrets and key material that the suite's files depend on. Each was a value
// built into the program; here each is a setting whose default is that value,
// so installed files still open and an installation can change them.
#include <cstdint>
#include <filesystem>
#include <string>

namespace hostcore {

struct SecuritySettings {
  // Pass phrase of the password file VEL2.bin. An installation takes it from
  // its own install file, never from an account's settings.
  std::string passwordFilePassPhrase = "plamvorith";
  // Default pass phrase of the TLS key files named in the shared settings.
  std::string keyFilePassPhrase = "kovatrelin";
  // Seeds of the two tables the settings store's key is built from, the byte
  // that fills short key texts, and the four selectors of the store's key.
  uint32_t aesSeedA = 20100802u;
  uint32_t aesSeedB = 20130415u;
  uint8_t aesFiller = 0x2A;
  uint32_t storeSelectorA = 2;
  uint32_t storeSelectorB = 3;
  uint32_t storeSelectorC = 2;
  uint32_t storeSelectorD = 1;
};

// Reads [security] of the given INI-style settings file over the defaults; a
// missing file or key keeps the default. Keys: PasswordFilePassPhrase,
// KeyFilePassPhrase, AesSeedA, AesSeedB, AesFiller, StoreSelectorA..D.
SecuritySettings loadSecuritySettings(const std::filesystem::path& iniFile);

}  // namespace hostcore
