#pragma once
// Small services the parts of the update program share: its data folders,
// the download folder of a product, folder creation, Base64, the CRC-16 of
// the download index, and the font records of its lists and dialogs.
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

std::string Base64Encode(const void* data, size_t length);
// Stops at the first '=' or the first character outside the alphabet; a last
// group of 2 or 3 characters gives 1 or 2 bytes (a lone last character none).
std::vector<uint8_t> Base64Decode(std::string_view text);

// What the UI turns into fonts: an empty face means the UI's own default.
struct FontRecord {
  std::string face;
  int height = 0;  // negative: character height in pixels at 96 dpi
};
FontRecord MakeHeadingFont();
FontRecord MakeRegularFont();
FontRecord MakeFaceFont();

}  // namespace velmora::update
