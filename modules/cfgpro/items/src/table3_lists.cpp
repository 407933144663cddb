// Table 3 rows of the glance item list and the user message grid.
#include <algorithm>
#include <cstdio>

#include "platform/text.h"

#include "controls_support.h"

namespace cfgpro::show {
namespace {

using Ids = std::vector<int>;

std::string ColumnTitle(const CfgproContext& ctx, const char* keyFormat, int i, const char* def) {
  char key[64];
  std::snprintf(key, sizeof key, keyFormat, i);
  return ctx.lang.Read(ctx.pages.textSection, key, def, 33);
}

int Row4192(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::GlanceList);
  if (!h) return 0;
  // Each glance index shows once, at its first place in the sequence.
  std::vector<uint8_t> seq;
  for (uint8_t s : d->GlanceSequence)
    if (std::find(seq.begin(), seq.end(), s) == seq.end()) seq.push_back(s);
  d->GlanceSequence = seq;

  auto* glance = d->info.mutable_glance_mode_info();
  // The flag is required by the message; item 0x4191 normally sets it first.
  if (!glance->has_enable()) glance->set_enable(d->GlanceEnable == 1);
  glance->clear_glance_item();
  for (const auto& [key, item] : d->GlanceItems) {
    auto* info = glance->add_glance_item();
    info->set_index(item.index);
    info->set_visible(item.visible == 1);
    info->set_status(item.status);
    std::string name = item.name.substr(0, 40);
    name.resize(40, '\0');
    info->set_item_name(name);
  }
  glance->clear_glance_sequence();
  std::vector<config_controls::CheckItem> rows;
  for (uint8_t s : seq) {
    rows.push_back({velmora::fromAnsi(d->GlanceItems[s].name), true});
    glance->add_glance_sequence(s);
  }
  for (const auto& [key, item] : d->GlanceItems)
    if (std::find(seq.begin(), seq.end(), item.index) == seq.end()) rows.push_back({velmora::fromAnsi(item.name), false});
  c.view().SetCheckItems(h, rows);
  return 1;
}

int Row7563(CfgproContext& ctx, CModuleData* d, const Ids* ids, int, int) {
  Controls c(ctx, ids);
  if (c.count() < 1) return 0;
  const auto h = c.Get(0, CtrlKind::Grid);
  if (!h) return 0;
  IControlView& view = c.view();
  const bool editable = EditingAllowed(ctx);
  view.GridReset(h);
  view.GridInsertColumn(h, ColumnTitle(ctx, "Message_Col%d", 1, "Message"), 120);
  d->info.clear_wifi_message();
  for (size_t i = 0; i < d->WifiMessages.size(); ++i) {
    d->info.add_wifi_message(d->WifiMessages[i]);
    const int row = view.GridAddRow(h, {d->WifiMessages[i]});
    view.GridSetCellEditable(h, row, 0, editable);
  }
  return 1;
}

}  // namespace

void AddListRows(ItemTable<ControlsItemHandler>& t) {
  t.Add(0x4192, Row4192);
  t.Add(0x7563, Row7563);
}

}  // namespace cfgpro::show
