#pragma once
// Which sensor and gas pages the page tree shows: one page per fitted
// sensor, titled with its name and unit, and one per calibration gas
// bottle, under its group node when it names one. The tree itself is
// reached through SensorTreeView so that the rule runs without widgets.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"

namespace modkit {
class SensorTable;
class UnitTable;
}  // namespace modkit

namespace cfgpro {

class CModuleData;
struct StruSensor;
struct CfgproContext;

struct SensorTreeInfo {
  int image = 0;
  int pageId = 0;
  std::string text;
};

// Tree items are handles of the view's own; -1 is none.
class SensorTreeView {
public:
  virtual ~SensorTreeView() = default;
  virtual std::vector<int> Children(int item) const = 0;
  virtual SensorTreeInfo Info(int item) const = 0;
  // Takes the item and everything under it out of the tree.
  virtual void Remove(int item) = 0;
  // Appends a child; the selected image is image + 1.
  virtual int Insert(int parent, const SensorTreeInfo& info) = 0;
  virtual void Expand(int item) = 0;
};

// What one rebuild leaves for the next: the gas pages are captured once,
// the sensor slots refreshed every time.
struct SensorTreeState {
  std::vector<SensorTreeInfo> gasPages, gasGroups;
  std::array<SensorTreeInfo, 16> sensorPages{}, sensorSubPages{}, sensorSubPages2{};
  void Release() {
    gasPages.clear();
    gasGroups.clear();
  }
};

// The unit name of a sensor's unit code; a gamma sensor's unit follows the
// record's Sv choice.
std::string FormatUnitName(const StruSensor& s, int unit, const InputModuleData& record,
                           const modkit::SensorTable& sensors, const modkit::UnitTable& units);
// "name(unit)"; a gamma sensor's unit follows the record's Sv choice.
std::string FormatSensorNameWithUnit(const StruSensor& s, const InputModuleData& record,
                                     const modkit::SensorTable& sensors, const modkit::UnitTable& units);
// The caption of sensor index of the record (the work record when null);
// empty past the list.
std::string SensorNameWithUnit(const CfgproContext& ctx, size_t index, const CModuleData* data = nullptr);

// Rebuilds both branches from the record (the work record when null; a
// download shows the device record while it reads); the context's tree
// item map follows the items put back.
void RebuildSensorTree(CfgproContext& ctx, SensorTreeView& tree, SensorTreeState& state,
                       const CModuleData* data = nullptr);
// The sensor captions (or "N/A" for a sensor not installed) into the
// controls bound to label i + 1.
int ApplySensorLabelTexts(CfgproContext& ctx, const CModuleData* data = nullptr);

}  // namespace cfgpro
