/*
 * Reads the software name from version.tpf, parses the version in it and compares that with the
 * latest release the register library reports. ReadSoftwareName returns UTF-16 while VersionCheck
 * takes UTF-8, so a caller joining the two must convert.
 */
#include "hostcore/version_check.h"

#include <tinyxml2.h>

#include <cstdio>
#include <string>

#include "hostcore/packages.h"
#include "platform/text.h"

namespace hostcore {

std::optional<std::string> SoftwareNameFromXml(std::string_view xml) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const tinyxml2::XMLElement* root = doc.FirstChildElement("content");
  const tinyxml2::XMLElement* software = root ? root->FirstChildElement("software") : nullptr;
  const char* name = software ? software->Attribute("name") : nullptr;
  if (!name) return std::nullopt;
  // The name field holds 127 characters and its terminator.
  return velmora::cutToBytes(name, 128);
}

std::optional<std::u16string> ReadSoftwareName(const std::filesystem::path& programFolder,
                                               const PackageReader& reader) {
  if (!reader) return std::nullopt;
  std::optional<std::string> entry = reader(programFolder / "version.tpf", "ver_info");
  if (!entry || entry->empty()) return std::nullopt;
  std::optional<std::string> name = SoftwareNameFromXml(XmlTextOfEntry(*entry));
  if (!name) return std::nullopt;
  return velmora::utf8ToUtf16(*name);
}

SoftwareVersion ParseSoftwareVersion(std::string_view softwareName) {
  SoftwareVersion v;
  // sscanf needs a terminated string, which a view does not promise. Numbers it does not reach
  // keep their defaults.
  std::string text(softwareName);
  std::sscanf(text.c_str(), kSoftwareNameFormat, &v.major, &v.minor, &v.patch, &v.build);
  return v;
}

// The first difference decides: 2.5.0 against 2.4.9 is current although 0 is below 9. The build
// number plays no part.
int CompareWithLatest(const SoftwareVersion& own, int latestMajor, int latestMinor, int latestRevision) {
  if (own.major != latestMajor) return own.major < latestMajor ? kNewerVersion : kVersionCurrent;
  if (own.minor != latestMinor) return own.minor < latestMinor ? kNewerVersion : kVersionCurrent;
  return own.patch < latestRevision ? kNewerVersion : kVersionCurrent;
}

int VersionCheck(std::string_view softwareNameUtf8, void* vel2RegisterHandle, SWLatestInfo* latest) {
  SoftwareVersion own = ParseSoftwareVersion(softwareNameUtf8);
  SWLatestInfo info{};
  std::u16string guid = velmora::utf8ToUtf16(kUpdateProductId);
  info.GUID = SysAllocString(guid.c_str());
  info.key = nullptr;
  // Without a handle the call is skipped and the check counts as failed.
  int ok = vel2RegisterHandle ? Vel2Register_GetSWLatestInfo(vel2RegisterHandle, &info) : 0;
  int result = ok ? CompareWithLatest(own, info.major, info.minor, info.revision) : kVersionCheckFailed;
  // The strings are freed and nulled before info is copied out, so the caller gets only the other
  // fields and has nothing to free. SysFreeString accepts null, which covers strings that were not
  // filled.
  for (BSTR* t : {&info.GUID, &info.key, &info.product_name, &info.product_desc, &info.version_name,
                  &info.version_desc, &info.download_url, &info.release_note_url}) {
    SysFreeString(*t);
    *t = nullptr;
  }
  if (latest) *latest = info;
  return result;
}

}  // namespace hostcore
