#include "cfgpro/context.h"

namespace cfgpro {

ConversionEnv CfgproContext::conversionEnv() {
  ConversionEnv env;
  env.record = &record;
  env.sensors = &sensors;
  env.units = &units;
  env.sensorSerialText = sensorSerialText;
  env.now = now;
  env.showAllPages = [this](CModuleData& data) { ShowAllPages(*this, data); };
  return env;
}

namespace {

// The word an entry's reply is shown under: with the revision the
// instrument gave its code, as the download showed it; without one (a
// reopened project), with the revision the page writes the same controls
// in. Shown without it, a revision-2 item (the 16-bit sensor maps, the log
// interval with its extra box) would be shown from its short form, clearing
// the pages' marks before the next write reads them.
uint32_t ShownWord(const CfgproContext& ctx, const CommandStruct& page, const CommandEntry& e) {
  const uint32_t word = static_cast<uint32_t>(e.cmd) + 0x100;
  uint8_t rev = ctx.revisions.Known(static_cast<uint16_t>(e.cmd));
  if (rev == 255 && (word >> 16) == 0)
    for (const CommandEntry& set : page.set.entries)
      if (set.ctrls == e.ctrls && (static_cast<uint32_t>(set.cmd) >> 16) != 0) {
        rev = static_cast<uint8_t>(static_cast<uint32_t>(set.cmd) >> 16);
        break;
      }
  return rev == 255 ? word : static_cast<uint32_t>(rev) << 16 | (word & 0xFFFF);
}

}  // namespace

void ShowAllPages(CfgproContext& ctx, CModuleData& data) {
  for (int page : ctx.pages.commands.PageOrder()) {
    const CommandStruct* set = ctx.pages.commands.Find(page);
    if (!set) continue;
    int index = 0;
    for (const CommandEntry& e : set->get.entries) {
      if (!e.extra.empty()) index = e.extra[0];
      if (e.cmd != 0) ShowItemInControls(ctx, ShownWord(ctx, *set, e), &data, &e.ctrls, index);
    }
  }
}

void FillAllPageControls(CfgproContext& ctx) {
  for (int page : ctx.pages.commands.PageOrder()) {
    const CommandStruct* set = ctx.pages.commands.Find(page);
    if (!set) continue;
    for (const CommandEntry& e : set->get.entries)
      if (e.cmd != 0)
        ShowItemInControls(ctx, ShownWord(ctx, *set, e), &ctx.work, &e.ctrls,
                           e.extra.empty() ? 0 : e.extra[0]);
  }
}

bool BuildMessageImage(CfgproContext& ctx, CModuleData& data, std::vector<uint8_t>& out) {
  if (ctx.uploadConfiguration)
    ctx.uploadConfiguration(ctx, data);
  else
    PackConfiguration(data, ctx.conversionEnv());
  return SerializeMessage(data.info, out);
}

}  // namespace cfgpro
