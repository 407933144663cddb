#pragma once
// How the host drives the station model during detection: the four
// description files in their order, the topology copied out of the model,
// and where a station that shows itself as a drive keeps its files.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hostcore/station_topology.h"
#include "station/ombrel2.h"

namespace hostcore {

// System.sys, Controller.sys, Cradle.sys, Instrument.sys in this order; the
// first nonzero result ends the reading and is returned.
int ReadStationFiles(station::COmbrel2& model);

// Replaces the topology with the one the model has read: the System header
// with its first slot-map record, the controller and cradle lists, the
// instrument list with the records of every numbered part after its own, and
// one sub-module block per slot that holds a cradle and a listed instrument,
// read from SubModule.sys in the folder named after that instrument's serial
// number. When the model reads from a drive folder the serial number becomes
// part of a local path, so it is made one safe folder name first.
void BuildTopologyFromStation(station::COmbrel2& reader, StationTopology& topology, bool fromFolder);

// A station seen as a drive keeps its files in this folder below the root.
inline constexpr char kStationDriveFolder[] = "QEL/Ombrel2";
// Where removable drives are mounted.
std::vector<std::filesystem::path> DefaultDriveSearchRoots();
// The station folder of a drive root: the root must be one of the search
// roots or lie below one, be a folder, and hold kStationDriveFolder; the
// folder's path must fit the 99 bytes a link header holds (a cut path would
// name another folder). nullopt otherwise.
std::optional<std::string> StationFolderOfDrive(const std::string& root,
                                                const std::vector<std::filesystem::path>& searchRoots);

}  // namespace hostcore
