/*
 * Pulls the text of one named entry out of a package through a reader callback, drops its first
 * three bytes, parses the rest as XML and forms package file names from ids. Without
 * HOSTCORE_HAVE_COREHELP the reader answers every request with nullopt.
 */
#include "hostcore/packages.h"

#include <cstdio>

#ifdef HOSTCORE_HAVE_COREHELP
#include <tinyxml2.h>

#include "corehelp/tpf.h"
#include "platform/text.h"
#endif

namespace hostcore {

PackageReader DefaultPackageReader() {
#ifdef HOSTCORE_HAVE_COREHELP
  return [](const std::filesystem::path& package, const std::string& entry) -> std::optional<std::string> {
    LZARIInternal* h = TPFOperator_create();
    if (!h) return std::nullopt;
    std::u16string p = velmora::utf8ToUtf16(package.string());
    std::u16string e = velmora::utf8ToUtf16(entry);
    int length = 0;
    const char* data = TPFOperator_GetCharArray(h, p.c_str(), e.c_str(), &length);
    std::optional<std::string> out;
    // Copied by length before the handle is destroyed, so zero bytes inside the entry are kept.
    if (data && length >= 0) out.emplace(data, static_cast<size_t>(length));
    TPFOperator_destroy(h);
    return out;
  };
#else
  return [](const std::filesystem::path&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
#endif
}

std::string XmlTextOfEntry(const std::string& entry) { return entry.size() > 3 ? entry.substr(3) : std::string(); }

// The element returned belongs to doc, so doc must outlive it.
const tinyxml2::XMLElement* ContentOfEntry(const std::string& entry, tinyxml2::XMLDocument& doc) {
  const std::string xml = XmlTextOfEntry(entry);
  if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return nullptr;
  return doc.FirstChildElement("content");
}

// Id 31 gives "1F.tpf"; 256 no longer fits two digits and gives "00000100.tpf".
std::string DriverPackageName(uint32_t id) {
  char buf[16];
  if (id <= 255) std::snprintf(buf, sizeof buf, "%02X.tpf", id);
  else std::snprintf(buf, sizeof buf, "%08X.tpf", id);
  return buf;
}

}  // namespace hostcore
