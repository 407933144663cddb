#pragma once
// The page description: an XML document out of a TPF package, read into a
// page model (tree, controls with their rules, commands, labels, comments),
// which is then put into the registries, its controls made through the
// control view. The window draws the tree from the model.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cfgbasic/context.h"

namespace cfgbasic {

struct PageNode {
  int id = 0;
  std::string title;
  int icon = 0;
  int parent = -1;  // index into the model's nodes; -1 the root item
};

struct PageControl {
  config_controls::CtrlDesc desc;
  std::optional<RangeDef> rule;
  int visible = config_controls::kSwShow;
  bool rangeCheck = false;  // the edit checks its range as it is typed
};

struct PageModel {
  std::vector<PageNode> nodes;  // in document order
  std::vector<PageControl> controls;
  std::vector<int> textIds;     // ids whose language text is to be applied
  std::string textSection;      // "ctrl_<family>"
};

// A text of the language file: nullopt when absent.
using LangLookup = std::function<std::optional<std::string>(std::string_view section, std::string_view key)>;

struct PageEnv {
  const InputModuleData* record = nullptr;
  std::filesystem::path moduleFolder;  // where velconfig.tpf lies
  LangLookup lang;
};

// The description's bytes: the driver package when it holds the family's
// entry, else velconfig.tpf. Empty when neither has it.
std::vector<uint8_t> ReadPageDescription(const PageEnv& env);

// Reads a description into the model and the context's registries (the
// control registry is reset first; controls are made hidden through the
// view). False when the XML has no "content" element.
bool SetupPages(CfgbasicContext& ctx, const PageEnv& env, std::span<const uint8_t> xml, PageModel& model);

// Language texts for every id the walk collected. pageTitle renames a tree
// item (ids divisible by 100).
void ApplyPageTexts(CfgbasicContext& ctx, const PageEnv& env, PageModel& model,
                    const std::function<void(int pageId, const std::string&)>& pageTitle = {});

// "%s(%s)" of the sensor's name and its unit's name ("N/A" when unknown).
std::string FormatSensorLabel(const CfgbasicContext& ctx, const StruSensor& s, const modkit::UnitTable& units);
// Labels 1..n from the work record's sensors; label 10 gets the lamp text
// on the PID families 22, 23 and 25.
void SetSensorLabels(CfgbasicContext& ctx, uint8_t modelCode, const modkit::UnitTable& units);

}  // namespace cfgbasic
