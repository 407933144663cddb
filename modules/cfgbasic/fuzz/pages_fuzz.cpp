// Reads arbitrary page descriptions into a page model and the registries.
#include <cstddef>
#include <cstdint>

#include "cfgbasic/pages.h"
#include "config_controls/fake_control_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  config_controls::FakeControlView view;
  cfgbasic::CfgbasicContext ctx{view};
  // The first byte serves twice, as the access mask and as the start of the description.
  ctx.record.accessMask = size ? data[0] : 0;
  cfgbasic::PageEnv env;
  env.record = &ctx.record;
  cfgbasic::PageModel model;
  if (cfgbasic::SetupPages(ctx, env, std::span<const uint8_t>(data, size), model)) {
    // Disabling every page makes each change also restore the states saved for the page before.
    for (const auto& n : model.nodes) ctx.controls.ShowPage(n.id, true);
  }
  return 0;
}
