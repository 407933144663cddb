#pragma once
// A user's password put where VEL2 looks for it, the way an installation
// would: through the host's own password file in the run's data folder, so
// that a run's "login:" step can log in as that user.
#include <filesystem>
#include <string>

namespace vel2run {

// level: the host's user level (hostcore::USER_LEVEL_*). Empty on success,
// else what failed.
std::string WriteLoginPassword(const std::filesystem::path& dataFolder, int level, const std::string& password);

}  // namespace vel2run
