#pragma once
// What the firmware module knows of the docking station it reaches the
// instrument through: the controller, cradle and instrument records the
// station's description files name, and the serial numbers the upload may
// be limited to.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace station {
class COmbrel2;
}

namespace fwload {

using StationRecord = std::array<uint8_t, 128>;

struct StationLists {
  std::vector<StationRecord> controllers, cradles, instruments;
  // The controller record the first System.sys record names (zero when none).
  StationRecord controller{};
};

// Reads System.sys, Controller.sys, Cradle.sys and Instrument.sys in this
// order and fills the lists from the first System.sys record. 0, or the
// first failure's code.
int ReadStationLists(station::COmbrel2& model, StationLists& out);

// The serial text at the start of a station record.
std::string RecordSerial(const StationRecord& record);
// The normalised id of a station record (its 32-bit at byte 16).
uint32_t RecordInstrumentId(const StationRecord& record);

// The list the selector byte of the link header points at: 0 the
// controllers, 1..80 the cradles, above 80 the instruments.
const std::vector<StationRecord>& ListForSelector(const StationLists& lists, uint8_t selector);
// The list a part of that kind is checked against: 0 controllers, 1
// cradles, 2 and above instruments.
const std::vector<StationRecord>& ListForKind(const StationLists& lists, int kind);

// The serial-number choices, top first: those of the selected list whose id
// is the instrument's (the last found first, as they were inserted at the
// top), then the instrument's own when missing. *selected is its index.
std::vector<std::string> SerialChoices(const StationLists& lists, uint8_t selector, uint32_t instrumentId,
                                       const std::string& ownSerial, int* selected);

// The station's display name: the controller record's text at 36, "(", its
// text at 0, ")".
std::string StationName(const StationRecord& controller);

}  // namespace fwload
