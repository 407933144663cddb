#include "cfgpro/module_rules.h"

#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace cfgpro {

namespace {
// Byte length of the first n characters of a UTF-8 text.
size_t Utf8Prefix(std::string_view text, size_t n) {
  size_t i = 0, chars = 0;
  while (i < text.size() && chars < n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return i;
}
}  // namespace

std::string ModuleCaption(std::string_view name) { return std::string(name.substr(0, Utf8Prefix(name, 29))); }

bool CopyLinkHeader(InputModuleData& own, const DxbHeader* link) {
  if (!link) return false;
  if (link != &own.link) own.link = *link;
  return true;
}

AccessButtons AccessButtonStates(uint8_t mask) {
  return {(mask & 0x01) != 0, (mask & 0x02) != 0, (mask & 0x02) != 0};
}

PageButtons PageButtonStates(uint8_t mask, bool pageHasGet, bool pageHasSet, int pageId) {
  return {(mask & 0x01) != 0 && pageHasGet, (mask & 0x02) != 0 && pageHasSet, pageId == 0};
}

std::string SummaryExportName(std::string_view serial, int year, int month, int day) {
  char date[32];
  std::snprintf(date, sizeof date, "_%04d%02d%02d", year, month, day);
  return velmora::sanitizeFileName("CFGSUM_" + std::string(serial) + date, 200);
}

bool ExportSummaryText(const std::filesystem::path& target, std::string_view text) {
  return velmora::writeFileAtomically(target, text);
}

bool PageLabelText(const std::string* label, std::string& out) {
  if (!label) {
    out = " ";
    return false;
  }
  out = label->substr(0, Utf8Prefix(*label, 64));
  return true;
}

}  // namespace cfgpro
