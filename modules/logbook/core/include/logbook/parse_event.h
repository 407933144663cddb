#pragma once
// Turns one event block as an instrument, a docking station or a raw file
// holds it (80-byte header, sensor blocks, records) into an EventAll. The
// family is told by the model letter in header byte 2: 'C', 'D' and 'E'
// share one layout, 'F', 'H', 'K' and 'L' have their own.
#include <cstdint>

#include "logbook/event_all.h"
#include "logbook/parse_hooks.h"
#include "logbook/sensor_info.h"

namespace logbook {

// Event data error: the block does not hold what its header announces.
constexpr int kEventDataError = 520;

// Each returns 0 or kEventDataError. hooks may be null: the parser then
// makes no copies, but the event is finished all the same (time list
// padded). The overloads with a context prepare the sensors with it; its
// instrument record decides the limit layout of the older families (the
// gas-monitor flag of the supported-instrument entry). Without one the
// plain layout is taken.
int ParseEvent(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks);
int ParseEventF(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks);
int ParseEventH(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks);
int ParseEventK(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks);
int ParseEventL(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks);

int ParseEvent(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks, const SensorContext& ctx);
int ParseEventF(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks, const SensorContext& ctx);
int ParseEventH(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks, const SensorContext& ctx);
int ParseEventK(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks, const SensorContext& ctx);
int ParseEventL(const uint8_t* data, uint32_t length, EventAll* event, ParseHooks* hooks, const SensorContext& ctx);

// Letters 'C', 'D', 'E', 'F', 'H', 'K'; 'L' when bytes 0 and 1 are 0xFD and
// byte 61 is 1 or 3. Takes a converted header.
bool IsSupportedModelLetter(char letter);
bool IsSupportedEvent(const EventHeader& header);

// True for a sensor whose values form the GPS fix of an 'H' or 'L' record.
bool IsGpsSensor(const SensorInfo& sensor);

}  // namespace logbook
