#pragma once
// The connection part of a link header as the text the user sees, and back.
#include <cstdint>

#include "corehelp/dxb_header.h"

extern "C" {
// 1 for the id of a docking-station controller (byte 3 = 0x04, byte 2 = 0x01,
// low 16 bits 0), else 0.
int InputParameters_IsSystemMode(uint32_t id);
// "COM%d", "%s(%s)", the drive path, "%s:%d" or "N/A"; bounded by size units.
void InputParameters_ToString(const ConnectionParams* params, char16_t* text, int size);
// The inverse of ToString. A text longer than 100 units is cut to 100 in the
// caller's buffer (which must hold a terminator).
void InputParameters_ParseParameters(ConnectionParams* params, char16_t* text);
// Derives the transport type from the fields.
void InputParameters_Refresh(ConnectionParams* params);
}
