#pragma once
// Item table 1: the configuration summary. Each print entry of a page hands
// its controls to the handler of its item, which appends lines describing
// the work record; the summary builder walks every page's print entries.
// Texts are UTF-8; numbers are written the same whatever the process locale.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfgpro/item_tables.h"

namespace cfgpro {

struct PageSet;

// Table 1 with every row.
ItemTable<SummaryItemHandler> MakeSummaryTable();
// The keys table 1 holds, in ascending order.
std::vector<uint16_t> SummaryTableKeys();

// Appends the whole summary of the work record: the title line, then per
// page its heading and the lines of its print entries.
void BuildSummaryText(CfgproContext& ctx, std::string& text);
void BuildSummaryText(CfgproContext& ctx, std::u16string& text);
// The same with the page headings from `pageLabel` (control id -> the text
// of its page's tree item; false when the page has none), for a window
// whose tree holds items the page model does not.
using PageLabelSource = std::function<bool(int controlId, std::string& label)>;
void BuildSummaryText(CfgproContext& ctx, std::string& text, const PageLabelSource& pageLabel);

// The text of the page tree item of the page a control lies on (at most 64
// characters); false when the page has no tree item.
bool GetPageLabel(const PageSet& pages, int controlId, std::string& label);

// A scaled value of six bytes: raw u32 (little-endian), unit code, format.
std::string FormatScaledConcentration(const uint8_t* value6);
// A fixed-width 8-bit field read within its width (it need not end in a
// zero), converted from the ANSI code page.
std::string FixedAnsiToWide(const char* field, int n);

// A number with a fixed count of decimals, always with a point.
std::string FormatFixed(double value, int decimals);

}  // namespace cfgpro
