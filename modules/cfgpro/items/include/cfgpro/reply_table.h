#pragma once
// Table 4: how each get reply lands in the record. Most replies move a few
// fixed-width numbers into fields; those are rows of kReplyFieldRows, served
// by one handler. Replies with their own decoding have their own handler.
// Every handler checks the payload's length first and raises the context's
// reply-changed flag when a value it stores differs from the one there.
#include <array>
#include <cstdint>

#include "cfgpro/item_area.h"
#include "cfgpro/item_tables.h"

namespace cfgpro {

struct ReplyValue {
  Field field{0, 0};
  uint8_t bytes = 0;  // taken from the payload, high byte first; 0 ends the row
};

struct ReplyFieldRow {
  uint16_t code;
  bool exact;      // length must equal `length`; else at least `length`
  uint8_t length;
  std::array<ReplyValue, 2> values;
};

namespace reply_rows {
using namespace area;
constexpr ReplyFieldRow Byte(uint16_t code, Field f, bool exact = true) { return {code, exact, 1, {{{f, 1}}}}; }
constexpr ReplyFieldRow Word(uint16_t code, Field f) { return {code, true, 2, {{{f, 2}}}}; }
constexpr ReplyFieldRow Pair(uint16_t code, Field a, Field b, bool exact = true) {
  return {code, exact, 2, {{{a, 1}, {b, 1}}}};
}
}  // namespace reply_rows

inline constexpr auto kReplyFieldRows = [] {
  using namespace reply_rows;
  constexpr bool atLeast = false;
  return std::array{
      Byte(0x213F, Item213F),          Byte(0x2140, Item2140Voltage),   Byte(0x2141, Temperature),
      Byte(0x2142, Item2142),          Byte(0x2143, DatalogDataType),   Byte(0x2144, AverageType),
      Byte(0x2147, SecureBeep),        Byte(0x2148, PowerOnZero),       Byte(0x2149, TempUnit),
      Pair(0x2150, AlarmType, AlarmSetting),                            Pair(0x2154, HostId, SlaveId),
      Byte(0x2155, LanguageIndex),     Word(0x2156, LastRuntime),       Byte(0x2157, LcdContrast),
      ReplyFieldRow{0x215C, true, 3, {{{BackLightOption, 1}, {BackLightTrigger, 2}}}},
      Word(0x215D, Item215D),          Byte(0x215E, VibratorInfo),
      Pair(0x2163, DatalogStartType, MemoryFullStop),                   Pair(0x216E, Item216E, Item216EByte1),
      Byte(0x2171, StartupMode),       Byte(0x2175, DateFormat),        Byte(0x2176, TimeFormat),
      Byte(0x2177, Item2177),          Byte(0x2179, RadioType),         Byte(0x2191, SecureOption),
      Word(0x2195, Item2195),          ReplyFieldRow{0x2197, true, 3, {{{Item2197Code, 3}}}},
      Byte(0x2199, Item2199, atLeast), Byte(0x219D, Item219D, atLeast), Byte(0x21A2, Item21A2),
      Byte(0x4177, LcdContrast),       Byte(0x4181, LcdFlipOption),
      Pair(0x4182, PolicyCal, PolicyBump, atLeast),
      Pair(0x4187, ConfidenceFlashStatus, ConfidenceFlashInterval, atLeast),
      Byte(0x4193, ToggleDisplay, atLeast),                             Byte(0x4194, TutorialStatus, atLeast),
      Byte(0x511A, ActionBumpFailed, atLeast),                          Byte(0x511C, PrintReport, atLeast),
      Word(0x613C, Item613C),          Byte(0x6154, UserRight),         Word(0x6156, MenuAccess),
      Byte(0x615A, Item615A),          Word(0x615C, Password),          Byte(0x6166, RunningMode),
      Byte(0x616C, TubeType),          Byte(0x616E, Item616E),          Word(0x6178, AdvPassword),
      Byte(0x617A, StelSampling),      Byte(0x61D2, Item61D2, atLeast), Byte(0x61D3, Item61D3, atLeast),
  };
}();

// Replies the instrument may send that carry nothing the record keeps.
inline constexpr std::array<uint16_t, 10> kReplyAcceptCodes{0x217C, 0x217D, 0x4178, 0x4179, 0x417C,
                                                            0x417D, 0x4190, 0x4192, 0x4197, 0x5110};

// The instrument-wide replies, the sensor replies and the wireless and
// network replies, added to t.
void AddInstrumentReplies(ItemTable<ReplyItemHandler>& t);
void AddSensorReplies(ItemTable<ReplyItemHandler>& t);
void AddNetworkReplies(ItemTable<ReplyItemHandler>& t);

// The whole of table 4.
ItemTable<ReplyItemHandler> MakeReplyTable();

}  // namespace cfgpro
