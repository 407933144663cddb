/*
 * Holds the rules that do not depend on how a view is made: which kinds belong to which
 * window-class family, how combo text splits, how a date/time default is read and how spin limits
 * are cut. FakeControlView calls the last three when it creates or refills controls. The two page
 * helpers at the end speak only through IControlView, so they work over any implementation of it.
 */
#include "config_controls/control_view.h"

namespace config_controls {

bool IsButtonClass(CtrlKind kind) {
  switch (kind) {
    case CtrlKind::Button:
    case CtrlKind::Check:
    case CtrlKind::Radio:
    case CtrlKind::GroupBox:
      return true;
    default:
      return false;
  }
}

bool IsStaticClass(CtrlKind kind) { return kind == CtrlKind::Text || kind == CtrlKind::Static; }

bool IsComboBoxClass(CtrlKind kind) { return kind == CtrlKind::Combo; }

std::vector<std::string> SplitComboItems(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = text.find("||", start);
    if (bar == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, bar - start));
    // Bars are taken from the left, so "a|||b" gives "a" and "|b", and "a||" gives "a" and an
    // empty item.
    start = bar + 2;
  }
}

bool ParseDateTimeDefault(std::string_view text, SystemTime& out) {
  if (text.size() != 19) return false;
  auto field = [&](size_t at, size_t n, uint16_t& v) {
    unsigned r = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = text[at + i];
      if (c < '0' || c > '9') return false;
      r = r * 10 + static_cast<unsigned>(c - '0');
    }
    v = static_cast<uint16_t>(r);
    return true;
  };
  // Filled locally so that out keeps its old value when a later field fails.
  SystemTime t{};
  if (!field(0, 4, t.wYear) || !field(5, 2, t.wMonth) || !field(8, 2, t.wDay) || !field(11, 2, t.wHour) ||
      !field(14, 2, t.wMinute) || !field(17, 2, t.wSecond))
    return false;
  out = t;
  return true;
}

void SpinRange16(int min, int max, int16_t& low, int16_t& high) {
  // Only the low 16 bits survive: 70000 becomes 4464 and 40000 becomes -25536.
  low = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(min) & 0xFFFF));
  high = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(max) & 0xFFFF));
}

int FitGridColumnToText(IControlView& view, CtrlHandle grid, int col, std::string_view text) {
  const int present = view.GridColumnWidth(grid, col);
  // A text 70 pixels wide asks for 70 * 1.2 + 6 = 90; fractions are dropped.
  const int wanted = static_cast<int>(view.GridTextWidth(grid, text) * 1.2 + 6);
  const int width = wanted > present ? wanted : present;
  view.GridSetColumnWidth(grid, col, width);
  return view.GridColumnWidth(grid, col);
}

void ShowUnitInLabel(IControlView& view, CtrlHandle control, bool isClone, std::string_view unit) {
  if (!control || isClone) return;
  const CtrlHandle label = view.PreviousSibling(control);
  // Only a label takes the unit: a page that puts a value control first
  // must not have its value rewritten.
  if (!label || !IsStaticClass(view.Kind(label))) return;
  std::string text = view.GetText(label);
  // An empty unit is found in every text, so it leaves the label as it is.
  if (text.find(unit) != std::string::npos) return;
  const size_t open = text.find('(');
  // With unit "kPa", "Pressure (bar)" becomes "Pressure (kPa)".
  if (open != std::string::npos) text.resize(open);
  text += "(";
  text += unit;
  text += ")";
  view.SetText(label, text);
}

}  // namespace config_controls
