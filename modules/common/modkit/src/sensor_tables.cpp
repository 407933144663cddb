/*
 * Reads sensor and unit descriptions from XML entries in package files and answers lookups by code
 * or name. Load runs a Builder over general.tpf and then the driver package, and entries of the
 * later package replace those with the same key. A Builder touches its table only after a text has
 * parsed, so a damaged package leaves the earlier entries in place. The lookups do not change the
 * table, and they treat an unknown code as an ordinary case rather than an error.
 */
#include "modkit/sensor_tables.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>

#include "corehelp/paths.h"
#include "corehelp/tpf.h"
#include "platform/text.h"

namespace modkit {
namespace {

// Names live in 20-unit wide fields in the instruments' world: 19 units and
// a terminator.
constexpr size_t kNameUnits = 20;

// A missing attribute and a text that is not a number both read as 0. A leading "0x" is accepted,
// and "1A2" gives 0xA2.
uint8_t HexAttribute(const tinyxml2::XMLElement& e, const char* name) {
  const char* text = e.Attribute(name);
  if (!text) return 0;
  // Only the low byte counts; a number too big for the reader keeps its
  // low byte of all ones.
  return static_cast<uint8_t>(std::strtoull(text, nullptr, 16));
}

// Same rules in base 10: "300" gives 44 and "-1" gives 255.
uint8_t DecimalAttribute(const tinyxml2::XMLElement& e, const char* name) {
  const char* text = e.Attribute(name);
  if (!text) return 0;
  return static_cast<uint8_t>(std::strtoll(text, nullptr, 10));
}

// A missing element and one without leading text both give an empty name.
std::string ChildText(const tinyxml2::XMLElement& e, const char* name) {
  const tinyxml2::XMLElement* child = e.FirstChildElement(name);
  const char* text = child ? child->GetText() : nullptr;
  if (!text) return {};
  // Through UTF-16 and back, so a name is well-formed and fits its field.
  return velmora::utf16ToUtf8(velmora::cutToUnits(velmora::utf8ToUtf16(text), kNameUnits));
}

// Walks the elements `item` of the document's first "content" element.
// False when the text is not XML or has no "content".
template <typename Fn>
bool ForEachItem(std::string_view xml, const char* item, Fn&& fn) {
  // The elements belong to this local document, so fn has to copy whatever it wants to keep.
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
  const tinyxml2::XMLElement* content = doc.FirstChildElement("content");
  if (!content) return false;
  // Visits only direct children with the wanted name. A "content" without such children still
  // counts as success.
  for (const tinyxml2::XMLElement* e = content->FirstChildElement(item); e; e = e->NextSiblingElement(item)) fn(*e);
  return true;
}

// The entry's text from a package, or false when the package or the entry
// is missing or damaged.
bool ReadEntry(const std::filesystem::path& package, const char16_t* entry, std::string& text) {
  LZARIInternal* reader = TPFOperator_create();
  if (!reader) return false;
  const std::u16string path = velmora::utf8ToUtf16(package.string());
  int length = 0;
  const char* data = TPFOperator_GetCharArray(reader, path.c_str(), entry, &length);
  // An entry of length 0 is a successful read as long as there is a pointer. On failure the
  // caller's text stays as it was.
  bool ok = data && length >= 0;
  // Copied before the reader is destroyed, so the text does not depend on the reader's memory.
  if (ok) text.assign(data, static_cast<size_t>(length));
  TPFOperator_destroy(reader);
  return ok;
}

// An empty path stands for the folder that GetModulePath reports.
std::filesystem::path ProgramFolder(const std::filesystem::path& given) {
  if (!given.empty()) return given;
  // Zeroed, so the buffer is an empty string if the call writes nothing.
  char16_t folder[VEL_MODULE_PATH_UNITS] = {};
  GetModulePath(folder, nullptr);
  return std::filesystem::path(velmora::utf16ToUtf8(folder));
}

// general.tpf first, then the driver package, whose entries win.
template <typename Builder>
void LoadPackages(Builder& builder, const InputModuleData& record, const std::filesystem::path& programFolder) {
  const std::filesystem::path folder = ProgramFolder(programFolder);
  // The result is ignored on purpose of the fallback: if one package cannot be read, the table
  // holds what the other one gave, and it is empty if neither could be read.
  builder.AddPackage(folder / "general.tpf");
  char16_t driver[VEL_MODULE_PATH_UNITS] = {};
  // A record that names no driver package leaves the general entries alone.
  if (InputModuleData_GetDriverTpf(&record, driver, VEL_MODULE_PATH_UNITS) && driver[0])
    builder.AddPackage(folder / velmora::utf16ToUtf8(driver));
}

}  // namespace

// Sensors are collected aside and merged only on success. Within one text, a later element with
// the same key replaces the earlier one.
bool SensorTable::Builder::AddXml(std::string_view xml) {
  std::map<uint16_t, SensorPara> found;
  bool ok = ForEachItem(xml, "Sensor", [&](const tinyxml2::XMLElement& e) {
    SensorPara p;
    p.ID = HexAttribute(e, "ID");
    p.SubID = HexAttribute(e, "SubID");
    p.Category = DecimalAttribute(e, "Category");
    p.Name2 = ChildText(e, "Name2");
    found[p.key()] = std::move(p);
  });
  if (!ok) return false;
  // Replaces the whole entry, not single fields: a driver entry without Name2 blanks the general
  // name.
  for (auto& [key, p] : found) table_.entries_[key] = std::move(p);
  return true;
}

bool SensorTable::Builder::AddPackage(const std::filesystem::path& package) {
  std::string text;
  return ReadEntry(package, u"sensor", text) && AddXml(text);
}

// Works like the sensor version, but the key is the ID byte alone.
bool UnitTable::Builder::AddXml(std::string_view xml) {
  std::map<uint8_t, UnitCode> found;
  bool ok = ForEachItem(xml, "UnitCode", [&](const tinyxml2::XMLElement& e) {
    UnitCode u;
    u.ID = HexAttribute(e, "ID");
    u.Type = DecimalAttribute(e, "Type");
    u.Name = ChildText(e, "Name");
    found[u.ID] = std::move(u);
  });
  if (!ok) return false;
  for (auto& [key, u] : found) table_.entries_[key] = std::move(u);
  return true;
}

bool UnitTable::Builder::AddPackage(const std::filesystem::path& package) {
  std::string text;
  return ReadEntry(package, u"unitcode", text) && AddXml(text);
}

SensorTable SensorTable::Load(const InputModuleData& record, const std::filesystem::path& programFolder) {
  Builder builder;
  LoadPackages(builder, record, programFolder);
  return std::move(builder).Build();
}

UnitTable UnitTable::Load(const InputModuleData& record, const std::filesystem::path& programFolder) {
  Builder builder;
  LoadPackages(builder, record, programFolder);
  return std::move(builder).Build();
}

// Tries the exact pair first, then one fallback. With a sub-ID, IDs below 0x80 fall back to sub-ID
// 1: 0x12, 0x05 looks up 0x1205, then 0x1201, while 0x90, 0x05 stops after 0x9005. Without a
// sub-ID, the ID is tried as the low byte: 0x12, 0 looks up 0x1200, then 0x0012. The pointer leads
// into the table, so it must not outlive it.
const SensorPara* SensorTable::Find(uint8_t id, uint8_t subId) const {
  auto at = [&](uint16_t key) -> const SensorPara* {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  };
  if (const SensorPara* p = at(static_cast<uint16_t>(id << 8 | subId))) return p;
  if (subId != 0) return id < 0x80 ? at(static_cast<uint16_t>(id << 8 | 1)) : nullptr;
  return id != 0 ? at(id) : nullptr;
}

// An unknown sensor leaves out unchanged, so callers set their own default beforehand.
void SensorTable::GetSensorName(uint8_t id, uint8_t subId, std::string& out) const {
  if (const SensorPara* p = Find(id, subId)) out = p->Name2;
}

bool SensorTable::IsSensorCategory(uint8_t id, uint8_t subId, uint8_t category) const {
  const SensorPara* p = Find(id, subId);
  return p && p->Category == category;
}

std::vector<std::string> SensorTable::ListSensorNames() const {
  std::vector<std::string> out;
  for (const auto& [key, p] : entries_) {
    if (p.Category == kSensor3DPosition) continue;
    // Four hex digits and the terminator fit. Key 0x0201 is listed as its name followed by
    // "(0201)".
    char code[8];
    std::snprintf(code, sizeof code, "%04X", key);
    out.push_back(p.Name2 + "(" + code + ")");
  }
  return out;
}

std::vector<std::string> SensorTable::GetSensorNameList(const std::vector<uint16_t>& keys) const {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (uint16_t key : keys) {
    // A fresh string for each key: an unknown one gives an empty name, and the result stays in
    // step with keys.
    std::string name;
    GetSensorName(static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key), name);
    out.push_back(std::move(name));
  }
  return out;
}

std::string UnitTable::GetUnitName(uint8_t code) const {
  auto it = entries_.find(code);
  return it == entries_.end() ? std::string("N/A") : it->second.Name;
}

// Type 0xFF selects units of all types.
std::vector<std::string> UnitTable::FillUnitNameList(uint8_t type) const {
  std::vector<std::string> out;
  for (const auto& [code, u] : entries_)
    if (type == 0xFF || u.Type == type) out.push_back(u.Name);
  return out;
}

// If several units share a name, the first one met wins. The code pointer may be null to ask only
// whether the name exists, and it is not written when nothing matches.
bool UnitTable::FindUnitCode(std::string_view name, uint8_t* code) const {
  for (const auto& [id, u] : entries_) {
    if (u.Name == name) {
      if (code) *code = id;
      return true;
    }
  }
  return false;
}

// Filter 0 lets all categories through; with another value, a sensor of a different category gives
// an empty string.
std::string DumpSensorPara(const SensorPara& sensor, uint8_t categoryFilter) {
  if (categoryFilter != 0 && categoryFilter != sensor.Category) return {};
  static const char* const kCategories[] = {"LEL",        "PID(10.6eV)", "Gamma",   "Oxygen", "PID(11.7eV)",
                                            "PID(9.8eV)", "3D Position", "QEL LEL", "GPS"};
  char head[32];
  std::snprintf(head, sizeof head, "ID = 0x%04X\tName = ", sensor.key());
  std::string line = head + sensor.Name2;
  // Categories count from 1 and the array from 0, so 1 is "LEL" and 9 is "GPS". Outside that range
  // the field is left out.
  if (sensor.Category >= 1 && sensor.Category <= 9) line += std::string("\tCategory = ") + kCategories[sensor.Category - 1];
  return line + "\n";
}

}  // namespace modkit
