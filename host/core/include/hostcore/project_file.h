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
// in the run's working folder (WorkingFolder); in the temporary folder
// itself only when that folder cannot be made.
std::filesystem::path NewTempProjectPath();

// The run's private working folder, made on first use (mode 0700, by
// mkdtemp): "velmora-<pid>-XXXXXX" under $XDG_RUNTIME_DIR when that is a
// folder of this user's, else under the temporary folder. Empty when it
// cannot be made. The working project holds what the instruments told,
// their passwords and keys among it.
std::filesystem::path WorkingFolder();
// Removes this run's working folder with what is left in it (also done at
// a normal exit).
void RemoveWorkingFolder();
// Removes the working folders that runs of this user left behind when they
// were killed: those whose process is gone. Called once at start; gives
// how many were removed.
int RemoveStaleWorkingFolders();

}  // namespace hostcore
