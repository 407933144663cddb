#pragma once
// Handler sets shared by many items of the same shape: a byte shown as a
// radio index, a number in a spin edit or edit. The families register them
// with their own fields, fleet fields and summary texts.
#include <functional>
#include <string>

#include "items/item_helpers.h"

namespace cfgbasic::items {

namespace qi = message::qelinstrument;

// A field of the item area, or of the extension block.
struct Slot {
  Field f;
  bool ext = false;
};
uint32_t Get(const CModuleData& d, Slot s);
bool Store(CModuleData& d, Slot s, uint32_t value);

// Puts the stored value into the fleet record.
using FleetSet = std::function<void(qi::InstrumentConfigInfo&, uint32_t)>;
// The summary line(s) of a stored value.
using SummaryText = std::function<std::string(const CfgbasicContext&, uint32_t value, const ControlList& print)>;

// "\t" + (label 1 for a nonzero value, else label 0) + "\n"; the labels are
// taken when the print list has exactly `exact` positions (0: more than 1).
SummaryText TwoChoice(size_t exact = 2);
// "\t" + label v for v < count - 1, else the last label; labels taken with
// exactly `count` positions.
SummaryText Choices(size_t count);
// "\t" + "%d" of the value + "\n".
SummaryText PlainNumber();

// A reply of exactly `width` bytes, big-endian, into the slot; built back
// the same way.
std::function<bool(CfgbasicContext&, std::span<const uint8_t>, CModuleData&)> ParseBig(Slot s, size_t width);
std::function<bool(CfgbasicContext&, const CModuleData&, PayloadBuffer&)> BuildBig(Slot s, size_t width);

// One radio group showing the value as index; read back as the checked index
// (none checked keeps the value).
void AddRadioByte(ItemTables& t, uint16_t reply, uint16_t write, Slot s, FleetSet fleet, SummaryText summary);
// One spin edit or edit with "%d" of the value; read back as an integer
// that must fit the field's width.
void AddNumber(ItemTables& t, uint16_t reply, uint16_t write, Slot s, size_t width, FleetSet fleet);

// True when the control list has the size the item expects.
inline bool Size(const ControlList& c, size_t n) { return c.size() == n; }

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cfgbasic::items
