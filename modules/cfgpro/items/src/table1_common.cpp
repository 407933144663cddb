// The summary builder and what every table-1 row shares.
#include <charconv>
#include <cmath>
#include <cstring>

#include "cfgpro/operations.h"
#include "platform/text.h"
#include "summary_support.h"

namespace cfgpro {
namespace summary {

using config_controls::CtrlHandle;
using config_controls::CtrlKind;

// Edits that hide their text carry this window style.
constexpr uint32_t kEsPassword = 0x0020;

CtrlHandle Controls::Handle(int i) const {
  // id() gives 0 for a position outside the list, so the methods that start from Handle take such
  // an index and return their empty result.
  const int cid = id(i);
  return cid ? ctx_.pages.controls.GetControl(cid) : config_controls::kNoControl;
}

// The caption comes from the page's stored texts, not from a window, so it is found even where no
// control handle exists.
std::string Controls::T(int i) const {
  if (i < 0 || i >= count()) return {};
  auto it = ctx_.pages.controlTexts.find(id(i));
  return it == ctx_.pages.controlTexts.end() ? std::string() : it->second;
}

// Either mark is enough: the edit style of the window or the password flag of the range rule
// registered for the control id.
bool Controls::IsSecret(int i) const {
  const CtrlHandle h = Handle(i);
  if (!h) return false;
  const RangeDef* rule = ctx_.pages.controls.GetRange(id(i));
  return (ctx_.pages.controls.view().GetStyle(h) & kEsPassword) || (rule && (rule->flags & range::kPassword));
}

std::string Controls::W(int i) const {
  const CtrlHandle h = Handle(i);
  if (!h) return {};
  // A secret never reaches the summary, its printout or its text export.
  if (IsSecret(i)) return std::string(kSecretMask);
  return ctx_.pages.controls.view().GetText(h);
}

int Controls::V(int i) const {
  const CtrlHandle h = Handle(i);
  return h ? ctx_.pages.controls.GetShowCommand(h) : 0;
}

bool Controls::IsCombo(int i) const {
  const CtrlHandle h = Handle(i);
  return h && ctx_.pages.controls.view().Kind(h) == CtrlKind::Combo;
}

std::string Controls::SelectedText(int i) const {
  const CtrlHandle h = Handle(i);
  if (!h) return {};
  IControlView& view = ctx_.pages.controls.view();
  // A negative index means that nothing is selected, so no item text is asked for.
  const int sel = view.GetCurSel(h);
  return sel >= 0 ? view.GetItemText(h, sel) : std::string();
}

// The vector gets its full length even when the lookup is off or the entry has fewer controls. The
// slots left over stay empty, which lets a row join its line without testing each position.
Texts::Texts(const Controls& c, bool lookup, int upTo) : t_(static_cast<size_t>(upTo > 0 ? upTo : 0)) {
  if (!lookup) return;
  for (int i = 0; i < upTo && i < c.count(); ++i) t_[i] = c.T(i);
}

const std::string& Texts::operator[](int i) const {
  // The result is a reference, so the empty string must outlive the call; hence the static.
  static const std::string empty;
  return i >= 0 && static_cast<size_t>(i) < t_.size() ? t_[i] : empty;
}

std::string Dec(long long v) {
  // A 64-bit value needs at most 20 characters with its sign, so the conversion fits and its error
  // code is not tested.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string ClockText(const CfgproContext& ctx, const SystemTime& t) {
  char16_t buf[128] = {};
  InputModuleData_FormatDateTime(&ctx.record, t, buf, 128);
  return velmora::utf16ToUtf8(buf);
}

}  // namespace summary

std::string FormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 20) decimals = 20;
  // Together with the limit of 20 decimals this holds the largest double: 309 digits, sign, point
  // and 20 decimals are 331 characters.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return {};
  return std::string(buf, r.ptr);
}

// Bytes 0 to 3 are the raw value, low byte first. In byte 5 the top three bits give the decimals
// shown, and bits 2 to 4 add further powers of ten to the divisor. With format 0x48 that is 2
// decimals and a divisor of 10^4, so raw 12345 becomes 1.2345 and prints as "1.23".
std::string FormatScaledConcentration(const uint8_t* v) {
  const uint32_t raw = static_cast<uint32_t>(v[0]) | static_cast<uint32_t>(v[1]) << 8 |
                       static_cast<uint32_t>(v[2]) << 16 | static_cast<uint32_t>(v[3]) << 24;
  const uint8_t format = v[5];
  const int d = format >> 5;
  const int e = d + ((format >> 2) & 7);
  if (e == 0) return summary::Dec(raw);
  float power = 1.0f;
  for (int i = 0; i < e; ++i) power *= 10.0f;
  const float q = static_cast<float>(raw) / power;
  return FormatFixed(static_cast<double>(q), d);
}

std::string FixedAnsiToWide(const char* field, int n) {
  if (!field || n <= 0) return {};
  // The length stops at the first zero byte or at n, so a field filled to its end needs no
  // terminator.
  std::u16string wide = velmora::ansiToUtf16(std::string_view(field, strnlen(field, static_cast<size_t>(n))));
  if (wide.size() > static_cast<size_t>(n)) wide.resize(static_cast<size_t>(n));
  return velmora::utf16ToUtf8(wide);
}

bool GetPageLabel(const PageSet& pages, int controlId, std::string& label) {
  auto it = pages.controls.treeItems.find(PageIdOf(controlId));
  if (it == pages.controls.treeItems.end() || it->second < 0 ||
      static_cast<size_t>(it->second) >= pages.tree.nodes.size())
    return false;
  std::u16string text = velmora::utf8ToUtf16(pages.tree.nodes[it->second].text);
  // The label is cut at 64 UTF-16 units, not UTF-8 bytes, which is why it is widened first and
  // converted back afterwards.
  if (text.size() > 64) text.resize(64);
  label = velmora::utf16ToUtf8(text);
  return true;
}

void BuildSummaryText(CfgproContext& ctx, std::string& text) {
  BuildSummaryText(ctx, text, [&ctx](int controlId, std::string& label) {
    return GetPageLabel(ctx.pages, controlId, label);
  });
}

// Appends to text without clearing it: the product line first, then the pages in command order.
// The label source is a parameter, so a caller can name pages without the page tree.
void BuildSummaryText(CfgproContext& ctx, std::string& text, const PageLabelSource& pageLabel) {
  auto wideField = [](const char16_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len]) ++len;
    return velmora::utf16ToUtf8(std::u16string_view(p, len));
  };
  text += wideField(ctx.record.productName, std::size(ctx.record.productName));
  text += " (";
  text += wideField(ctx.record.serialText, std::size(ctx.record.serialText));
  text += ")\n";

  const CVELCommandManager& commands = ctx.pages.commands;
  for (int pageId : commands.PageOrder()) {
    const CommandStruct* page = commands.Find(pageId);
    if (!page) continue;
    // The heading is written with the page's first line: a page whose
    // items have nothing to say (no messages, no such port) lists nothing,
    // not a heading over nothing.
    bool headed = false;
    std::string heading;
    for (int i = 0; i < page->print.count(); ++i) {
      const CommandEntry& e = page->print.entries[i];
      if (e.cmd == 0 || e.ctrls.empty()) continue;
      summary::Controls c(ctx, &e.ctrls);
      if (c.V(0) != config_controls::kSwShow) continue;
      const int index = e.extra.empty() ? 0 : e.extra[0];
      if (!headed) {
        // The applicability test concerns position 0 alone. If it fails, headed stays false and
        // the next shown entry fetches the heading instead.
        if (i == 0 && !e.extra.empty() &&
            !IsCommandApplicable(ctx, static_cast<uint32_t>(e.cmd), ctx.work, nullptr, index))
          continue;
        // The heading goes before the page's first listed entry, so a
        // hidden first entry never lists this page under the one before.
        std::string label;
        // Without a label the rest of the page is dropped, since its lines would otherwise appear
        // under the previous page's heading.
        if (!pageLabel(e.ctrls.front(), label)) break;
        heading = "  " + label + "\n";
        headed = true;
      }
      std::string item;
      FormatItemSummary(ctx, static_cast<uint32_t>(e.cmd) + 0x100, &ctx.work, &e.ctrls, &item, index);
      if (item.empty()) continue;
      text += heading;
      // Once written, the heading is emptied, so later items of the page append nothing in its
      // place.
      heading.clear();
      text += item;
    }
  }
}

void BuildSummaryText(CfgproContext& ctx, std::u16string& text) {
  std::string utf8;
  BuildSummaryText(ctx, utf8);
  text += velmora::utf8ToUtf16(utf8);
}

ItemTable<SummaryItemHandler> MakeSummaryTable() {
  ItemTable<SummaryItemHandler> t;
  summary::AddInstrumentRows(t);
  summary::AddSensorRows(t);
  summary::AddNetworkRows(t);
  return t;
}

std::vector<uint16_t> SummaryTableKeys() {
  std::vector<uint16_t> keys;
  const ItemTable<SummaryItemHandler> t = MakeSummaryTable();
  // The counter is wider than the key on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the
  // loop would not end.
  for (uint32_t k = 0; k <= 0xFFFF; ++k)
    if (t.Has(static_cast<uint16_t>(k))) keys.push_back(static_cast<uint16_t>(k));
  return keys;
}

}  // namespace cfgpro
