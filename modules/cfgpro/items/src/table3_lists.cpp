// Table 3 rows of the glance item list and the user message grid.
#include <algorithm>
#include <cstdio>

#include "platform/text.h"

#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

// Builds the key from the format and the column number, so "Glance_Col%d" with 1 reads the entry
// "Glance_Col1" of the page's text section. `keyFormat` must take exactly one int; snprintf cuts a
// key beyond 63 characters and still terminates it.
std::string ColumnTitle(const CfgproContext& ctx, const char* keyFormat, int i, const char* def) {
  char key[64];
  std::snprintf(key, sizeof key, keyFormat, i);
  return ctx.lang.Read(ctx.pages.textSection, key, def, 33);
}

// Fills the list control and rebuilds the glance part of the message from the same module data.
// Without the control it returns 0 before anything is changed, so the stored sequence and the
// message stay as they were.
int Row4192(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::GlanceList);
  if (!h) return 0;
  // Each glance index shows once, at its first place in the sequence.
  std::vector<uint8_t> seq;
  for (uint8_t s : d->GlanceSequence)
    if (std::find(seq.begin(), seq.end(), s) == seq.end()) seq.push_back(s);
  // Stored back so that the record, the rows and the message hold the same sequence: an incoming
  // 3, 1, 3, 2 becomes 3, 1, 2 in all of them.
  d->GlanceSequence = seq;

  IControlView& view = c.view();
  view.GlanceEnableButtons(h, EditingAllowed(ctx));
  view.GlanceSetColumns(h, {{ColumnTitle(ctx, "Glance_Col%d", 1, "Items"), 220},
                            {ColumnTitle(ctx, "Glance_Col%d", 2, "Selected"), 60}});
  std::vector<std::string> names;
  for (const auto& [key, item] : d->GlanceItems) names.push_back(velmora::fromAnsi(item.name));
  view.GlanceSetNames(h, names);

  auto* glance = d->info.mutable_glance_mode_info();
  // The flag is required by the message; item 0x4191 normally sets it first.
  if (!glance->has_enable()) glance->set_enable(d->GlanceEnable == 1);
  // The add calls below append, so without this clear a second call would send the items twice.
  glance->clear_glance_item();
  for (const auto& [key, item] : d->GlanceItems) {
    auto* info = glance->add_glance_item();
    info->set_index(item.index);
    info->set_visible(item.visible == 1);
    info->set_status(item.status);
    // The name goes out as exactly 40 bytes: a longer one is cut and a shorter one is filled with
    // zeros, so "CO" becomes two letters and 38 zero bytes.
    std::string name = item.name.substr(0, 40);
    name.resize(40, '\0');
    info->set_item_name(name);
  }
  glance->clear_glance_sequence();
  std::vector<config_controls::CheckItem> rows;
  // Checked rows come first, in sequence order, and the same pass writes the message's sequence.
  // The items outside the sequence follow unchecked.
  for (uint8_t s : seq) {
    rows.push_back({velmora::fromAnsi(d->GlanceItems[s].name), true});
    glance->add_glance_sequence(s);
  }
  for (const auto& [key, item] : d->GlanceItems)
    if (std::find(seq.begin(), seq.end(), item.index) == seq.end()) rows.push_back({velmora::fromAnsi(item.name), false});
  view.SetCheckItems(h, rows);
  view.GlanceSelectItem(h, static_cast<int>(rows.size()) - 1);
  return 1;
}

// What a message cell takes: every printable character of the C locale.
const std::string& PrintableCharacters() {
  // Built on the first call and shared afterwards. The codes 32 to 126 give 95 characters, and
  // stopping at 127 keeps a signed `char` from overflowing.
  static const std::string chars = [] {
    std::string out;
    for (char ch = 32; ch < 127; ++ch) out += ch;
    return out;
  }();
  return chars;
}

// Rebuilds the grid and the message list in one pass over the stored messages, so grid rows and
// message entries keep the same order. Both are emptied first, which makes repeated calls harmless
// to the row count.
int Row7563(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::Grid);
  if (!h) return 0;
  IControlView& view = c.view();
  const bool editable = EditingAllowed(ctx);
  view.GridReset(h);
  FittedColumn(view, h, ColumnTitle(ctx, "Message_Col%d", 1, "Message"), 120);
  d->info.clear_wifi_message();
  for (size_t i = 0; i < d->WifiMessages.size(); ++i) {
    d->info.add_wifi_message(d->WifiMessages[i]);
    const int row = view.GridAddRow(h, {d->WifiMessages[i]});
    view.GridSetCellMask(h, row, 0, std::string(20, '*'), std::string(20, '_'));
    view.GridSetCellValidChars(h, row, 0, PrintableCharacters());
    view.GridSetCellEditable(h, row, 0, editable);
  }
  return 1;
}

// For " CO \r" the first kept position is 1 and the last is 2, giving a length of 2 and the result
// "CO". Text of nothing but white space returns early, because `substr` throws when started at
// npos.
std::string Trimmed(std::string s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Splits the value into its two id bytes, so 0x1234 is looked up as 0x12 and 0x34. An empty result
// means there is no usable name, and Row4195 leaves such sensors out of the rows.
std::string SensorNameOf(const CfgproContext& ctx, uint16_t value) {
  std::string name;
  ctx.sensors.GetSensorName(static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), name);
  return Trimmed(name);
}

int Row4195(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::GlanceList);
  if (!h) return 0;
  const bool dunmere = InputModuleData_IsDunmere2(&ctx.record);
  // The count comes from the instrument or a file; the record holds 20.
  const uint32_t count = std::min<uint32_t>(d->Get(area::SensorOrderCount), 20);
  // Each entry takes two bytes, so entry 3 is read 6 bytes past the start of the field.
  std::vector<uint16_t> order;
  for (uint32_t i = 0; i < count; ++i)
    order.push_back(static_cast<uint16_t>(d->Get({area::SensorOrder.offset + 2 * i, 2})));

  // Refilled on every call, so the rows always follow the record.
  d->SensorNameIds.clear();
  // Names are gathered from the enabled sensors first and then from the stored order, so a sensor
  // that is only in the order can still be listed.
  for (const StruSensor& s : d->Sensors) {
    if (!s.Get(sensor::Enabled) || (dunmere && s.Category(ctx.sensors) == modkit::kSensorCategory10)) continue;
    // Packed the same way as the order entries, high byte first, so both kinds of value go through
    // SensorNameOf.
    const uint16_t value = static_cast<uint16_t>(s.IdHigh() << 8 | s.IdLow());
    const std::string name = SensorNameOf(ctx, value);
    if (!name.empty()) d->SensorNameIds.emplace(name, value);
  }
  for (uint16_t value : order) {
    if (dunmere && ctx.sensors.IsSensorCategory10(static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)))
      continue;
    const std::string name = SensorNameOf(ctx, value);
    if (!name.empty()) d->SensorNameIds.emplace(name, value);
  }
  IControlView& view = c.view();
  view.GlanceEnableButtons(h, EditingAllowed(ctx));
  view.GlanceSetColumns(h, {{ColumnTitle(ctx, "SensorOrder_Col%d", 1, "Sensor Name"), 220},
                            {ColumnTitle(ctx, "SensorOrder_Col%d", 2, "Selected"), 60}});
  std::vector<std::string> names;
  for (const auto& [name, value] : d->SensorNameIds) names.push_back(name);
  view.GlanceSetNames(h, names);
  std::vector<config_controls::CheckItem> rows;
  std::vector<std::string> ordered;
  // Order entries left out of the name map above get no row here either. The names used are
  // remembered so that the next loop adds only the others, unchecked.
  for (uint16_t value : order) {
    const std::string name = SensorNameOf(ctx, value);
    if (name.empty() || !d->SensorNameIds.count(name)) continue;
    rows.push_back({name, true});
    ordered.push_back(name);
  }
  for (const auto& [name, value] : d->SensorNameIds)
    if (std::find(ordered.begin(), ordered.end(), name) == ordered.end()) rows.push_back({name, false});
  view.SetCheckItems(h, rows);
  view.GlanceSelectItem(h, static_cast<int>(rows.size()) - 1);

  auto* display = d->info.mutable_sensordisplay_option();
  // The message carries the whole order, including entries that got no row, so the number sent
  // matches the ids that follow.
  display->set_sensornum(static_cast<int32_t>(count));
  display->clear_sensorid();
  for (uint16_t value : order) display->add_sensorid(Dec(value));
  return 1;
}

}  // namespace

void AddListRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x4192, Row4192);
  t.Add(0x7563, Row7563);
  t.Add(0x4195, Row4195);
}

}  // namespace cfgpro::show
