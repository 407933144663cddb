#pragma once
// The condition a test's package folder must meet before a Basic User's
// package is applied from it: the rule an installation relies on, written
// out for the tests so that they run wherever the program would trust the
// folder (a clone below /tmp as well as an installed prefix).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace usertool_test {

// Empty when `folder` is trusted for a package: it and every folder above it
// are root's and writable by no one else, except that a folder above it may
// instead be root's and sticky (as /tmp is), where nobody else can move
// root's folders away. Otherwise why not.
inline std::string TrustProblem(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return "needs root: only a package folder owned by root is trusted below Administrator";
  for (std::filesystem::path d = folder;; d = d.parent_path()) {
    struct stat st {};
    if (::stat(d.c_str(), &st) != 0) return d.string() + " cannot be read";
    const bool rootsAlone = st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    const bool rootsSticky = d != folder && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    if (!rootsAlone && !rootsSticky)
      return d.string() + " is neither root's alone nor a sticky folder of root's, so no folder below it is trusted";
    if (d == d.parent_path()) return {};
  }
}

}  // namespace usertool_test
