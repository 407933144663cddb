#pragma once
// The project file: a compound file whose storage "GENERAL" holds the host's
// record of the instrument (S1 identity, S2 version and digest, S4 link
// record, TOPOLOGY, MODULE2) beside the storages each module writes itself.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hostcore/instrument_info.h"
#include "modcontract/module_contract.h"
#include "hostcore/station_topology.h"
#include "modkit/compress.h"
#include "platform/compound_file.h"

namespace hostcore {

constexpr size_t kS1RecordSize = 326;
constexpr size_t kS4RecordSize = 146;

std::vector<uint8_t> BuildS1Record(const InstrumentInfoToGet& r);
std::vector<uint8_t> BuildS4Record(const InstrumentInfoToGet& r);

// Writes "GENERAL" (recreated) into the compound file at the path; a file
// there that is not a compound file, or when `fresh` is set any file there,
// is replaced by a new one. False at the first failed step; the file on disk
// is then unchanged.
bool WriteProjectGeneral(const std::filesystem::path& path, const InstrumentInfoToGet& record,
                         const StationTopology& topology, bool fresh = false);
// The same into the root of an open compound file; nothing is written to
// disk.
bool WriteProjectGeneral(velmora::StorageRef root, const InstrumentInfoToGet& record,
                         const StationTopology& topology);

// Reads "GENERAL". On success fills both outputs; on failure leaves them as
// they were. why (when given) says what was wrong.
bool ReadProjectGeneral(const std::filesystem::path& path, InstrumentInfoToGet& record, StationTopology& topology,
                        std::string* why = nullptr);

// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X.vel" of a new random GUID
// in the temporary folder.
std::filesystem::path NewTempProjectPath();

}  // namespace hostcore
