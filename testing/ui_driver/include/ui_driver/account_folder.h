#pragma once
// A fresh folder another account can reach, for a test that runs programs
// as that account (setpriv to uid 65534). The build tree may lie where only
// its owner can enter (a clone in a `mktemp -d` folder, mode 0700), so
// nothing the account runs, reads or writes may stay there: the test
// installs or copies it into this folder. The folder is made under /tmp
// (never TMPDIR, which a test may point into the build tree), root's and
// mode 0755, and is removed with everything in it when the object goes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vel2run {

// The first of `folder` and the folders above it that other accounts
// cannot enter, or empty when they can enter them all.
std::filesystem::path FirstFolderClosedToOthers(const std::filesystem::path& folder);

class AccountFolder {
public:
  // /tmp/<name>-XXXXXX; error() says why when it could not be made.
  explicit AccountFolder(const std::string& name);
  ~AccountFolder();
  AccountFolder(const AccountFolder&) = delete;
  AccountFolder& operator=(const AccountFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::string& error() const { return error_; }

  // The built suite installed as a user installs it (cmake --install) to
  // <path>/<prefix>. Empty on success, else what failed.
  std::string Install(const std::filesystem::path& cmake, const std::filesystem::path& buildDir,
                      const std::filesystem::path& prefix);

  // A built program copied to <path>/<into> with the shared libraries of
  // the build's program folder beside it, so it runs as a build-tree
  // program (no installation file) from a place the account reaches. A
  // build-tree program looks for those libraries in the build tree: run
  // the copy with Environment(). Empty on success, else what failed.
  std::string CopyProgram(const std::filesystem::path& program, const std::filesystem::path& into);

  // A folder (the UI driver's Qt plug-ins, a data set) copied to
  // <path>/<to>. Empty on success, else what failed.
  std::string CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to);

  // <path>/<folder>, made if missing, and everything in it given to the
  // account (uid and gid alike): its HOME or data folder. Empty on
  // success, else what failed.
  std::string GiveTo(const std::filesystem::path& folder, uint32_t uid);

  // What a program copied here needs in its environment to find its
  // libraries (empty when nothing was copied).
  std::vector<std::pair<std::string, std::string>> Environment() const;

private:
  std::filesystem::path path_;
  std::string error_;
  std::vector<std::filesystem::path> libraryFolders_;
};

}  // namespace vel2run
