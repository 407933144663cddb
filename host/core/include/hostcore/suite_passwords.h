#pragma once
// The password file a run of this program folder uses, with the settings its
// key comes from. An installation's file is the machine's: its pass phrase is
// the installation's own ([security] of the install file beside the
// programs, which only root writes; the shipped default otherwise), never a
// setting of the account that runs the program, since whoever picks the key
// picks what the slots decrypt to. A build-tree run keeps the user's own file
// under the user's own settings.
#include <filesystem>
#include <memory>
#include <string>

#include "corehelp/shared_files.h"
#include "hostcore/aes_util.h"
#include "hostcore/password_file.h"
#include "hostcore/security_settings.h"

namespace hostcore {

struct SuitePasswords {
  corehelp::Installation installation;
  SecuritySettings security;
  CAesUtil aes;
  // Of a broken installation: the problem set for the login, and no path
  // unless the state folder is only missing.
  PasswordFile file;

  SuitePasswords(corehelp::Installation inst, SecuritySettings settings, std::filesystem::path path);
};

// userSettings: the account's config.ini, read only for a build-tree run.
std::unique_ptr<SuitePasswords> OpenSuitePasswords(const std::filesystem::path& userSettings);

}  // namespace hostcore
