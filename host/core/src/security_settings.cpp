#include "hostcore/security_settings.h"

#include "ini_lite.h"

namespace hostcore {

SecuritySettings loadSecuritySettings(const std::filesystem::path& iniFile) {
  SecuritySettings s;
  auto ini = detail::IniLite::load(iniFile);
  const std::string sec = "security";
  s.passwordFilePassPhrase = ini.getString(sec, "PasswordFilePassPhrase", s.passwordFilePassPhrase);
  s.keyFilePassPhrase = ini.getString(sec, "KeyFilePassPhrase", s.keyFilePassPhrase);
  s.aesSeedA = static_cast<uint32_t>(ini.getInt(sec, "AesSeedA", s.aesSeedA));
  s.aesSeedB = static_cast<uint32_t>(ini.getInt(sec, "AesSeedB", s.aesSeedB));
  s.aesFiller = static_cast<uint8_t>(ini.getInt(sec, "AesFiller", s.aesFiller));
  s.storeSelectorA = static_cast<uint32_t>(ini.getInt(sec, "StoreSelectorA", s.storeSelectorA));
  s.storeSelectorB = static_cast<uint32_t>(ini.getInt(sec, "StoreSelectorB", s.storeSelectorB));
  s.storeSelectorC = static_cast<uint32_t>(ini.getInt(sec, "StoreSelectorC", s.storeSelectorC));
  s.storeSelectorD = static_cast<uint32_t>(ini.getInt(sec, "StoreSelectorD", s.storeSelectorD));
  return s;
}

}  // namespace hostcore
