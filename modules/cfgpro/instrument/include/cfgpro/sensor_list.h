#pragma once
// The instrument's sensor list: which sockets hold sensors, their identity,
// reading format, factory calibration, auto-range option and
// cross-calibration table; read for a download, or compared with the work
// record before anything is written.
#include <array>
#include <cstdint>
#include <vector>

#include "cfgpro/gas_info.h"
#include "cfgpro/item_area.h"
#include "cfgpro/sensor.h"

namespace cfgpro {

struct CfgproContext;
class CModuleData;
class ItemChannel;

inline constexpr int kResultOk = 0;
inline constexpr int kResultRejected = 517;
inline constexpr int kResultSensorsDiffer = 529;
inline constexpr int kResultNoAnswer = 770;

using SensorExtraRecord = std::array<uint8_t, area::kSensorExtraSize>;

// What one read of the list brings; index-parallel sensors and extras.
struct SensorListRead {
  std::vector<StruSensor> sensors;
  std::vector<SensorExtraRecord> extras;
  std::vector<CalRefInfo> calRefs;
};

int ReadSensorList(CfgproContext& ctx, ItemChannel& ch, SensorListRead& out);
int ReadSensorFormatShort(ItemChannel& ch, int socket, StruSensor& s);
int ReadSensorFormatLong(ItemChannel& ch, int socket, StruSensor& s, bool is7hv);

// The download's list read. It reads into `target` (the device record)
// and leaves the work record alone, so a read that fails loses nothing the
// user loaded; the caller takes the list over once the whole transfer
// went well.
int ReadSensorListInto(CfgproContext& ctx, ItemChannel& ch, CModuleData& target);
// Before a write: 529 when the instrument's list is not the work record's.
int ReadAndCompareSensorList(CfgproContext& ctx, ItemChannel& ch, bool compareSerial);
// 0x2232 per sensor of the work record; 770 at the first failure.
int SetSensorUnits(CfgproContext& ctx, ItemChannel& ch);

}  // namespace cfgpro
