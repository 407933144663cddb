// Instrument replies from the fuzzer's bytes, served to the sensor-list read
// and every gas-library read: each reply is one length byte (255: the
// exchange fails) and that many bytes; when the bytes run out every
// exchange fails, so each read ends.
#include <cstddef>
#include <cstdint>

#include "cfgpro/context.h"
#include "cfgpro/item_channel.h"
#include "cfgpro/sensor_list.h"
#include "config_controls/fake_control_view.h"

namespace {

class FuzzChannel : public cfgpro::ItemChannel {
public:
  FuzzChannel(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t Revision(uint32_t word) override { return static_cast<uint8_t>(word >> 16); }
  bool Send(uint32_t, std::span<const uint8_t>, std::vector<uint8_t>& reply, uint32_t*) override {
    reply.clear();
    if (p_ >= end_) return false;
    const uint8_t n = *p_++;
    if (n == 255) return false;
    const size_t take = std::min<size_t>(n, static_cast<size_t>(end_ - p_));
    reply.assign(p_, p_ + take);
    p_ += take;
    return true;
  }

private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  config_controls::FakeControlView view;
  InputModuleData record{};
  cfgpro::CfgproContext ctx(record, view);
  ctx.pages.sensorBranchItem = 1;
  ctx.pages.gasBranchItem = 2;
  // The first byte picks the sensor format revision and the bottle mode.
  ctx.pages.commands.SensorDataFormatCmd = static_cast<int>((data[0] & 7u) << 16 | 0x4042);
  FuzzChannel ch(data + 1, size - 1);
  cfgpro::ReadSensorListInto(ctx, ch, ctx.device);
  cfgpro::CGasInfo& gas = ctx.device.Gas;
  if (gas.calRefs.empty()) gas.calRefs.resize(1);
  const uint32_t mode = (data[0] & 8) ? 2u << 16 : 0;
  for (uint32_t code : {0x207Du, 0x207Cu, 0x4078u, 0x4079u, 0x407Cu, 0x407Du}) gas.ReadItem(ch, code, 0, &ctx.work.Gas);
  gas.ReadItem(ch, mode | 0x5010, 255);
  gas.ReadItem(ch, mode | 0x5010, 0);
  gas.ReadIgtTypes(ch);
  gas.ReadIgtTables(ch);
  gas.WriteItem(ch, mode | 0x5011, 0);
  return 0;
}
