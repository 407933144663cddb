/*
 * Builds a password file in the suite's folder under the data folder and stores one user's
 * password in it. The table image must be on disk before WriteUserPassword works on the same file.
 */
#include "ui_driver/login_file.h"

#include <fstream>

#include "corehelp/shared_files.h"
#include "hostcore/aes_util.h"
#include "hostcore/password_file.h"
#include "hostcore/security_settings.h"
#include "platform/folders.h"

namespace vel2run {

std::string WriteLoginPassword(const std::filesystem::path& dataFolder, int level, const std::string& password) {
  const std::filesystem::path file = velmora::suiteDataFolder(dataFolder) / corehelp::kPasswordFileName;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return "cannot make " + file.parent_path().string();
  const hostcore::SecuritySettings security;
  hostcore::CAesUtil aes(security);
  hostcore::PasswordFile passwords(file, security.passwordFilePassPhrase, aes);
  passwords.setIterations(10000);
  std::string table(hostcore::kPasswordTableSize, '\0');
  table.replace(30 * 1, 3, "P:1");
  // The stream is a temporary, flushed and closed when this condition ends, so the next call does
  // not meet a half-written file.
  if (!(std::ofstream(file, std::ios::binary) << passwords.BuildImage(table))) return "cannot write " + file.string();
  if (passwords.WriteUserPassword(level, password) != 0) return "cannot store the password in " + file.string();
  return {};
}

}  // namespace vel2run
