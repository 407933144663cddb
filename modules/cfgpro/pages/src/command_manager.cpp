/*
 * Keeps a get, a set and a print list for each page and finds them from any id on that page, since
 * ids are first reduced to their page. The three public add functions share one Add, which shifts
 * control ids and extra bytes for repeated parts of a description. Adding creates a page on first
 * use, whereas lookups never do. Clones copy entries already present, so the source's commands
 * must be added before the clone is made.
 */
#include "cfgpro/command_manager.h"

#include <climits>

namespace cfgpro {

// Leading spaces and tabs are skipped, and text without digits gives 0; "12ab" gives 12.
int ParseDecimal(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  long long v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    v = v * 10 + (t[i] - '0');
    // Holding the value one above INT_MAX keeps long digit runs from overflowing, yet still lets a
    // negative number reach INT_MIN.
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (neg) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

// The result is never empty: "" gives one 0, and "12,,7" gives 12, 0, 7.
std::vector<int> ParseIdList(std::string_view text) {
  std::vector<int> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view token = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    out.push_back(ParseDecimal(token.substr(0, 19)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

CommandStruct& CVELCommandManager::Page(int pageId) {
  // Only a newly created page joins the order, so each id is listed once.
  auto [it, fresh] = pages_.try_emplace(pageId);
  if (fresh) order_.push_back(pageId);
  return it->second;
}

const CommandStruct* CVELCommandManager::Find(int itemId) const {
  auto it = pages_.find(PageIdOf(itemId));
  return it == pages_.end() ? nullptr : &it->second;
}

namespace {
int AddSaturated(int a, int b) {
  long long s = static_cast<long long>(a) + b;
  return s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : static_cast<int>(s);
}
}  // namespace

int CVELCommandManager::Add(Kind kind, int itemId, int cmd, const std::string_view* ctrlsText,
                            std::span<const uint8_t> extra, int base, int step) {
  // With item 30010, base 200 and step 100 the command goes to page 30200 as repetition 2, and an
  // extra byte of 1 is stored as 3.
  const int pageId = PageIdOf(AddSaturated(itemId, base));
  // Commands outside a repeated sub have no step; they take repetition 0.
  const int repetition = step > 0 ? base / step : 0;
  CommandStruct& page = Page(pageId);
  CommandList& list = kind == Kind::Get ? page.get : kind == Kind::Set ? page.set : page.print;
  if (list.count() >= kMaxPageCommands) return 0;
  CommandEntry e;
  // Set commands drop ids of 0 or less before the shift; get and print keep them, so a 0 there is
  // stored as base itself.
  if (ctrlsText)
    for (int v : ParseIdList(*ctrlsText))
      if (kind != Kind::Set || v > 0) e.ctrls.push_back(AddSaturated(base, v));
  e.cmd = cmd;
  // The sum is cut to one byte, so it wraps past 255.
  for (uint8_t b : extra) e.extra.push_back(static_cast<uint8_t>(b + repetition));
  list.entries.push_back(std::move(e));
  return 1;
}

int CVELCommandManager::AddGetCommand(int itemId, int cmd, std::string_view ctrlsText,
                                      std::span<const uint8_t> extra, int base, int step) {
  return Add(Kind::Get, itemId, cmd, &ctrlsText, extra, base, step);
}
int CVELCommandManager::AddSetCommand(int itemId, int cmd, std::string_view ctrlsText,
                                      std::span<const uint8_t> extra, int base, int step) {
  return Add(Kind::Set, itemId, cmd, &ctrlsText, extra, base, step);
}
int CVELCommandManager::AddPrintCommand(int itemId, int cmd, const std::string_view* ctrlsText,
                                        std::span<const uint8_t> extra, int base, int step) {
  return Add(Kind::Print, itemId, cmd, ctrlsText, extra, base, step);
}

// Each match of the source id yields one new entry with just that id replaced: an entry for
// controls 5 and 7, cloned from 7 to 107, adds one for 5 and 107. Print commands are not copied.
// The result is 1 even when nothing matched.
int CVELCommandManager::CopyCloneCommands(int cloneId, int sourceId) {
  auto src = pages_.find(PageIdOf(sourceId));
  if (src == pages_.end()) return 0;
  // Copying also keeps the loops below from walking a vector that push_back is growing.
  const CommandStruct source = src->second;  // the clone page may be the source page
  CommandStruct& clone = Page(PageIdOf(cloneId));
  if (clone.get.count() >= kMaxPageCommands || clone.set.count() >= kMaxPageCommands) return 0;
  auto copy = [&](const CommandList& from, CommandList& to) {
    for (const CommandEntry& e : from.entries)
      for (size_t j = 0; j < e.ctrls.size(); ++j) {
        if (e.ctrls[j] != sourceId || to.count() >= kMaxPageCommands) continue;
        CommandEntry c = e;
        c.ctrls[j] = cloneId;
        to.entries.push_back(std::move(c));
      }
  };
  copy(source.get, clone.get);
  copy(source.set, clone.set);
  return 1;
}

int CVELCommandManager::GetGetCount(int itemId) const {
  const CommandStruct* p = Find(itemId);
  return p ? p->get.count() : 0;
}
int CVELCommandManager::GetSetCount(int itemId) const {
  const CommandStruct* p = Find(itemId);
  return p ? p->set.count() : 0;
}

int CVELCommandManager::GetGetCommand(int itemId, int* cmd, std::vector<uint8_t>* extra, int index) const {
  const CommandStruct* p = Find(itemId);
  // An entry with command 0 reads as absent although GetGetCount includes it; the outputs are then
  // left untouched.
  if (!p || index < 0 || index >= p->get.count() || p->get.entries[index].cmd == 0) return 0;
  if (cmd) *cmd = p->get.entries[index].cmd;
  if (extra) *extra = p->get.entries[index].extra;
  return 1;
}

int CVELCommandManager::GetSetCommand(int itemId, int* cmd, std::vector<uint8_t>* extra, int index) const {
  const CommandStruct* p = Find(itemId);
  if (!p || index < 0 || index >= p->set.count() || p->set.entries[index].cmd == 0) return 0;
  if (cmd) *cmd = p->set.entries[index].cmd;
  if (extra) {
    *extra = p->set.entries[index].extra;
    return 1;
  }
  // Without an extra buffer, the result tells whether any set command of the page has controls,
  // not just the one at index; cmd has been written by then either way.
  for (const CommandEntry& e : p->set.entries)
    if (!e.ctrls.empty()) return 1;
  return 0;
}

// Both go together: ids left in the order would be listed twice once their pages were created
// again. Pointers obtained from Find end here.
void CVELCommandManager::ReleaseAll() {
  pages_.clear();
  order_.clear();
}

}  // namespace cfgpro
