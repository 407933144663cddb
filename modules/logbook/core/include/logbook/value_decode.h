#pragma once
// Alarm marks of the sheet's cells and the byte-order helpers of the
// per-family parsers. The decoding of one sensor's raw words lies with
// SensorInfo (GetValueStatus, GetDisplayValue, ScaleRawValue).
#include <cstddef>
#include <cstdint>
#include <string>

struct SystemTime;

namespace logbook {

// Alarm codes of a cell: the fleet schema's SensorAlarmStatus numbers.
constexpr uint16_t kAlarmNone = 0;
constexpr uint16_t kAlarmRadiation = 'A';
constexpr uint16_t kAlarmHigh = 'C';
constexpr uint16_t kAlarmLow = 'D';
constexpr uint16_t kAlarmLowLow = 'E';
constexpr uint16_t kAlarmStel = 'F';
constexpr uint16_t kAlarmTwa = 'G';
constexpr uint16_t kAlarmRadiationLow = '_';
constexpr uint16_t kAlarmInvalid = 61440;

// COLORREF words, 0x00BBGGRR.
constexpr uint32_t kColorWhite = 0xFFFFFF;
constexpr uint32_t kColorRed = 0x0000FF;
constexpr uint32_t kColorLightRed = 0x8080FF;
constexpr uint32_t kColorLightYellow = 0x80FFFF;

// The cell colour of an alarm code; white for 0 and unknown codes.
uint32_t AlarmColor(uint16_t code);

// Radiation instruments pack an alarm level and a flag into the raw word:
// bits 13..14 and 15 of a 16-bit word, bits 29..30 and 31 of a 32-bit word.
uint32_t GetRadiationStatus16(uint16_t raw, uint16_t& code, bool none);
uint32_t GetRadiationStatus32(uint32_t raw, uint16_t& code, bool none);

// The worker-down state text of a 3D-position value, "N/A" outside 0..3.
std::u16string FormatWorkerDown(double x);

// Seconds since 1970 of a local calendar time, as EventTimeToTime64 gives
// them; 0 when the month or the day is 0 or the year is below 1900.
int64_t SystemTimeToTime64(const SystemTime& t);

// Copies 1..4 bytes, reversed when asked; false for any other length.
bool CopyBytes(const uint8_t* src, uint8_t* dst, size_t length, bool reverse);
uint16_t SwapU16(uint16_t v, bool swap);
uint32_t SwapU32(uint32_t v, bool swap);
float SwapFloat(float v, bool swap);
double SwapDouble(double v, bool swap);

}  // namespace logbook
