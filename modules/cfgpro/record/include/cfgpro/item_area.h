#pragma once
// The item area: the 8304 bytes in which every configuration item keeps its
// value, at the offsets the older project files and the item handlers use.
// Four blocks: basic (0..110) and extension (112..2159) form the raw
// configuration image, the extended block (2160..6255) travels whole inside
// the configuration message, the wireless block (6256..8303) is the raw
// wireless image.
#include "cfgpro/byte_area.h"

namespace cfgpro {

inline constexpr size_t kItemAreaSize = 8304;
using ItemArea = ByteArea<kItemAreaSize>;

namespace area {
inline constexpr uint32_t kBasicOffset = 0, kBasicSize = 111;
inline constexpr uint32_t kExtensionOffset = 112, kExtensionSize = 2048;
inline constexpr uint32_t kExtendedOffset = 2160, kExtendedSize = 4096;
inline constexpr uint32_t kWirelessOffset = 6256, kWirelessSize = 2048;
inline constexpr uint32_t kSensorExtraOffset = 119, kSensorExtraSize = 50, kSensorExtraCount = 16;

inline constexpr Field AlarmType{0, 1}, AlarmSetting{1, 1}, ClockInfo{2, 16}, SyncWithPc{18, 4},
    SystemOptionBits{22, 4}, TempUnit{26, 1}, LastRuntime{27, 2}, LcdContrast{29, 1}, LogInterval{30, 2},
    AverageType{32, 1}, LanguageIndex{33, 1}, BackLightOption{34, 1}, BackLightTrigger{35, 2},
    DatalogStartType{37, 1}, MemoryFullStop{38, 1}, StartupMode{39, 1}, DatalogDataType{40, 1}, Password{41, 2},
    PumpSpeed{43, 1}, DutyCycle{44, 1}, SiteId{45, 18}, UserId{63, 18}, DateFormat{81, 1}, TimeFormat{82, 1},
    UserRight{83, 1}, HostId{84, 1}, SlaveId{85, 1}, PowerOnZero{86, 1}, Temperature{87, 1}, RadioType{88, 1},
    ModuleFw{89, 14}, AdvPassword{103, 2}, LanguageList{105, 4}, SenMultiCal{109, 1}, SenLogMap{110, 1};

inline constexpr Field WorkerDown{112, 1}, WorkerDownWindow{113, 1}, WorkerDownWarningTimer{114, 1},
    WorkerDownSensitivity{115, 1}, LcdFlipOption{116, 1}, SecureBeep{117, 1}, RunningMode{118, 1},
    PolicyCal{919, 1}, PolicyBump{920, 1}, ActionBumpFailed{921, 1}, PrintReport{922, 1},
    ConfidenceFlashStatus{923, 1}, ConfidenceFlashInterval{924, 1}, GpsRecoveryDuty{925, 2},
    GpsRecoveryPeriod{927, 2}, GpsSearchingDuty{929, 2}, GpsSearchingPeriod{931, 2}, GpsPowerStatus{933, 1},
    WifiPowerStatus{934, 1}, BlePowerStatus{935, 1}, ToggleDisplay{936, 1}, TutorialStatus{937, 1};

// The extended block.
inline constexpr Field Item613AText{2160, 16}, SecureOption{2176, 1}, WirelessLinkType{2177, 1}, Item2195{2178, 2},
    SensorOrderCount{2180, 1}, SensorOrder{2181, 40}, FreewavePowerStatus{2221, 1}, GprsPowerStatus{2222, 1},
    SenMultiCalWord{2223, 2}, SenLogMapWord{2225, 2}, Item2197Code{2227, 4}, Item2198List{2231, 12},
    Item2162Byte0{2252, 1}, Item2162Byte1{2253, 1}, Item2162Values{2254, 4}, Item2162Value2{2256, 2},
    Item2162Name{2258, 100}, SecurityLevel{2358, 1}, Item215ATail{2359, 3}, Item2142{2362, 1}, Item213D{2363, 3},
    Item216E{2366, 1}, Item216EByte1{2367, 1}, Item2140Voltage{2368, 1}, Item615A{2369, 1}, Item215D{2370, 2},
    Item613C{2372, 2}, MenuAccess{2374, 2}, VibratorInfo{2376, 1}, UnitFeature{2379, 4}, Item2177{2383, 1},
    Item213F{2384, 1}, Item616E{2439, 1}, TubeType{2440, 1}, StelSampling{2441, 1}, WorkerDownExtra{2442, 1},
    Item7565Data{2443, 8}, Item7565Flag{2451, 1}, RemoteMessages{2452, 390}, Item61D1{2842, 1},
    Item61D1Word0{2843, 2}, Item61D1Word1{2845, 2}, Item2199{2847, 1}, Item4197{2864, 1}, WorkerDownExtra2{2865, 1},
    WorkerDownExtra1{2866, 1}, Item61D2{2867, 1}, WorkerDownExtra3{2868, 1}, WorkerDownExtra4{2869, 1},
    LogIntervalExtra{2870, 1}, DutyCycleWord{2871, 4}, PumpRateBase{2875, 2}, Item224AByte7{2877, 1},
    Item224AByte8{2878, 1}, Item21A2{2879, 1}, CellularTexts{2880, 96}, CellularNetworkType{2976, 1},
    ServerField0{2977, 2}, ServerIp{2979, 4}, ServerPort{2983, 2}, ServerField8{2985, 1}, ServerText1{2986, 34},
    ServerText2{3020, 34}, NbiotPowerStatus{3054, 1}, RepeaterMode{3055, 1}, Item219D{3056, 1}, Item61D3{3057, 1};

// The wireless block.
inline constexpr Field RadioRegionId{6256, 1}, RadioDeviceType{6257, 1}, RadioTxPower{6258, 1},
    RadioPowerStatus{6259, 1}, RadioPanId{6260, 2}, RadioChannel{6262, 1}, RadioInterval{6263, 2},
    RadioOffnetAlarm{6265, 1}, ConfigAvailable{6266, 1}, WirelessRadioType{6267, 1}, ChannelMask{6268, 4},
    RegionName{6272, 10}, DefaultChannel{6282, 1}, RoamingStatus{6283, 1}, WirelessValid{8303, 1};

// The fields that hold a password (the cellular texts end in the link's
// password): every command whose reply or payload carries one is hidden in
// the communication dump, and the dump's list is derived from these.
inline constexpr Field kSecretFields[] = {Password, AdvPassword, CellularTexts};

// SensorExtra record i, and its fields relative to the record.
constexpr uint32_t SensorExtraOffset(uint32_t i) { return kSensorExtraOffset + kSensorExtraSize * i; }
}  // namespace area

// One SensorExtra record (50 bytes) as a view into the item area.
namespace sensor_extra {
inline constexpr Field AutoRangeStatus{0, 1}, AutoRangeUnitId{1, 1}, AutoRangeDf{2, 1}, AutoRangeDp{3, 1},
    AutoRangeThreshold{4, 4};
}

// Offset of a SensorExtra field of record i, or a field outside the area
// (which reads 0 and is never written) for an index of 16 or more.
constexpr Field SensorExtraField(uint32_t i, Field f) {
  return i < area::kSensorExtraCount ? Field{area::SensorExtraOffset(i) + f.offset, f.width}
                                     : Field{kItemAreaSize, f.width};
}

// The Wi-Fi settings (153 bytes), also the payload of item 0x7460.
inline constexpr size_t kNetworkConfigSize = 153;
using NetworkConfig = ByteArea<kNetworkConfigSize>;
namespace net {
inline constexpr Field Dhcp{0, 1}, StaticIp{1, 4}, NetMask{5, 4}, Gateway{9, 4}, RemoteIp{13, 4}, Port{17, 2},
    WifiChannelMask{19, 2}, SecurityMode{21, 1}, Byte22{22, 1}, SecurityKey{23, 64}, SsidAp{87, 33},
    SsidAnchor{120, 33};
// The Wi-Fi key (see area::kSecretFields).
inline constexpr Field kSecretFields[] = {SecurityKey};
}

// The 16-bit big-endian fields of NetworkConfig.
inline uint16_t GetU16BE(const NetworkConfig& n, Field f) {
  auto r = n.Raw(f);
  return r.size() == 2 ? static_cast<uint16_t>(r[0] << 8 | r[1]) : 0;
}
inline void SetU16BE(NetworkConfig& n, Field f, uint16_t v) {
  auto r = n.Raw(f);
  if (r.size() == 2) {
    r[0] = static_cast<uint8_t>(v >> 8);
    r[1] = static_cast<uint8_t>(v);
  }
}

}  // namespace cfgpro
