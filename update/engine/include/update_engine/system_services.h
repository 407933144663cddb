#pragma once
// Small services the parts of the update program share: its data folders,
// the download folder of a product, folder creation, Base64, the CRC-16 of
// the download index, and the font records of its lists and dialogs.
#include "platform/base64.h"
#include "update_engine/crc16.h"
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

// The maker's name in the download folder; there is no version resource to
// read it from.
inline constexpr char kCompanyName[] = "Norvale Ltd Inc";

// Each ends with '/'; empty when the common data folder is not usable.
std::string GetCompanyDataFolder();
std::string GetUpdateDataFolder();  // Config.ini, the unpacked image packs
std::string GetWatchDataFolder();   // the fleet server's shared settings
std::string GetSuiteDataFolder();   // the local instrument database VEL2.data
// The shared settings stores the host reads too.
std::filesystem::path FleetSettingsFile();  // VelmoraWatch.dat
std::filesystem::path ProxySettingsFile();  // Shared Data/common.dat
std::filesystem::path ConfigIniFile();      // Config.ini of the update program
std::filesystem::path LocalDatabaseFile();  // VEL2.data

// The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs, else
// $HOME/Documents.
std::filesystem::path DocumentsFolder();

// The download folder of a product (documents, company, product folder,
// product name), created when missing; the name comes from the registry and
// is made one safe path component. nullopt when it cannot be made.
std::optional<std::string> GetDownloadFolder(std::string_view productName);
// As GetDownloadFolder, remembering the result; when the folder cannot be
// made, the folder it gave last (nullopt when it never succeeded).
std::optional<std::string> GetDownloadFolderOrLast(std::string_view productName);
// For tests: forget the base and the last folder.
void ResetDownloadFolderForTest();

// Creates the folder with its missing levels, owned by the user. grant is
// accepted for the callers' sake and widens nothing: on a per-user system a
// folder open to everyone would let others swap a downloaded installer.
int CreateFolderForUsers(const std::filesystem::path& path, bool grant);

// The program's folder, ending with '/'.
std::string GetModuleFolder();

// The secrets and fleet messages use the suite's one Base64.
using velmora::Base64Decode;
using velmora::Base64Encode;

// What the UI turns into fonts: an empty face means the UI's own default.
struct FontRecord {
  std::string face;
  int height = 0;  // negative: character height in pixels at 96 dpi
};
FontRecord MakeHeadingFont();
FontRecord MakeRegularFont();
FontRecord MakeFaceFont();

}  // namespace velmora::update
