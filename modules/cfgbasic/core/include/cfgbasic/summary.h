#pragma once
// The configuration summary shown on the tree's root item, its export as a
// text file and the name proposed for it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cfgbasic/item_tables.h"

namespace cfgbasic {

// The title of a page group's tree item, nullopt when the group has none.
using PageTitle = std::function<std::optional<std::string>(int groupId)>;

// Title line, then per entry with a get command its page label and the
// lines of its summary handler.
std::string BuildConfigSummary(CfgbasicContext& ctx, const ItemTables& tables, const PageTitle& title);

// "CFGSUM_<serial>_<yyyymmdd>", the serial made safe as a file name.
std::string ProposedSummaryName(const InputModuleData& record, int year, int month, int day);

// The text in the ANSI code page, written whole or not at all.
bool ExportConfigSummary(const std::filesystem::path& path, const std::string& text);

}  // namespace cfgbasic
