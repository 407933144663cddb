#pragma once
// The host's own version, read from version.tpf beside the program, and the
// once-per-run question whether the maker offers a newer one. The UI runs
// VersionCheck on a worker and posts WM_HOST_UPDATE_FOUND back to itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "corehelp/vel2register.h"
#include "hostcore/packages.h"

namespace hostcore {

inline constexpr char kSoftwareNameFormat[] = "Velmora Studio II V%d.%d.%d Build%d";
// The update program's window name and product identifier.
inline constexpr char kUpdateProductId[] = "7E7B9783-99FB-4718-8524-987B7912EAF4";

enum VersionCheckResult : int { kVersionCheckFailed = 0, kNewerVersion = 1, kVersionCurrent = 2 };

// content/software's name attribute of "ver_info" in programFolder/version.tpf
// (at most 127 bytes), made wide; nullopt when the package, the entry or the
// name is missing.
std::optional<std::u16string> ReadSoftwareName(const std::filesystem::path& programFolder,
                                               const PackageReader& reader = DefaultPackageReader());
// The software name of a version.tpf "ver_info" XML text (BOM already skipped).
std::optional<std::string> SoftwareNameFromXml(std::string_view xml);

struct SoftwareVersion {
  int major = 0, minor = 0, patch = 0, build = 0;
};
// The fields of kSoftwareNameFormat; those that do not parse stay 0.
SoftwareVersion ParseSoftwareVersion(std::string_view softwareName);
// kNewerVersion when own (major, minor, patch) is lexicographically below the
// latest, else kVersionCurrent. The build takes no part.
int CompareWithLatest(const SoftwareVersion& own, int latestMajor, int latestMinor, int latestRevision);

// The whole check on a Vel2Register handle: asks for the latest software
// version and compares. kVersionCheckFailed when the query failed. The
// record's texts are freed again; `latest` (when given) receives the numbers.
int VersionCheck(std::string_view softwareNameUtf8, void* vel2RegisterHandle, SWLatestInfo* latest = nullptr);

}  // namespace hostcore
