// Any typed text under any rule: the entry checks, the security-key text
// and the gas-table numbers never read past the text, never crash on a
// value that fits nowhere, and a refused gas-table number keeps its value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cfgpro/context.h"
#include "cfgpro/entry_checks.h"
#include "cfgpro/network_key.h"
#include "cfgpro/value_conversions.h"
#include "config_controls/fake_control_view.h"

namespace {

// One page of three edits: 1001 is the control under test, while 1002 and 1003 supply the texts
// its rule refers to.
struct Env {
  config_controls::FakeControlView view;
  InputModuleData record{};
  cfgpro::CfgproContext ctx{record, view};
  Env() {
    for (int id : {1001, 1002, 1003}) {
      config_controls::CtrlDesc d;
      d.kind = config_controls::CtrlKind::Edit;
      d.id = id;
      ctx.pages.controls.RegisterControl(view.Create(d), id, nullptr, config_controls::kSwShow);
    }
  }
};

// Takes eight bytes as a double of any bit pattern, NaN included. With fewer left it gives 0 and
// consumes nothing: 11 bytes yield a min, a max of 0 and three bytes of text.
double TakeDouble(const uint8_t*& p, size_t& n) {
  double v = 0;
  if (n >= sizeof v) {
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    n -= sizeof v;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and kept between inputs, so whatever an input depends on has to be set again below.
  static Env env;
  if (size < 4) return 0;
  const uint8_t* p = data;
  size_t n = size;
  cfgpro::RangeDef rule;
  rule.flags = (p[0] | p[1] << 8) & 0x7FF;
  rule.len = p[2];
  const int mode = p[3];
  p += 4;
  n -= 4;
  rule.min = TakeDouble(p, n);
  rule.max = TakeDouble(p, n);
  rule.id4max = 1002;
  rule.id4min = 1003;
  rule.cloneid = 1002;
  const std::string_view text(reinterpret_cast<const char*>(p), n);
  // Set anew each time, because the checks write the bounds they used back into the manager's
  // rule.
  env.ctx.pages.controls.SetRange(1001, rule);
  // Five bytes of text give two to 1002 and three to 1003.
  env.view.SetText(env.ctx.pages.controls.GetControl(1002), text.substr(0, text.size() / 2));
  env.view.SetText(env.ctx.pages.controls.GetControl(1003), text.substr(text.size() / 2));
  env.ctx.validationMessages = mode & 1;
  cfgpro::ValidateControlText(env.ctx, 1001, text, nullptr, mode);
  // A copy, since the clone rule may replace the text with that of 1002.
  std::string edited(text);
  cfgpro::ValidateEditText(env.ctx, env.ctx.pages.controls.GetControl(1001), edited, nullptr, mode);
  // The view outlives this input, so its posted messages would otherwise pile up.
  env.view.posted.clear();

  cfgpro::NetworkConfig net;
  net.Set(cfgpro::net::SecurityMode, static_cast<uint32_t>(mode));
  cfgpro::SetKeyFromText(net, text);
  if (net.Get(cfgpro::net::Byte22) > 64 && mode == 1) std::abort();
  (void)cfgpro::FormatKeyText(net);

  cfgpro::GasTableNumber g;
  // Recognisable starting values, so that a refusal that still wrote something shows.
  g.raw = 77;
  g.format = 0x40;
  if (!g.SetFromText(text) && (g.raw != 77 || g.format != 0x40)) std::abort();
  if (g.Decimals() > 4) std::abort();
  if (const auto v = cfgpro::ScaleByDigits(p[0] % 12, p[1] % 12, cfgpro::ParseLeadingDouble(text)))
    if (!std::isfinite(static_cast<double>(*v))) std::abort();
  return 0;
}
