#pragma once
// The installation's record of the suite's products. An installed suite
// carries "products.ini" in its program folder; the first program of a user
// to start (VEL2 or the update program) records those products in the
// user's registry store, as the installer of a single-user system would
// have, so that each finds the other.
#include <filesystem>
#include <string>

namespace velmora {

class RegistryStore;

// Where installers record the suite's products.
inline constexpr char kInstalledProductsKey[] = "Software\\Norvale Ltd Inc\\Products\\";
inline constexpr char kInstalledProductsFile[] = "products.ini";

// Records every product the manifest lists under kInstalledProductsKey, as
// its installer would: ProductName, Version, IconPath and ExePath (the
// program's path in programFolder) and Index. A product whose record
// already names this version and program is left as it is. False, with the
// reason, when the manifest cannot be read or the store not written.
bool RegisterInstalledProducts(const std::filesystem::path& manifest, const std::filesystem::path& programFolder,
                               RegistryStore& store, std::string* why = nullptr);

// The same for the program folder's own manifest, when there is one (an
// installed suite); a build tree has none and records nothing here.
bool RegisterProductsOfThisInstallation(const std::filesystem::path& programFolder, RegistryStore& store,
                                        std::string* why = nullptr);

}  // namespace velmora
