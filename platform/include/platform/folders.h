#pragma once
// Where the suite keeps its files, and the one sanitiser every outside name
// passes before it becomes part of a path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The suite's common data folder: $VELMORA_DATA_DIR, else
// $XDG_DATA_HOME/velmora, else ~/.local/share/velmora. Not created here.
std::filesystem::path commonDataFolder();
// Same, created (with parents) when missing; nullopt when that fails.
std::optional<std::filesystem::path> ensureCommonDataFolder();
// The maker's folder inside the common data folder and the suite's folder
// inside that: corehelp hands them out as GetCommonDataPath and
// GetCommonVEL2DataPath, the places every program of the suite looks for
// the files it shares. Not created here.
std::filesystem::path makerDataFolder(const std::filesystem::path& common = commonDataFolder());
std::filesystem::path suiteDataFolder(const std::filesystem::path& common = commonDataFolder());
// The host's settings file in the suite's folder; the one name the serial
// port map below corehelp shares with corehelp's list of shared files.
inline constexpr char kHostSettingsFileName[] = "config.ini";
// The folder of the running executable.
std::filesystem::path programFolder();
// $TMPDIR, else /tmp.
std::filesystem::path tempFolder();
// A new, empty, uniquely named file or folder in the temporary folder, made
// with mkstemp/mkdtemp. The prefix is sanitised. nullopt on failure.
std::optional<std::filesystem::path> makeTempFile(std::string_view prefix, std::string_view suffix = {});
std::optional<std::filesystem::path> makeTempFolder(std::string_view prefix);

// Turns a name from outside (an instrument serial number, a station file name,
// a package entry name, a device display name) into one safe path component:
// separators ('/' and '\\'), control characters and ':' become '_', a name of
// only dots becomes underscores, and an empty result becomes "_". The result
// never contains "..", never starts with '.' followed by nothing else, and is
// at most maxLen bytes (UTF-8 kept whole).
std::string sanitizeFileName(std::string_view name, size_t maxLen = 200);
// True when the name is already one safe component (what sanitizeFileName
// would leave unchanged).
bool isSafeFileName(std::string_view name);

}  // namespace velmora
