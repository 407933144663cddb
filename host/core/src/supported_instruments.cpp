/*
 * Builds the table of known instruments from the instr_lookup XML of general.tpf and of the
 * packages in the Additional folder, combined with versions from the driver list. Loading empties
 * the table, reads general.tpf first and then the packages, so a later accepted entry replaces an
 * earlier one with the same id. Pictures are a second step over the filled table and must be
 * loaded again after each load, which drops them. RewriteDriverList works apart from the table and
 * copies versions from general.tpf into the driver list.
 */
#include "hostcore/supported_instruments.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostcore/instrument_info.h"
#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/text.h"
#include "xml_util.h"

namespace hostcore {
namespace {

// Clears the whole array and copies at most N - 1 units, so the text stays terminated and no old
// text remains behind it.
template <size_t N>
void SetWide(char16_t (&dst)[N], const std::string& utf8) {
  std::u16string w = velmora::utf8ToUtf16(utf8);
  std::fill(std::begin(dst), std::end(dst), u'\0');
  std::copy_n(w.begin(), std::min(w.size(), N - 1), dst);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Forms the section name in the driver list: two upper-case hex digits up to 255, eight above. 20
// gives "0x14" and 0x3010000 gives "0x03010000".
std::string SectionOf(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, id <= 255 ? "0x%02X" : "0x%08X", id);
  return buf;
}

}  // namespace

SupportedInstruments::SupportedInstruments(std::filesystem::path programFolder, PackageReader reader)
    : programFolder_(std::move(programFolder)), reader_(std::move(reader)) {}

// The returned count includes the blank entry 0, so a load that finds nothing gives 1.
size_t SupportedInstruments::LoadSupportedInstruments() {
  table_.clear();
  radioTypes_.clear();
  pictures_.clear();
  table_[0] = InputModuleExtra{};
  ReadSupportedInstruments(programFolder_ / "general.tpf");
  std::vector<std::filesystem::path> packages;
  // With an error code a missing Additional folder gives an empty range instead of an exception.
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(programFolder_ / "Additional", ec))
    if (e.path().extension() == ".tpf") packages.push_back(e.path());
  // Folder order is unspecified; sorting fixes which package wins when two define the same radio
  // type.
  std::sort(packages.begin(), packages.end());
  for (const auto& p : packages) ReadSupportedInstruments(p);
  return table_.size();
}

void SupportedInstruments::ReadSupportedInstruments(const std::filesystem::path& package) {
  auto entry = reader_(package, "instr_lookup");
  if (!entry) return;
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* content = ContentOfEntry(*entry, doc);
  if (!content) return;

  for (auto* e = content->FirstChildElement("radio_type"); e; e = e->NextSiblingElement("radio_type")) {
    RadioTypeInfo r;
    const char* idText = e->Attribute("id");
    unsigned id = 0;
    if (idText) std::sscanf(idText, "%u", &id);
    r.id = id;
    std::string name = detail::TextAttr(e, "name", 127);
    std::memcpy(r.name, name.data(), name.size());
    r.type = detail::IntAttr(e, "type");
    radioTypes_[r.id] = r;
  }

  auto driverList = velmora::IniFile::load(programFolder_ / kDriverListName).value_or(velmora::IniFile{});
  const std::string packageText = Lower(package.string());
  for (auto* e = content->FirstChildElement("instrument"); e; e = e->NextSiblingElement("instrument")) {
    InputModuleExtra x;
    x.id = detail::HexAttr(e, "id");
    x.icon = static_cast<uint8_t>(detail::IntAttr(e, "icon"));
    x.cloneId = detail::HexAttr(e, "cloneid");
    const std::string iconFile = detail::TextAttr(e, "iconFile", 259);
    SetWide(x.iconFile, iconFile);
    SetWide(x.name, detail::TextAttr(e, "name", 99));
    SetWide(x.modelName, detail::TextAttr(e, "ModelName", 99));
    const char* dl = e->Attribute("datalogRev");
    x.datalogRev = dl ? static_cast<uint8_t>(dl[0]) : 0;
    x.gasMonitor = static_cast<uint8_t>(detail::IntAttr(e, "GasMonitor"));
    x.supported = static_cast<uint8_t>(detail::IntAttr(e, "Supported"));

    std::string section = SectionOf(x.id);
    int rev = driverList.getInt(section, "Rev", 0);
    int driverRev = driverList.getInt(section, "DriverRev", 0);
    std::string version = driverList.getString(section, "Ver", "????");
    int revision = rev;
    // The driver package is chosen only when its revision is higher, the general revision reaches
    // DriverPlatformRev, and the file being read is the package named for this id. With Rev 3,
    // DriverRev 5, general Rev 10 and DriverPlatformRev 8, general.tpf first gives an entry with
    // revision 3, and the package then replaces it with revision 5.
    if (driverRev > rev) {
      int general = driverList.getInt("general", "Rev", 0);
      int platformRev = driverList.getInt(section, "DriverPlatformRev", 0);
      auto own = Lower((programFolder_ / "Additional" / DriverPackageName(x.id)).string());
      if (general >= platformRev && own == packageText) {
        x.usesDriverPackage = 1;
        version = driverList.getString(section, "DriverVer", "????");
        revision = driverRev;
      }
    }
    char buf[1100];
    std::snprintf(buf, sizeof buf, "%s,  %d", version.c_str(), revision);
    SetWide(x.driverVersion, buf);
    // The icon is appended even when the entry is dropped below; it stays in
    // the list unused.
    if (!iconFile.empty() && iconLoader_)
      if (auto index = iconLoader_(ProgramRelativePath(programFolder_, iconFile), x.icon)) x.icon = *index;
    // Entries from a path containing general.tpf go in as they are. Those of other packages go in
    // only when chosen above, so a package cannot replace instruments that are not its own.
    if (packageText.find("general.tpf") != std::string::npos || x.usesDriverPackage == 1) table_[x.id] = x;
  }
}

void SupportedInstruments::LoadInstrumentPictures() {
  pictures_.clear();
  for (auto& [key, entry] : table_) {
    // The entry holds a plain pointer and pictures_ holds the owner, so both are reset together.
    // Each early continue below leaves the entry without a picture.
    entry.picture = nullptr;
    PictureSource source;
    // Long ids are looked up without their low 16 bits, so 0x03010002 takes the picture of
    // 0x03010000.
    source.id = key > 255 ? key & 0xFFFF0000u : key;
    if (entry.usesDriverPackage) {
      // The driver package names its own picture file; without one the entry
      // has no picture rather than the host's.
      auto fw = reader_(programFolder_ / "Additional" / DriverPackageName(source.id), "fw");
      if (!fw) continue;
      tinyxml2::XMLDocument doc;
      const tinyxml2::XMLElement* content = ContentOfEntry(*fw, doc);
      if (!content) continue;
      const tinyxml2::XMLElement* found = nullptr;
      for (auto* e = content->FirstChildElement("instrument"); e && !found; e = e->NextSiblingElement("instrument"))
        if (detail::HexAttr(e, "id") == source.id) found = e;
      if (!found || !found->Attribute("iconFile")) continue;
      source.file = ProgramRelativePath(programFolder_, detail::TextAttr(found, "iconFile", 259));
    } else {
      source.resource = PictureResourceForId(source.id);
    }
    if (!pictureLoader_) continue;
    std::shared_ptr<void> picture = pictureLoader_(source);
    if (!picture) continue;
    entry.picture = picture.get();
    pictures_.push_back(std::move(picture));
  }
}

// Adds a blank entry when the id is unknown, so a lookup through here can grow the table; Find
// leaves it alone.
InputModuleExtra& SupportedInstruments::Entry(uint32_t id) { return table_[id]; }

const InputModuleExtra* SupportedInstruments::Find(uint32_t id) const {
  auto it = table_.find(id);
  return it == table_.end() ? nullptr : &it->second;
}

// Icon 0 stands for no icon and is answered with 1.
uint8_t SupportedInstruments::IconIndexForId(uint32_t id) {
  uint8_t icon = Entry(NormalisedId(id)).icon;
  return icon ? icon : 1;
}

// An entry whose own id is 0 gets the picture of entry 0.
void* SupportedInstruments::PictureForId(uint32_t id) {
  const InputModuleExtra& e = Entry(id);
  return e.id == 0 ? Entry(0).picture : e.picture;
}

const RadioTypeInfo* SupportedInstruments::FindRadioType(uint32_t id) const {
  auto it = radioTypes_.find(id);
  return it == radioTypes_.end() ? nullptr : &it->second;
}

// Returns 0 on success and 259 on failure. The existing list is loaded first and only Ver and Rev
// are set, so its other keys, such as DriverRev, are kept.
int SupportedInstruments::RewriteDriverList() {
  auto entry = reader_(programFolder_ / "general.tpf", "instr_lookup");
  if (!entry) return 259;
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* content = ContentOfEntry(*entry, doc);
  if (!content || !content->FirstChildElement("instrument")) return 259;
  auto path = programFolder_ / kDriverListName;
  auto list = velmora::IniFile::load(path).value_or(velmora::IniFile{});
  for (auto* e = content->FirstChildElement("instrument"); e; e = e->NextSiblingElement("instrument")) {
    // The id text goes in unchanged, so a table must spell ids as the reader
    // forms its section names.
    std::string section = detail::TextAttr(e, "id", 127);
    if (!velmora::IniFile::validSectionName(section)) continue;
    list.set(section, "Ver", detail::TextAttr(e, "Ver", 1023));
    list.set(section, "Rev", detail::TextAttr(e, "Rev", 1023));
  }
  return list.save(path) ? 0 : 259;
}

// Splits at both kinds of slash and appends part by part, so a leading slash cannot replace the
// program folder, as appending an absolute path would. Empty parts and "." are skipped.
std::filesystem::path ProgramRelativePath(const std::filesystem::path& programFolder, const std::string& relative) {
  std::filesystem::path path = programFolder;
  size_t from = 0;
  while (from <= relative.size()) {
    size_t to = relative.find_first_of("/\\", from);
    if (to == std::string::npos) to = relative.size();
    std::string part = relative.substr(from, to - from);
    if (!part.empty() && part != ".") path /= velmora::sanitizeFileName(part);
    // After the last part this is one past the size, which ends the loop.
    from = to + 1;
  }
  return path;
}

int PictureResourceForId(uint32_t n) {
  struct Range { uint32_t from, to; int res; };
  static const Range kTable[] = {
      {20, 21, 111}, {22, 22, 110}, {23, 23, 113}, {25, 25, 116}, {26, 26, 153}, {46, 46, 117},
      {50, 50, 112}, {73, 73, 112}, {65, 65, 122}, {67, 70, 122}, {66, 66, 114}, {72, 72, 107},
      {74, 74, 108}, {75, 75, 109}, {128, 128, 115},
      {0x01010000, 0x01010000, 155}, {0x01020000, 0x01020000, 158},
      {0x03010000, 0x03060000, 121}, {0x030B0000, 0x03140000, 121}, {0x03190000, 0x031C0000, 121},
      {0x031F0000, 0x031F0000, 121}, {0x03200000, 0x03200000, 121},
      {0x03070000, 0x03080000, 11121}, {0x03150000, 0x03160000, 11121},
      {0x03090000, 0x030A0000, 151}, {0x03170000, 0x03180000, 151}, {0x031D0000, 0x031D0000, 151},
      {0x031E0000, 0x031E0000, 152}, {0x04010000, 0x04010000, 124}, {0x04200000, 0x04200000, 125},
      {0x04210000, 0x04210000, 11124}, {0x04220000, 0x04220000, 11125}, {0x04240000, 0x04240000, 156},
      {0x04250000, 0x04250000, 157}, {0x05010000, 0x05040000, 11122}, {0x05090000, 0x05090000, 11122},
      {0x05050000, 0x05080000, 11123}, {0x050A0000, 0x050A0000, 11123}, {0x05200000, 0x05250000, 154},
  };
  // The first fitting range wins. 68 lies in 67 to 70 and gives 122; 0x03020000 gives 121, but
  // 0x03020001 has low bits set, fits no range and gets the default 120.
  for (const auto& r : kTable) {
    if (n < r.from || n > r.to) continue;
    // Ranges above 255 step by 0x10000.
    if (r.from > 255 && (n & 0xFFFF) != 0) continue;
    return r.res;
  }
  return 120;
}

}  // namespace hostcore
