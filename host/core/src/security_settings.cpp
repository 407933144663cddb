/*
 * Fills the security settings from the "security" section of an ini file, passing each field's
 * built-in default as the fallback for its key, so a partial file overrides only what it names.
 */
#include "hostcore/security_settings.h"

#include "platform/ini_file.h"

namespace hostcore {

SecuritySettings loadSecuritySettings(const std::filesystem::path& iniFile) {
  SecuritySettings s;
  // A missing or unreadable file keeps every default.
  const velmora::IniFile ini = velmora::IniFile::load(iniFile).value_or(velmora::IniFile{});
  const std::string sec = "security";
  auto u32 = [&](const char* key, uint32_t def) {
    // The default passes through int32_t and back, which keeps its bits even above 0x7FFFFFFF.
    return static_cast<uint32_t>(ini.getInt(sec, key, static_cast<int32_t>(def)));
  };
  s.passwordFilePassPhrase = ini.getString(sec, "PasswordFilePassPhrase", s.passwordFilePassPhrase);
  s.keyFilePassPhrase = ini.getString(sec, "KeyFilePassPhrase", s.keyFilePassPhrase);
  s.aesSeedA = u32("AesSeedA", s.aesSeedA);
  s.aesSeedB = u32("AesSeedB", s.aesSeedB);
  // Only the low byte is kept: 258 becomes 2.
  s.aesFiller = static_cast<uint8_t>(u32("AesFiller", s.aesFiller));
  s.storeSelectorA = u32("StoreSelectorA", s.storeSelectorA);
  s.storeSelectorB = u32("StoreSelectorB", s.storeSelectorB);
  s.storeSelectorC = u32("StoreSelectorC", s.storeSelectorC);
  s.storeSelectorD = u32("StoreSelectorD", s.storeSelectorD);
  return s;
}

}  // namespace hostcore
