#pragma once
// Item table 3: each handler puts one stored item into the controls of the
// page that shows it and mirrors the same values into the record's
// configuration message. Controls are reached only through the control
// view, on the thread the view belongs to.
#include <cstdint>
#include <vector>

#include "cfgpro/item_tables.h"

namespace cfgpro {

// Table 3 with the rows built so far.
ItemTable<ControlsItemHandler> MakeControlsTable();
std::vector<uint16_t> ControlsTableKeys();

// A raw instrument value as the displayed number, by a descriptor's type
// byte, data-format byte and step; single precision as the instrument's
// tools compute it.
float ScaleRawValue(uint8_t type, uint8_t format, float step, uint32_t raw);
// The two calibration reference forms keep the descriptor at different
// offsets (type, format, step): 44, 45, 52 in the 180-byte form and 40,
// 41, 48 in the 172-byte form.
float ScaleRawValue180(const uint8_t* reference180, uint32_t raw);
float ScaleRawValue172(const uint8_t* reference172, uint32_t raw);

}  // namespace cfgpro
