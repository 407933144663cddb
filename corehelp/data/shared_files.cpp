/*
 * Builds the paths of the suite's and the maker's data files. The folder getters' failures become
 * an empty path, which is passed on to the caller in place of a file path. The password file is
 * the exception: its place depends on the install file in the program folder, which is read and
 * checked anew on each request.
 */
#include "corehelp/shared_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "corehelp/paths.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace corehelp {

namespace {

// Room for the longest path the system takes, terminator included.
constexpr int kPathUnits = 4096;

fs::path folderOf(int (*get)(char16_t*, int)) {
  char16_t buf[kPathUnits];
  if (!get(buf, kPathUnits)) return {};
  return fs::path(velmora::utf16ToUtf8(buf));
}

// An empty folder stays empty; joined with the name it would become a path relative to the working
// directory.
fs::path in(const fs::path& folder, std::string_view name) { return folder.empty() ? fs::path() : folder / name; }

}  // namespace

fs::path SuiteDataFolder() { return folderOf(GetCommonVEL2DataPath); }
fs::path MakerDataFolder() { return folderOf(GetCommonDataPath); }

fs::path HostSettingsFile() { return in(SuiteDataFolder(), kHostSettingsFileName); }
fs::path DumpFile() { return in(SuiteDataFolder(), kDumpFileName); }

fs::path DeviceDumpFile(std::string_view connectionText) {
  return in(SuiteDataFolder(), velmora::sanitizeFileName(std::string(connectionText) + kDeviceDumpSuffix));
}

bool IsDeviceDumpFileName(std::string_view name) {
  const std::string_view tail = kDeviceDumpSuffix;
  // The strict comparison refuses a name that is the suffix alone, with no device text before it.
  return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
}

Installation ThisInstallation() {
  Installation inst;
  const fs::path file = velmora::programFolder() / kInstallFileName;
  struct stat st {};
  // lstat looks at the name itself, so a dangling link counts as present. Errors other than a
  // missing name also go on to the checks below.
  if (::lstat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return inst;
  inst.installFile = file;
  // Broken holds for every return from here on; only the last branch of the final checks replaces
  // it.
  inst.kind = Installation::Broken;
  const auto ini = velmora::IniFile::load(file);
  if (!ini) {
    inst.problem = file.string() + " cannot be read";
    return inst;
  }
  const std::string named = ini->getString("install", "StateFolder", "");
  const fs::path folder(named);
  if (named.empty()) {
    inst.problem = file.string() + " names no state folder";
    return inst;
  }
  if (!folder.is_absolute()) {
    inst.problem = file.string() + " names the state folder \"" + named + "\", which is not an absolute path";
    return inst;
  }
  // Set before the folder is checked, so PasswordFile can name a file in it even when the result
  // is Broken.
  inst.stateFolder = folder.lexically_normal();
  const std::string where = "the state folder " + inst.stateFolder.string() + " named in " + file.string();
  if (::stat(inst.stateFolder.c_str(), &st) != 0) {
    inst.folderMissing = errno == ENOENT;
    inst.problem = where + (inst.folderMissing ? " does not exist" : " cannot be reached");
    return inst;
  }
  if (!S_ISDIR(st.st_mode)) {
    inst.problem = where + " is not a folder";
  } else if (::access(inst.stateFolder.c_str(), X_OK) != 0) {
    inst.problem = where + " cannot be entered by this account";
  } else if (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Whoever can write the folder can replace the password file in it.
    inst.problem = where + " can be written by an account other than root";
  } else {
    inst.kind = Installation::Installed;
  }
  return inst;
}

fs::path PasswordFile() {
  const Installation inst = ThisInstallation();
  if (inst.kind == Installation::BuildTree) return in(SuiteDataFolder(), kPasswordFileName);
  // A broken installation does not fall back to the suite folder: without a usable folder name the
  // path is empty.
  return inst.stateFolder.empty() ? fs::path() : inst.stateFolder / kPasswordFileName;
}
fs::path LocalDatabaseFile() { return in(SuiteDataFolder(), kLocalDatabaseFileName); }
fs::path FleetSettingsFile() { return in(MakerDataFolder(), kFleetSettingsFile); }
fs::path ProxySettingsFile() { return in(MakerDataFolder(), kProxySettingsFile); }

}  // namespace corehelp
