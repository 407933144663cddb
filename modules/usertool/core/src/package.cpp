/*
 * Reads the XML entry out of a package, decodes it into a device record and a list of commands,
 * and answers the questions that decide whether they may be sent: where the file lies, what level
 * it asks for and which instruments it names. ParseInfo and ParseItems each parse the text that
 * ExtractXml returns, so either can be called alone. Nothing is kept between calls, and
 * RewriteLevel alone writes a file.
 */
#include "usertool/package.h"

#include <sys/stat.h>
#include <unistd.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "corehelp/paths.h"
#include "platform/atomic_file.h"
#include "qfw/qfw_package.h"
#include "qfw/qfw_writer.h"

namespace usertool {
namespace {

std::optional<std::vector<uint8_t>> HexBytes(const char* text) {
  uint8_t* data = nullptr;
  int length = 0;
  if (!HexStrToData(text, &data, &length)) return std::nullopt;
  return std::vector<uint8_t>(data, data + length);
}

std::string Cut(const char* text, size_t keep) {
  return text ? std::string(text, strnlen(text, keep)) : std::string();
}

const tinyxml2::XMLElement* Path(const tinyxml2::XMLDocument& doc, const char* section) {
  const auto* content = doc.FirstChildElement("content");
  const auto* s = content ? content->FirstChildElement(section) : nullptr;
  return s ? s->FirstChildElement("item") : nullptr;
}

bool Parse(tinyxml2::XMLDocument& doc, std::string_view xml) {
  return doc.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS;
}

// The fallback serves missing or empty text only. Text without digits, such as "abc", gives 0,
// because strtol stops at the first character it cannot use.
int32_t Decimal(const char* text, int32_t fallback) {
  if (!text || !*text) return fallback;
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

}  // namespace

namespace {

// Root's, and writable by no one else through the mode bits.
bool RootsAlone(const struct stat& st) { return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

std::optional<std::filesystem::path> TrustedPackagePath(const std::filesystem::path& package,
                                                        const std::filesystem::path& usercfgFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Links are resolved before the folders are compared, so a link in the folder that leads
  // elsewhere is judged by its target's place. Only a direct child passes; a file in a subfolder
  // does not.
  const fs::path file = fs::canonical(package, ec);
  if (ec) return std::nullopt;
  const fs::path folder = fs::canonical(usercfgFolder, ec);
  if (ec || file.parent_path() != folder) return std::nullopt;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !RootsAlone(st)) return std::nullopt;
  // A folder above that another account can write lets it move the
  // folder away and put its own in place.
  // A root-owned sticky folder above (such as /tmp) is safe too: there
  // nobody but root can move or remove the root-owned folder below it.
  for (fs::path dir = folder;; dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // The package folder itself gets no exemption: the sticky bit stops others from moving entries
    // away, not from adding their own.
    const bool sticky = dir != folder && st.st_uid == 0 && (st.st_mode & S_ISVTX);
    if (!RootsAlone(st) && !sticky) return std::nullopt;
    if (dir == dir.parent_path()) break;
  }
  // Access lists and the like can grant what the mode bits do not; root
  // itself writes everything and is the one who puts packages there.
  if (::geteuid() != 0 && (::access(file.c_str(), W_OK) == 0 || ::access(folder.c_str(), W_OK) == 0))
    return std::nullopt;
  return file;
}

// Sorts a right into one of three levels and drops its extra bits: 0x0F holds all of 0x0D and
// becomes 0x0D, while 0x0C lacks bit 0 and becomes 0x01.
uint8_t LevelOfRight(uint8_t right) {
  if (right == kLevelAdministrator) return kLevelAdministrator;
  if ((right & kLevelDataManager) == kLevelDataManager) return kLevelDataManager;
  return kLevelBasic;
}

// Unlike LevelOfRight, this keeps the extra bits of a data manager's right: 0x0F stays 0x0F, so a
// user whose mask is 0x0D is refused it at apply time.
uint8_t EffectiveRight(uint8_t right) {
  if (right == kLevelAdministrator) return right;
  return (right & kLevelDataManager) == kLevelDataManager ? right : kLevelBasic;
}

std::optional<std::string> ExtractXml(std::span<const uint8_t> package) {
  qfw::CQfwPackage p;
  qfw::QfwOpenOptions options;
  options.signature = qfw::SignaturePolicy::NotLooked;
  options.maxEntrySize = 4u * 1024 * 1024;
  if (p.OpenBytes(std::vector<uint8_t>(package.begin(), package.end()), options) != qfw::QfwStatus::Ok)
    return std::nullopt;
  std::vector<uint8_t> data;
  if (p.ExtractEntry("xml", data) != qfw::QfwStatus::Ok) return std::nullopt;
  return std::string(data.begin(), data.end());
}

std::optional<UserCfgInfo> ParseInfo(std::string_view xml) {
  tinyxml2::XMLDocument doc;
  if (!Parse(doc, xml)) return std::nullopt;
  const auto* item = Path(doc, "device_info");
  if (!item) return std::nullopt;
  UserCfgInfo info;
  info.instrument = Cut(item->Attribute("instrument"), 49);
  info.idList = Cut(item->Attribute("instr_id"), 4096);
  info.serialList = Cut(item->Attribute("serial_number"), 4096);
  info.timeout = Decimal(item->Attribute("time_out"), 1000);
  info.baudRate = Decimal(item->Attribute("baud_rate"), 0);
  // Only the first decoded byte counts, and undecodable text such as "zz" gives the fallback. A 0
  // for src, dest or dxb_ver makes the apply run keep the link's own setting.
  auto byte = [&](const char* name, uint8_t fallback) {
    auto b = HexBytes(item->Attribute(name));
    return b && !b->empty() ? (*b)[0] : fallback;
  };
  info.src = byte("src", 0);
  info.dest = byte("dest", 0);
  info.dxbVersion = byte("dxb_ver", 0);
  info.right = byte("right", 1);
  info.comment = Cut(item->Attribute("comment"), 259);
  return info;
}

std::optional<std::vector<UserCfgItem>> ParseItems(std::string_view xml) {
  tinyxml2::XMLDocument doc;
  if (!Parse(doc, xml)) return std::nullopt;
  std::vector<UserCfgItem> items;
  for (const auto* e = Path(doc, "data_section"); e; e = e->NextSiblingElement("item")) {
    UserCfgItem it;
    it.name = Cut(e->Attribute("name"), 49);
    auto c1 = HexBytes(e->Attribute("cmd1"));
    auto c2 = HexBytes(e->Attribute("cmd2"));
    // One malformed command refuses the whole list, not just its item, so a run never sends the
    // good items before a bad one.
    if (!e->Attribute("cmd1") || !e->Attribute("cmd2") || !c1 || !c2 || c1->empty() || c2->empty())
      return std::nullopt;
    it.command = static_cast<uint16_t>(((*c1)[0] << 8) | (*c2)[0]);
    for (auto [attr, out] : {std::pair{"data", &it.payload}, std::pair{"datamask", &it.mask}}) {
      const char* text = e->Attribute(attr);
      if (!text || !*text) continue;
      auto bytes = HexBytes(text);
      if (!bytes) return std::nullopt;
      *out = std::move(*bytes);
    }
    // Cut to the same length as name, so that a long name and a reference to it still compare
    // equal.
    it.datasource = Cut(e->Attribute("datasource"), 49);
    std::string op = e->Attribute("operator") ? e->Attribute("operator") : "";
    std::transform(op.begin(), op.end(), op.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    it.op = op == "and" ? kOpAnd : op == "or" ? kOpOr : op == "noise" ? kOpNoise : kOpNone;
    it.noiseLevel = Decimal(e->Attribute("noise_level"), 1);
    items.push_back(std::move(it));
  }
  if (items.empty()) return std::nullopt;
  return items;
}

// Separators in a row make no empty tokens: "X, SimSerial01" gives two, and " , " gives none,
// which the list checks take as no restriction.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : list) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!cur.empty()) tokens.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(std::move(cur));
  return tokens;
}

// A model code may stand in either upper byte: 0x4A000000 and 0x004A0000 both become 0x4A, and the
// low half is dropped. With both upper bytes set, or neither, the id stays whole except for the
// bits 0x80F0, so 0x050380F0 equals 0x05030000.
uint32_t NormaliseId(uint32_t id) {
  const uint32_t b2 = (id >> 16) & 0xFF, b3 = id >> 24;
  if (b2 == 0 && b3 != 0) return b3;
  if (b3 == 0 && b2 != 0) return b2;
  return id & 0xFFFF7F0Fu;
}

// "4A" becomes 0x4A000000. Three to seven digits give 0, which after normalising equals no id that
// has a non-zero upper half.
uint32_t CandidateId(std::string_view token) {
  const std::string t(token);
  if (t.size() >= 1 && t.size() <= 2) return static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16)) << 24;
  if (t.size() >= 8) return static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
  return 0;
}

bool IdListMatches(std::string_view list, uint32_t instrumentId) {
  const auto tokens = SplitList(list);
  if (tokens.empty()) return true;
  const uint32_t mine = NormaliseId(instrumentId);
  for (const auto& t : tokens)
    if (NormaliseId(CandidateId(t)) == mine) return true;
  return false;
}

bool SerialListMatches(std::string_view list, std::string_view serial) {
  const auto tokens = SplitList(list);
  if (tokens.empty()) return true;
  return std::find(tokens.begin(), tokens.end(), serial) != tokens.end();
}

// Bytes past the shorter of payload and mask keep their value. Call it after a datasource reply
// has replaced the payload, or the mask would act on bytes that are then overwritten.
void ApplyMask(UserCfgItem& item) {
  if (item.op != kOpAnd && item.op != kOpOr) return;
  const size_t n = std::min(item.payload.size(), item.mask.size());
  for (size_t i = 0; i < n; ++i) item.payload[i] = item.op == kOpAnd ? (item.payload[i] & item.mask[i]) : (item.payload[i] | item.mask[i]);
}

// Returns 1, with the file untouched, when the package cannot be read or has no device item;
// otherwise the writer's result, 0 on success. The package is built anew with the xml entry alone,
// so other entries are not carried over.
int RewriteLevel(const std::filesystem::path& package, uint8_t level) {
  auto read = velmora::readWholeFile(package, kMaxPackageBytes);
  if (read.status != velmora::FileReadStatus::Ok) return 1;
  auto xml = ExtractXml(read.bytes);
  if (!xml) return 1;
  tinyxml2::XMLDocument doc;
  if (!Parse(doc, *xml)) return 1;
  auto* content = doc.FirstChildElement("content");
  auto* section = content ? content->FirstChildElement("device_info") : nullptr;
  auto* item = section ? section->FirstChildElement("item") : nullptr;
  if (!item) return 1;
  char text[3];
  std::snprintf(text, sizeof text, "%02X", level);
  item->SetAttribute("right", text);
  tinyxml2::XMLPrinter printer(nullptr, true);
  doc.Print(&printer);
  // CStrSize counts the terminating null, which must not end up in the entry.
  const std::string out(printer.CStr(), static_cast<size_t>(std::max(0, printer.CStrSize() - 1)));
  qfw::CQfwPackageWriter writer;
  writer.AddMemoryEntry(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()), "xml", 1);
  return writer.Write(package);
}

}  // namespace usertool
