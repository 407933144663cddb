#include "cfgbasic/summary.h"

#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace cfgbasic {

namespace {

std::string SerialText(const InputModuleData& r) {
  size_t n = 0;
  while (n < sizeof r.serial && r.serial[n]) ++n;
  return velmora::fromAnsi(std::string_view(r.serial, n));
}

}  // namespace

std::string BuildConfigSummary(CfgbasicContext& ctx, const ItemTables& tables, const PageTitle& title) {
  size_t productLength = 0;
  while (productLength < 100 && ctx.record.productName[productLength]) ++productLength;
  std::string out = velmora::utf16ToUtf8(std::u16string_view(ctx.record.productName, productLength)) + " (" +
                    SerialText(ctx.record) + ")\n";
  for (const auto& e : ctx.commands.entries()) {
    if (e->getCmd == 0) continue;
    std::optional<std::string> label;
    if (!e->getCtrls.empty() && title) label = title(GroupOf(e->getCtrls.front()));
    std::string lines;
    tables.FormatItemSummary(ctx, uint32_t(e->getCmd) + 0x100, ctx.work, e->printCtrls, lines);
    // No heading over nothing: an item with nothing to say lists nothing.
    if (lines.empty()) continue;
    out += "  " + (label ? velmora::cutToUtf16Units(*label, 64) : std::string(" ")) + "\n";
    out += lines;
  }
  return out;
}

std::string ProposedSummaryName(const InputModuleData& record, int year, int month, int day) {
  char date[32];
  std::snprintf(date, sizeof date, "_%04d%02d%02d", year, month, day);
  // The serial comes from the instrument: it must not reach outside the
  // chosen folder or carry characters a file name cannot hold.
  const std::string serial = SerialText(record);
  std::string name = "CFGSUM_" + (serial.empty() ? std::string() : velmora::sanitizeFileName(serial)) + date;
  return velmora::cutToUtf16Units(name, 260);
}

bool ExportConfigSummary(const std::filesystem::path& path, const std::string& text) {
  return velmora::writeFileAtomically(path, velmora::toAnsi(text));
}

}  // namespace cfgbasic
