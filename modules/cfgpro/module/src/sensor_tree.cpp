#include "cfgpro/sensor_tree.h"

#include "cfgpro/context.h"
#include "cfgpro/item_area.h"
#include "cfgpro/sensor.h"
#include "modkit/sensor_tables.h"

namespace cfgpro {

namespace {
constexpr size_t kSlots = 16;
constexpr uint8_t kCategoryNoPage = 10;

void Record(CfgproContext& ctx, int pageId, int item) { ctx.pages.controls.treeItems[pageId] = item; }
void Forget(CfgproContext& ctx, int pageId) { ctx.pages.controls.treeItems.erase(pageId); }

void RebuildGasBranch(CfgproContext& ctx, SensorTreeView& tree, SensorTreeState& st, const CModuleData& data) {
  const int branch = ctx.pages.gasBranchItem;
  const bool capture = st.gasPages.empty();
  size_t n = 0;
  for (int child : tree.Children(branch)) {
    ++n;
    const SensorTreeInfo info = tree.Info(child);
    if (capture && st.gasPages.size() < n) st.gasPages.push_back(info);
    tree.Remove(child);
    Forget(ctx, info.pageId);
  }
  while (st.gasPages.size() > kSlots) {
    st.gasGroups.push_back(st.gasPages[kSlots]);
    st.gasPages.erase(st.gasPages.begin() + kSlots);
  }
  const auto& bottles = data.Gas.bottles;
  auto& items = ctx.pages.controls.treeItems;
  for (size_t i = 0; i < bottles.size() && i < st.gasPages.size(); ++i) {
    const uint32_t g = bottles[i].Get(bottle::Group);
    if (g + 1 < kSlots && g < st.gasGroups.size()) {
      const SensorTreeInfo& group = st.gasGroups[g];
      auto it = items.find(group.pageId);
      const int node = it != items.end() ? it->second : tree.Insert(branch, group);
      Record(ctx, group.pageId, node);
      Record(ctx, st.gasPages[i].pageId, tree.Insert(node, st.gasPages[i]));
      tree.Expand(node);
    } else {
      Record(ctx, st.gasPages[i].pageId, tree.Insert(branch, st.gasPages[i]));
    }
  }
}

void RebuildSensorBranch(CfgproContext& ctx, SensorTreeView& tree, SensorTreeState& st, const CModuleData& data) {
  const int branch = ctx.pages.sensorBranchItem;
  size_t j = 0;
  for (int child : tree.Children(branch)) {
    const SensorTreeInfo info = tree.Info(child);
    // A description declaring more pages than there are slots keeps the
    // first sixteen; the rest are dropped like any other declared page.
    if (j < kSlots) {
      st.sensorPages[j] = {info.image, info.pageId, {}};
      const std::vector<int> sub = tree.Children(child);
      if (!sub.empty()) {
        st.sensorSubPages[j] = tree.Info(sub[0]);
        if (sub.size() > 1) st.sensorSubPages2[j] = tree.Info(sub[1]);
      }
    }
    for (int s : tree.Children(child)) Forget(ctx, tree.Info(s).pageId);
    tree.Remove(child);
    Forget(ctx, info.pageId);
    ctx.pages.controls.ShowCloneControls(info.pageId, 0);
    ++j;
  }
  const bool dunmere2 = InputModuleData_IsDunmere2(&ctx.record) != 0;
  const auto& sensors = data.Sensors;
  for (size_t i = 0; i < sensors.size() && i < kSlots; ++i) {
    const StruSensor& s = sensors[i];
    if (dunmere2 && s.Category(ctx.sensors) == kCategoryNoPage) continue;
    const SensorTreeInfo& slot = st.sensorPages[i];
    const int item = tree.Insert(branch, {slot.image, slot.pageId, SensorNameWithUnit(ctx, i, &data)});
    Record(ctx, slot.pageId, item);
    ctx.pages.controls.ShowCloneControls(slot.pageId, 1);
    if ((s.Get(sensor::LimitMask) & 0x80) && st.sensorSubPages[i].pageId != 0)
      Record(ctx, st.sensorSubPages[i].pageId, tree.Insert(item, st.sensorSubPages[i]));
    if ((data.Get(SensorExtraField(static_cast<uint32_t>(i), sensor_extra::AutoRangeStatus)) & 0x80) &&
        st.sensorSubPages2[i].pageId != 0)
      Record(ctx, st.sensorSubPages2[i].pageId, tree.Insert(item, st.sensorSubPages2[i]));
  }
}
}  // namespace

std::string FormatUnitName(const StruSensor& s, int unit, const InputModuleData& record,
                           const modkit::SensorTable& sensors, const modkit::UnitTable& units) {
  uint8_t code = static_cast<uint8_t>(unit);
  if (record.useSvUnit && sensors.IsGammaSensor(s.IdHigh(), s.IdLow()))
    code = InputModuleData_GetGammaUnit(&record, code);
  return units.GetUnitName(code);
}

std::string FormatSensorNameWithUnit(const StruSensor& s, const InputModuleData& record,
                                     const modkit::SensorTable& sensors, const modkit::UnitTable& units) {
  return s.NameA + "(" + FormatUnitName(s, static_cast<int>(s.UnitId()), record, sensors, units) + ")";
}

std::string SensorNameWithUnit(const CfgproContext& ctx, size_t index, const CModuleData* data) {
  const CModuleData& d = data ? *data : ctx.work;
  if (index >= d.Sensors.size()) return {};
  return FormatSensorNameWithUnit(d.Sensors[index], ctx.record, ctx.sensors, ctx.units);
}

void RebuildSensorTree(CfgproContext& ctx, SensorTreeView& tree, SensorTreeState& state, const CModuleData* data) {
  const CModuleData& d = data ? *data : ctx.work;
  if (ctx.pages.gasBranchItem >= 0) RebuildGasBranch(ctx, tree, state, d);
  if (ctx.pages.sensorBranchItem >= 0) RebuildSensorBranch(ctx, tree, state, d);
}

int ApplySensorLabelTexts(CfgproContext& ctx, const CModuleData* data) {
  const CModuleData& d = data ? *data : ctx.work;
  for (size_t i = 0; i < d.Sensors.size(); ++i) {
    std::string text = d.Sensors[i].Get(sensor::Installed) ? SensorNameWithUnit(ctx, i, &d) : "N/A";
    if (text.size() > 127) text.resize(127);
    ctx.pages.controls.SetLabelTexts(static_cast<int>(i) + 1, text);
  }
  return 1;
}

}  // namespace cfgpro
