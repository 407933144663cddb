/*
 * Decides which modules belong to an instrument. It reads the lookup XML from a package, finds the
 * instrument by id, picks the firmware list that applies, and filters that list by access mask and
 * options. The result stays not ok until a usable list is found, while modules turned away for a
 * missing mask or a bad name are noted in refused.
 */
#include "hostcore/module_lookup.h"

#include <tinyxml2.h>

#include "platform/folders.h"
#include "xml_util.h"

namespace hostcore {

// Also applied by ModuleHost before it joins the name to the plug-in folder, so a name cannot lead
// out of that folder.
bool IsBareLibraryName(const std::string& name) {
  if (name.empty() || name.size() > 199) return false;
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (name.find("..") != std::string::npos) return false;
  return velmora::isSafeFileName(name);
}

LookupResult LookupInstrumentModules(SupportedInstruments& table, uint32_t id, uint32_t firmware,
                                     const LookupContext& ctx) {
  LookupResult res;
  // No instrument is a valid answer: ok with an empty list.
  if (id == 0) {
    res.ok = true;
    return res;
  }
  // Large ids count by their upper half only: 0x12345678 is looked up as 0x12340000. A cloneId in
  // the table then replaces the id in both the package name and the XML search.
  if (id > 255) id &= 0xFFFF0000u;
  const InputModuleExtra& extra = table.Entry(id);
  uint32_t lookupId = extra.cloneId ? extra.cloneId : id;
  std::filesystem::path package = extra.usesDriverPackage
                                      ? table.programFolder() / "Additional" / DriverPackageName(lookupId)
                                      : table.programFolder() / "general.tpf";
  auto entry = table.reader()(package, "instr_lookup");
  if (!entry) return res;
  tinyxml2::XMLDocument doc;
  const tinyxml2::XMLElement* content = ContentOfEntry(*entry, doc);
  if (!content) return res;

  const tinyxml2::XMLElement* instrument = nullptr;
  for (auto* e = content->FirstChildElement("instrument"); e; e = e->NextSiblingElement()) {
    if (detail::HexAttr(e, "id") == lookupId) {
      instrument = e;
      break;
    }
  }
  if (!instrument) return res;

  // Each fw element's ver is the lowest firmware its list serves; the list
  // chosen is the one before the first threshold above the firmware.
  const tinyxml2::XMLNode* previous = nullptr;
  const tinyxml2::XMLNode* chosen = nullptr;
  uint32_t threshold = 0;
  bool stopped = false;
  const tinyxml2::XMLNode* first = instrument->FirstChildElement("fw");
  // With lists at 100 and 200, firmware 150 stops at the second and takes the first. Firmware 250
  // passes every threshold and takes the last, while 50 lies below the first and gets none.
  for (const tinyxml2::XMLNode* n = first; n; n = n->NextSibling()) {
    if (const auto* e = n->ToElement()) {
      uint32_t old = threshold;
      if (const char* ver = e->Attribute("ver")) threshold = static_cast<uint32_t>(std::atoi(ver));
      if (old <= firmware && firmware < threshold) {
        if (old == 0) return res;
        chosen = previous;
        stopped = true;
        break;
      }
    }
    previous = n;
  }
  if (!stopped) chosen = previous;
  const tinyxml2::XMLElement* list = chosen ? chosen->ToElement() : nullptr;
  if (!list || !list->FirstChildElement("module")) return res;

  for (const tinyxml2::XMLNode* n = list->FirstChildElement("module"); n && res.entries.size() < kMaxModules;
       n = n->NextSibling()) {
    const auto* e = n->ToElement();
    if (!e) continue;
    std::string dll = detail::TextAttr(e, "dll", 199);
    auto mask = detail::OptIntAttr(e, "mask");
    // A module without a mask names no level it serves: nobody gets it.
    if (!mask) {
      res.refused.push_back(dll + ": no access mask");
      continue;
    }
    uint32_t m = static_cast<uint32_t>(*mask);
    // Every bit of the mask is required: mask 6 with access 4 is skipped, and mask 0 admits
    // everyone.
    if ((ctx.accessMask & m) != m) continue;
    ModuleLookupEntry entry;
    entry.OnlineAvailable = static_cast<uint8_t>(detail::IntAttr(e, "OnlineAvailable", 1));
    entry.OfflineAvailable = static_cast<uint8_t>(detail::IntAttr(e, "OfflineAvailable", 0));
    auto datalog = detail::OptIntAttr(e, "datalog");
    auto special = detail::OptIntAttr(e, "special");
    // One matching attribute is enough when both are present; a module with neither is for all
    // instruments.
    bool pass = (datalog && *datalog == ctx.optionBit0) || (special && *special == ctx.optionBit6) ||
                (!datalog && !special);
    if (!pass) continue;
    if (!IsBareLibraryName(dll)) {
      res.refused.push_back(dll + ": not a plain file name");
      continue;
    }
    entry.dllName = dll;
    entry.ContinueOnFailed = static_cast<uint8_t>(detail::IntAttr(e, "ContinueOnFailed", 0));
    res.entries.push_back(entry);
  }
  res.ok = true;
  return res;
}

}  // namespace hostcore
