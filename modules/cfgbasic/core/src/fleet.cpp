/*
 * Builds the record of an instrument's configuration that is sent to the fleet service, and hands
 * it to a queue that uploads it. BuildFleetRecord fills ctx.fleetInfo in a fixed order: sensors
 * from ctx.work, then the show handlers of the items, then the instrument's own data and the time
 * stamps. The finished record is copied into the message, so later changes to ctx.fleetInfo do not
 * reach a queued one. FleetUploader wraps the queue and shuts it down when destroyed.
 */
#include "cfgbasic/fleet.h"

#include <cstdio>

#include "modkit/fleet_upload_queue.h"
#include "platform/text.h"
#include "schemas/common.pb.h"

namespace cfgbasic {

namespace qi = message::qelinstrument;

// Adds one empty entry per work sensor if there are none yet, so callers need no setup step. An
// index past the end gives null, which callers must check.
qi::SensorConfigInfo* CfgbasicContext::GetSensorConfig(size_t index) {
  if (fleetInfo.sensor_config_info_size() == 0)
    for (size_t i = 0; i < work.sensors.size(); ++i) fleetInfo.add_sensor_config_info();
  if (index >= size_t(fleetInfo.sensor_config_info_size())) return nullptr;
  return fleetInfo.mutable_sensor_config_info(int(index));
}

// Finds the limit by name or appends it with the value 0, so repeated calls with one name return
// the same entry and create no duplicates.
qi::SensorLimit* CfgbasicContext::GetSensorLimit(qi::SensorConfigInfo& s, std::string_view name) {
  auto* limits = s.mutable_basic_info()->mutable_limit_info();
  if (!limits->has_limit_mask()) limits->set_limit_mask(0);
  for (auto& l : *limits->mutable_limit_value())
    if (l.name() == name) return &l;
  qi::SensorLimit* l = limits->add_limit_value();
  l->set_name(std::string(name));
  l->set_limit_value(0);
  return l;
}

uint32_t NormalisedInstrumentId(uint32_t id) {
  const uint8_t b2 = uint8_t(id >> 16), b3 = uint8_t(id >> 24);
  // When exactly one of the two upper bytes is set, it alone is kept, in bits 16 to 23: 0x05000000
  // and 0x00051234 both become 0x00050000.
  if ((b2 != 0) != (b3 != 0)) return uint32_t(b2 ? b2 : b3) << 16;
  // Otherwise bit 15 and bits 4 to 7 are cleared: 0x0102FFFF becomes 0x01027F0F.
  return id & 0xFFFF7F0Fu;
}

namespace {

std::string Wide(const char16_t* text, size_t size) {
  // Counts up to the first zero or the field size, so a field filled to its end without a
  // terminator is not overrun.
  size_t n = 0;
  while (n < size && text[n]) ++n;
  return velmora::utf16ToUtf8(std::u16string_view(text, n));
}

}  // namespace

std::optional<FleetMessage> BuildFleetRecord(CfgbasicContext& ctx, const ItemTables& tables,
                                             const modkit::UnitTable& units, int64_t now) {
  if (!ctx.record.fleetServiceUrl || !*ctx.record.fleetServiceUrl) return std::nullopt;
  ctx.fleetInfo.Clear();
  for (const StruSensor& s : ctx.work.sensors) {
    qi::SensorConfigInfo* c = ctx.fleetInfo.add_sensor_config_info();
    auto* common = c->mutable_basic_info()->mutable_common_info();
    // The type sits in the upper byte of a 16-bit id: type 0x12 gives 0x1200.
    common->set_sensor_id(int32_t(uint16_t(s.Type() << 8)));
    common->set_sensor_name(velmora::utf16ToUtf8(s.Name()));
    common->set_unit_id(s.UnitClass());
    common->set_unit_name(units.GetUnitName(uint8_t(s.UnitClass())));
    common->set_decimal_point(s.Decimals());
    c->set_installed(s.rec.Get(sensor::kSensorFlagA) != 0);
    c->set_enabled(s.rec.Get(sensor::kSensorFlagB) != 0);
    c->set_disp_format(velmora::utf16ToUtf8(s.NumberFormat()));
  }
  // The flag lives in ctx and outlasts this call, so it has to be reset once the loop is done.
  ctx.showDetached = true;
  // Show handlers are registered under reply codes, which here are the get command plus 0x100:
  // 0x2040 is looked up as 0x2140.
  for (const auto& e : ctx.commands.entries())
    if (e->getCmd != 0) tables.ShowItemInControls(ctx, uint32_t(e->getCmd) + 0x100, ctx.work, e->getCtrls);
  ctx.showDetached = false;

  auto* common = ctx.fleetInfo.mutable_common_info();
  size_t serialLength = 0;
  while (serialLength < sizeof ctx.record.serial && ctx.record.serial[serialLength]) ++serialLength;
  common->set_serial_number(velmora::fromAnsi(std::string_view(ctx.record.serial, serialLength)));
  common->set_product_name(Wide(ctx.record.productName, 100));
  common->set_product_id(NormalisedInstrumentId(ctx.record.id));
  common->set_product_type(2);
  const std::string fw = Wide(ctx.record.firmwareText, 7);
  char lead = 0, patch = 0;
  int major = 0, minor = 0;
  // "V1.05a" gives major 1, minor 5 and patch 97, the code of the letter. Parts that are not found
  // fall back to 0, and the patch to 32.
  const int got = std::sscanf(fw.c_str(), "%c%d.%02d%c", &lead, &major, &minor, &patch);
  auto* version = common->mutable_firmware_version();
  version->set_u8_major(uint32_t(got >= 2 ? major : 0));
  version->set_u8_minor(uint32_t(got >= 3 ? minor : 0));
  version->set_u8_patch(got >= 4 ? uint32_t(static_cast<unsigned char>(patch)) : 32u);
  ctx.fleetInfo.set_model_name(Wide(ctx.record.modelName, 100));
  ctx.fleetInfo.set_gmt_config_time(now);
  // Runs after the show handlers, so it also reaches limits they added, and it leaves a mask they
  // set untouched.
  for (auto& s : *ctx.fleetInfo.mutable_sensor_config_info()) {
    s.set_gmt_config_time(now);
    auto* limits = s.mutable_basic_info()->mutable_limit_info();
    if (!limits->has_limit_mask()) limits->set_limit_mask(0);
    limits->set_gmt_last_update_time(now);
  }
  FleetMessage m;
  *m.mutable_instrument_config_info() = ctx.fleetInfo;
  return m;
}

struct FleetUploader::Impl {
  Impl(const InputModuleData& record, FleetProgressSink progress, std::chrono::milliseconds hold)
      : queue(modkit::FleetQueueOrder::LatestAfterDelay,
              modkit::FleetServiceSettings::FromRecord(record, std::move(progress)),
              [](CCommonDatabaseClient& client, FleetMessage& m, std::stop_token) {
                message::common::CommonResponse response;
                client.UpdateData(m, &response);
              },
              hold) {}
  modkit::FleetUploadQueue<FleetMessage> queue;
};

FleetUploader::FleetUploader(const InputModuleData& record, FleetProgressSink progress,
                             std::chrono::milliseconds hold)
    : impl_(std::make_unique<Impl>(record, std::move(progress), hold)) {}
// Stops the queue while impl_ still exists, before the members are destroyed.
FleetUploader::~FleetUploader() { Shutdown(); }
bool FleetUploader::Queue(FleetMessage m) { return impl_->queue.Queue(std::move(m)); }
void FleetUploader::Shutdown() { impl_->queue.Shutdown(); }
bool FleetUploader::SenderRunning() const { return impl_->queue.WorkerRunning(); }

}  // namespace cfgbasic
