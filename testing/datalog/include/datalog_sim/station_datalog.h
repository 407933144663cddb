#pragma once
// A docking station's copy of an instrument's datalog: "<serial>\Event.lst"
// (with numbered parts when asked) and each event's .hdr and .dat files, as
// station file names mapped to their bytes. The same map laid out in a
// folder is the station seen as a drive.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "datalog_sim/event_blocks.h"

namespace datalogsim {

struct StationEventSpec {
  Bytes block;               // the event as the instrument sent it
  uint32_t flags = 3;        // bit 0 header file, bit 1 data file, 2 deleted, 3 no data, 4 hidden
  std::string key;           // the base name (at most 40 bytes)
  std::string folder = "DATALOG";
  bool hdrFile = true;       // the station really holds the file
  bool datFile = true;
};

using StationFileMap = std::map<std::string, Bytes>;

// entriesPerFile 0: one Event.lst; else the main list holds that many
// entries and parts ".000", ".001"... the rest.
StationFileMap StationDatalogFiles(const std::string& serial, const std::vector<StationEventSpec>& events,
                                   size_t entriesPerFile = 0);
// Writes the files under root, each '\' of a station name a folder.
void WriteStationFolder(const std::filesystem::path& root, const StationFileMap& files);

}  // namespace datalogsim
