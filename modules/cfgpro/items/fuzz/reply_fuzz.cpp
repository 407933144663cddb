// Any reply word, index, sensor list and payload: parsing never reads past
// the payload, the record's lists keep their bounds, and a refused reply
// leaves the record as it was (but for the two replies that keep what they
// took before the refusal).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cfgpro/context.h"
#include "config_controls/fake_control_view.h"

namespace {

struct Env {
  config_controls::FakeControlView view;
  InputModuleData record{};
  cfgpro::CfgproContext ctx{record, view};
};

std::vector<uint8_t> State(const cfgpro::CModuleData& d) {
  std::vector<uint8_t> s(d.area.bytes().begin(), d.area.bytes().end());
  s.insert(s.end(), d.network.bytes().begin(), d.network.bytes().end());
  for (const auto& x : d.Sensors) s.insert(s.end(), x.head.bytes().begin(), x.head.bytes().end());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  static Env env;
  cfgpro::CModuleData& d = env.ctx.work;
  d = cfgpro::CModuleData();
  const uint32_t word = static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
  const int index = static_cast<int8_t>(data[4]);
  const size_t sensors = data[5] % 18;
  size_t at = 6;
  for (size_t i = 0; i < sensors && at + 4 <= size; ++i, at += 4) {
    cfgpro::StruSensor s;
    s.Set(cfgpro::sensor::Socket, data[at]);
    s.Set(cfgpro::sensor::DataLen, data[at + 1]);
    s.Set(cfgpro::sensor::LimitMask, static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3]);
    d.Sensors.push_back(s);
  }
  // The payload in a buffer of its own size, so a read past it is caught.
  std::vector<uint8_t> payload(data + at, data + size);
  const auto before = State(d);
  const int r = cfgpro::ParseItemReply(env.ctx, word, payload.data(), static_cast<int>(payload.size()), &d, index);
  const uint16_t code = static_cast<uint16_t>(word);
  if (!r && code != 0x4143 && code != 0x2817 && State(d) != before) std::abort();
  if (d.Get(cfgpro::area::SensorOrderCount) > 20) std::abort();
  return 0;
}
