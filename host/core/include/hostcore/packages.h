#pragma once
// How the host reads a named entry of a TPF package. The default reader goes
// through corehelp's package reader; tests hand in their own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace hostcore {

using PackageReader =
    std::function<std::optional<std::string>(const std::filesystem::path& package, const std::string& entry)>;

PackageReader DefaultPackageReader();

// The entry's XML text: its first three bytes (a byte-order mark) are
// skipped whatever they hold.
std::string XmlTextOfEntry(const std::string& entry);
// Parses the entry's XML into `doc` and gives its root `content` element;
// null when the text is no XML or has no such root.
const tinyxml2::XMLElement* ContentOfEntry(const std::string& entry, tinyxml2::XMLDocument& doc);

// "%02X.tpf" for ids up to 255, else "%08X.tpf".
std::string DriverPackageName(uint32_t id);

}  // namespace hostcore
