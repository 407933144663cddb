#include "corehelp/shared_files.h"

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
  return name.size() > tail.size() && name.substr(name.size() - tail.size()) == tail;
}

fs::path MachineStateFolder() {
  const fs::path folder(velmora::ini::getString(velmora::programFolder() / kInstallFileName, "install", "StateFolder", ""));
  return folder.is_absolute() ? folder.lexically_normal() : fs::path();
}

fs::path PasswordFile() {
  const fs::path machine = MachineStateFolder();
  return machine.empty() ? in(SuiteDataFolder(), kPasswordFileName) : machine / kPasswordFileName;
}
fs::path LocalDatabaseFile() { return in(SuiteDataFolder(), kLocalDatabaseFileName); }
fs::path FleetSettingsFile() { return in(MakerDataFolder(), kFleetSettingsFile); }
fs::path ProxySettingsFile() { return in(MakerDataFolder(), kProxySettingsFile); }

}  // namespace corehelp
