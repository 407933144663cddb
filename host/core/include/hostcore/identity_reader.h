#pragma once
// Fills the record of one detected instrument or station controller, over
// an open link or from a station's controller record, and adds it to the
// host's detected list (once; an instrument behind a station's relay is
// folded into that station's element).
#include <cstdint>

#include "hostcore/detection_host.h"
#include "modkit/device_link.h"
#include "hostcore/instrument_info.h"
#include "station/ombrel2.h"

namespace hostcore {

inline constexpr uint16_t CMD_GET_SUB_MODULES = 0x4085;

// 1 when the record was read (added or not), 0 when reading failed; the
// detected list is then unchanged. `flag` is always 1 and not used. With a
// device the identity comes from the instrument; without one, from the
// station's controller record (a station read from a drive). With a station
// the record's topology is built from it.
int ReadInstrumentIdentity(int flag, CDeviceLink* device, DxbHeader header, DetectedInstrument& record,
                           station::COmbrel2* station, DetectionHost& host);

// The pieces of the reader, each on bytes it is given.

// The identity of a station's own controller: the System file's first
// slot-map record names it (from 1) in the Controller file. False when there
// is no such record.
bool IdentityFromStationRecords(const station::System_File_Structure& system,
                                const station::Controller_File_Structure& controller,
                                InstrumentInfoToGet& record);

// One sub-module from its reply; `revision` is the reply's revision (status
// bits 16..23). False when the reply is too short for its form.
bool ParseSubModuleReply(const uint8_t* reply, size_t length, uint8_t revision, SubModuleInfo& out,
                         const DetectionHost* radioTypes);

// Same model code, the same 16 serial bytes and the same 128 link bytes.
bool IsSameDetected(const InstrumentInfoToGet& a, const InstrumentInfoToGet& b);

// The 128-byte station record that stands for a detected record in a
// one-cradle topology; an instrument's also carries its sub-board firmware.
StationRecord StationRecordFromInfo(const InstrumentInfoToGet& x, bool withSubBoard);

// Replaces the station's topology with one that shows the instrument in
// cradle 1 of the station.
void BuildRelayTopology(DetectedInstrument& stationElement, const InstrumentInfoToGet& instrument);

}  // namespace hostcore
