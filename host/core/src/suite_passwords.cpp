#include "hostcore/suite_passwords.h"

namespace hostcore {

SuitePasswords::SuitePasswords(corehelp::Installation inst, SecuritySettings settings, std::filesystem::path path)
    : installation(std::move(inst)),
      security(std::move(settings)),
      aes(security),
      file(std::move(path), security.passwordFilePassPhrase, aes) {
  if (installation.kind == corehelp::Installation::BuildTree) return;
  file.setMachineFile();
  if (installation.kind == corehelp::Installation::Broken) file.setProblem(installation.problem);
}

std::unique_ptr<SuitePasswords> OpenSuitePasswords(const std::filesystem::path& userSettings) {
  corehelp::Installation inst = corehelp::ThisInstallation();
  using Kind = corehelp::Installation::Kind;
  if (inst.kind == Kind::BuildTree)
    return std::make_unique<SuitePasswords>(inst, loadSecuritySettings(userSettings), corehelp::PasswordFile());
  SecuritySettings settings = loadSecuritySettings(inst.installFile);
  // A folder that is not there yet still names where root's first run of
  // velmora-passwords makes the file; the problem keeps VEL2 from it.
  std::filesystem::path path = inst.kind == Kind::Installed || inst.folderMissing
                                   ? inst.stateFolder / corehelp::kPasswordFileName
                                   : std::filesystem::path();
  return std::make_unique<SuitePasswords>(std::move(inst), std::move(settings), std::move(path));
}

}  // namespace hostcore
