// Any page description entry: the walk ends, stays within its limits and
// leaves every registered control alive in the view.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "cfgpro/page_loader.h"
#include "config_controls/fake_control_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  config_controls::FakeControlView view;
  cfgpro::PageSet pages(view);
  InputModuleData record{};
  record.id = 0x01020304;
  record.accessMask = 0x0D;
  cfgpro::PageEnv env;
  env.record = &record;
  cfgpro::LoadPageDescriptionXml(pages, env, std::span<const uint8_t>(data, size));
  if (pages.tree.nodes.size() > cfgpro::kMaxPages + 1 || view.size() > cfgpro::kMaxControls) std::abort();
  for (const auto& [page, node] : pages.controls.treeItems)
    if (node < 0 || static_cast<size_t>(node) >= pages.tree.nodes.size()) std::abort();
  for (int page : pages.commands.PageOrder()) {
    const auto* set = pages.commands.Find(page);
    if (!set || set->get.count() > 32 || set->set.count() > 32 || set->print.count() > 32) std::abort();
    pages.controls.ShowPage(page, 1);
  }
  return 0;
}
