/*
 * Finds which external programmer serves an instrument id and firmware number, and with which
 * command lines. ReadProgrammerSettings takes the "fw" entry out of the driver package, or out of
 * programmer.tpf when that package yields nothing, and hands its XML to ParseProgrammerTable. The
 * parser reduces the id to its table form, picks the firmware range and follows that range's
 * programmer_id to an item. Output parameters are written only on success, so a failed call leaves
 * the caller's values alone.
 */
#include "fwload/programmer_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "corehelp/tpf.h"
#include "platform/folders.h"

namespace fwload {

namespace {

// Cuts UTF-8 text after maxChars code points, never inside one.
std::string cutChars(std::string_view text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx, so any other byte starts a new code point. The
    // cut falls just before the start of code point maxChars + 1.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == maxChars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

std::string attrText(const tinyxml2::XMLElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? cutChars(v, kMaxSettingChars) : std::string();
}

int attrInt(const tinyxml2::XMLElement* e, const char* name, int def) {
  int v = def;
  // A failed query leaves v untouched, so a missing or non-numeric attribute yields def.
  e->QueryIntAttribute(name, &v);
  return v;
}

// The table writes ids as "0x%x"; anything else reads as 0.
uint32_t attrHexId(const tinyxml2::XMLElement* e) {
  const char* v = e->Attribute("id");
  unsigned int id = 0;
  if (v) std::sscanf(v, "0x%x", &id);
  return id;
}

// The first element of the name among node's children, then every following
// sibling element whatever its name, as the table was always walked.
const tinyxml2::XMLElement* firstChild(const tinyxml2::XMLNode* node, const char* name) {
  // Accepts a null node, so a lookup can be chained onto another that may have found nothing.
  return node ? node->FirstChildElement(name) : nullptr;
}

bool readPackageEntry(const std::filesystem::path& package, std::string& xml) {
  std::vector<uint8_t> bytes;
  if (corehelp::tpf::readPackageFile(package, bytes) != corehelp::tpf::Status::Ok) return false;
  if (corehelp::tpf::checkPackage(bytes) != corehelp::tpf::Status::Ok) return false;
  LZARIInternal* coder = TPFOperator_create();
  if (!coder) return false;
  const uint8_t* data = nullptr;
  size_t length = 0;
  // The text is copied into xml before the coder is destroyed, so nothing uses data afterwards.
  // The coder is released whether or not the entry was found.
  bool ok = corehelp::tpf::findEntry(bytes, u"fw", coder, &data, &length) == corehelp::tpf::Status::Ok;
  if (ok) xml.assign(reinterpret_cast<const char*>(data), length);
  TPFOperator_destroy(coder);
  return ok;
}

}  // namespace

// Reduces an id to one byte when exactly one of its two upper bytes is set: 0x03000000 gives 3 and
// 0x00120000 gives 0x12. Otherwise bits 4 to 7 and bit 15 are cleared, so 0x030180F1 becomes
// 0x03010001.
uint32_t NormaliseInstrumentId(uint32_t id) {
  const uint32_t b2 = (id >> 16) & 0xFF;
  const uint32_t b3 = (id >> 24) & 0xFF;
  if (b2 == 0 && b3 != 0) return b3;
  if (b2 != 0 && b3 == 0) return b2;
  return id & ~0x80F0u;
}

uint32_t ProgrammerTableId(uint32_t id) {
  uint32_t n = NormaliseInstrumentId(id);
  // Longer ids are matched by their upper half alone: 0x03010001 is looked up as 0x03010000.
  if (n > 255) n &= 0xFFFF0000u;
  return n;
}

bool ParseProgrammerTable(std::string_view xml, uint32_t instrumentId, uint32_t firmwareNumber,
                          ProgrammerSettings& out) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* content = doc.FirstChildElement("content");
  if (!content) return false;

  const uint32_t wanted = ProgrammerTableId(instrumentId);
  const tinyxml2::XMLElement* instrument = firstChild(content, "instrument");
  for (; instrument; instrument = instrument->NextSiblingElement())
    if (attrHexId(instrument) == wanted) break;
  if (!instrument) return false;

  // Each range runs from its own "ver" to the next one's; the last is open.
  const tinyxml2::XMLElement* fw = firstChild(instrument, "fw");
  if (!fw) return false;
  const tinyxml2::XMLElement* previous = nullptr;
  const tinyxml2::XMLElement* chosen = nullptr;
  // With ranges starting at 100 and 200, firmware 150 stops at the second element and takes the
  // first, 250 runs off the end and takes the second, and 50 stops at the first with nothing
  // before it, which fails.
  int previousBound = 0;
  bool decided = false;
  for (const tinyxml2::XMLElement* e = fw; e; e = e->NextSiblingElement()) {
    // An element without "ver" inherits the bound before it. That makes the range before it empty,
    // so this element takes over from its predecessor.
    int bound = attrInt(e, "ver", previousBound);
    if (static_cast<int64_t>(firmwareNumber) >= previousBound && static_cast<int64_t>(firmwareNumber) < bound) {
      chosen = previous;
      decided = true;
      break;
    }
    previous = e;
    previousBound = bound;
  }
  if (!decided) chosen = previous;
  if (!chosen) return false;  // below the first range

  ProgrammerSettings s;
  s.programmerId = attrInt(chosen, "programmer_id", 0);
  s.cmdlineApplication = attrText(chosen, "cmdlineApplication");
  s.cmdlineSensor = attrText(chosen, "cmdlineSensor");
  s.cmdlineWireless = attrText(chosen, "cmdlineWireless");
  // Text that does not start with a positive number, "true" included, counts as false.
  if (const char* merged = chosen->Attribute("supportmergedfw")) s.mergedFirmware = std::atoi(merged) > 0;

  const tinyxml2::XMLElement* item = firstChild(content->FirstChildElement("programmer"), "item");
  for (; item; item = item->NextSiblingElement()) {
    // A missing id reads as 0 on both sides, so a range without programmer_id selects an item
    // whose id is 0 or absent.
    if (attrInt(item, "id", 0) != s.programmerId) continue;
    s.displayName = attrText(item, "pgname");
    s.exe = attrText(item, "exe");
    s.commPortCtrlId = attrInt(item, "commport_ctrl_id", kDefaultCommPortCtrlId);
    out = std::move(s);
    return true;
  }
  return false;
}

std::optional<std::filesystem::path> ResolveProgrammerExe(const std::filesystem::path& programmerFolder,
                                                          std::string_view exe) {
  // The name comes from the table and is joined to the folder, so it must be one plain file name.
  // The dot names are refused separately because they would denote the folder itself or its
  // parent.
  if (exe.empty() || !velmora::isSafeFileName(exe) || exe == "." || exe == "..") return std::nullopt;
  std::filesystem::path path = programmerFolder / std::string(exe);
  struct stat st {};
  // Directories usually carry the execute bit too, so the file type is checked before the
  // permission. stat follows links, so a link to a regular file qualifies.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

int ReadProgrammerSettings(const std::filesystem::path& hostFolder, std::string_view driverPackage,
                           uint32_t instrumentId, uint32_t firmwareNumber, ProgrammerSettings& out,
                           std::filesystem::path* programmerPath) {
  return ReadProgrammerSettings(hostFolder, hostFolder / "Programmer", driverPackage, instrumentId, firmwareNumber,
                                out, programmerPath);
}

int ReadProgrammerSettings(const std::filesystem::path& hostFolder, const std::filesystem::path& programmerFolder,
                           std::string_view driverPackage, uint32_t instrumentId, uint32_t firmwareNumber,
                           ProgrammerSettings& out, std::filesystem::path* programmerPath) {
  std::string xml;
  bool found = false;
  if (!driverPackage.empty()) {
    std::string relative(driverPackage);
    // A backslash is an ordinary character in a POSIX path. It has to become a slash before
    // normalising, or ".." parts written with backslashes would not be recognised.
    for (char& c : relative)
      if (c == '\\') c = '/';
    // The driver package lies below the host's folder; a path that climbs
    // out of it is not one.
    std::filesystem::path rel = std::filesystem::path(relative).lexically_normal();
    // After normalising, ".." can remain only at the front of a relative path, so testing the
    // first component is enough: "a/../../x.tpf" becomes "../x.tpf" and is refused.
    if (rel.is_relative() && !rel.empty() && *rel.begin() != "..")
      found = readPackageEntry(hostFolder / rel, xml);
  }
  // The fallback covers a package that cannot be read, not a table without the instrument: once an
  // entry is found, a failed lookup in it is final.
  if (!found) found = readPackageEntry(hostFolder / "programmer.tpf", xml);
  if (!found) return kResultNoProgrammer;

  ProgrammerSettings settings;
  if (!ParseProgrammerTable(xml, instrumentId, firmwareNumber, settings)) return kResultNoProgrammer;
  // Whether the executable is there is told when it is started: the station
  // upload needs no programmer at all.
  if (programmerPath) {
    const std::string& exe = settings.exe;
    // An unusable name gives an empty path while the call still succeeds, so callers must check
    // the path before starting anything.
    const bool plain = !exe.empty() && velmora::isSafeFileName(exe) && exe != "." && exe != "..";
    *programmerPath = plain ? programmerFolder / exe : std::filesystem::path();
  }
  out = std::move(settings);
  return 0;
}

}  // namespace fwload
