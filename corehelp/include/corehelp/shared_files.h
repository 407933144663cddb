#pragma once
// Every file the suite's programs share, and the one function that locates
// each. The host, the modules, the update program and the programmer find
// them through GetCommonVEL2DataPath and GetCommonDataPath; the functions
// here are built on those two and nothing else, so a file one program
// writes is where every other one looks for it.
//
//   file                        folder                  function
//   config.ini                  GetCommonVEL2DataPath   HostSettingsFile
//   dump.txt                    GetCommonVEL2DataPath   DumpFile
//   <connection>_dump.txt       GetCommonVEL2DataPath   DeviceDumpFile
//   VEL2.bin                    GetCommonVEL2DataPath   PasswordFile
//                               (an installed suite: the machine's state
//                               folder, ThisInstallation)
//   VEL2.data                   GetCommonVEL2DataPath   LocalDatabaseFile
//   Velmora Watch/VelmoraWatch.dat  GetCommonDataPath   FleetSettingsFile
//   Shared Data/common.dat      GetCommonDataPath       ProxySettingsFile
//
// Each function gives the empty path when its folder is not available.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/folders.h"

#pragma GCC visibility push(default)
namespace corehelp {

inline constexpr const char* kHostSettingsFileName = velmora::kHostSettingsFileName;
inline constexpr char kDumpFileName[] = "dump.txt";
// A per-device dump is the connection text followed by this.
inline constexpr char kDeviceDumpSuffix[] = "_dump.txt";
inline constexpr char kPasswordFileName[] = "VEL2.bin";
// Written into the program folder by `cmake --install`: its [install]
// StateFolder names the machine's folder (<localstatedir>/lib/velmora-studio)
// that holds the one password file of the installation; its [security]
// section, when root adds one, holds the installation's own key settings.
inline constexpr char kInstallFileName[] = "velmora-install.ini";
inline constexpr char kLocalDatabaseFileName[] = "VEL2.data";
// Below GetCommonDataPath: the fleet server's shared settings and the
// proxy settings, both kept by the shared settings store.
inline constexpr char kFleetSettingsFile[] = "Velmora Watch/VelmoraWatch.dat";
inline constexpr char kProxySettingsFile[] = "Shared Data/common.dat";

// The folders themselves, as paths (GetCommonVEL2DataPath is created when
// missing, GetCommonDataPath is not).
std::filesystem::path SuiteDataFolder();
std::filesystem::path MakerDataFolder();

std::filesystem::path HostSettingsFile();
// dump.txt and the per-device dumps gathered into it at exit lie together.
std::filesystem::path DumpFile();
// The connection text passes the path sanitiser, so a device name can never
// lead the file out of the folder.
std::filesystem::path DeviceDumpFile(std::string_view connectionText);
bool IsDeviceDumpFileName(std::string_view fileName);
// What the program folder says about where the user levels live. Without
// an install file the run is a build-tree run (a user's own copy of the
// program folder counts as one) and protects nothing. With one, the levels
// are the installation's: its state folder must be named absolutely, exist,
// be a folder this account can enter and be writable by root alone, or the
// installation is broken and no password level can be reached until root
// mends it; it never falls back to a file of the user's.
struct Installation {
  enum Kind { BuildTree, Installed, Broken };
  Kind kind = BuildTree;
  std::filesystem::path installFile;  // set unless BuildTree
  std::filesystem::path stateFolder;  // the folder named, when it is absolute
  bool folderMissing = false;         // Broken only because the folder is not there yet
  std::string problem;                // Broken: why, for the user
};
Installation ThisInstallation();
// The installation's password file, or the build tree's own in the suite's
// data folder. Empty when the install file names no absolute folder.
std::filesystem::path PasswordFile();
std::filesystem::path LocalDatabaseFile();
std::filesystem::path FleetSettingsFile();
std::filesystem::path ProxySettingsFile();

}  // namespace corehelp
#pragma GCC visibility pop
