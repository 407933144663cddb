#pragma once
// The short conversations the user starts for the page on show: read the
// page, write it, switch the sensors' unit, send command 0x7468. Each opens
// the link it is given, talks and leaves it to the caller to release.
#include <cstdint>

#include "cfgpro/ui_bridge.h"

class CDeviceLink;

namespace cfgpro {

struct CfgproContext;
class CModuleData;
class ItemChannel;

inline constexpr int kResultNoCommandSet = 0xFFFF;
inline constexpr int kButtonUnitSwitch = 30150;
inline constexpr int kButtonCommand7468 = 19502;
inline constexpr int kControlUnitCombo = 30149;

int ReadPageFromInstrument(CfgproContext& ctx, CDeviceLink& link, RoadUi& ui);
// The page write; the unit-switch and 0x7468 buttons run their own
// operation, and only for a user whose access mask allows writing.
int WritePageToInstrument(CfgproContext& ctx, CDeviceLink& link, RoadUi& ui, int button = 0);
int ApplyUnitToSensors(CfgproContext& ctx, CDeviceLink& link, RoadUi& ui);
int SendCommand7468(CfgproContext& ctx, CDeviceLink& link, RoadUi& ui);

bool IsCommandApplicable(CfgproContext& ctx, uint32_t word, const CModuleData& data, uint8_t* outByte, int index);
// 0 done, 0xFFFF not a special command (or declined), else the failure.
int RunSpecialCommand(CfgproContext& ctx, uint32_t word, CModuleData& data, ItemChannel& ch, int index,
                      RoadUi* ui = nullptr);
int ReadItem(CfgproContext& ctx, CModuleData& data, ItemChannel& ch, int index, uint32_t replyWord);
int WriteItem(CfgproContext& ctx, CModuleData& data, ItemChannel& ch, int index, uint32_t setWord);
// The socket of a sensor index, or the index itself past the list.
int SocketOfIndex(const CModuleData& data, int index);

}  // namespace cfgpro
