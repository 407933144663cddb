#pragma once
// The docking station that `velsim --station N` plays when no folder of
// station files is given: its controller and cradles, the instrument in the
// cradle with its calibration and bump-test records (Bump_Cal.lst with a
// numbered part, station events), and the remote tests, whose result list
// holds a fresh calibration and bump-test record. Tests and benchmarks play
// the same station.
#include <chrono>
#include <memory>
#include <string>

#include "remote_test_station.h"
#include "station_files.h"
#include "velsim/node.h"

namespace stationsim {

class PlayedStation {
public:
  // How long a remote test runs before its results are in.
  explicit PlayedStation(std::chrono::seconds testTime = std::chrono::seconds(20));

  // Takes the station node and the instrument in its cradle: both answer
  // with the serial numbers the station's files give them, and the files
  // list an instrument only in a cradle that holds one.
  void Install(velsim::Node& station, velsim::Node& instrument);

  StationFiles files;
  RemoteTestStation remote{files};
  // The serial number of the instrument in the first cradle, the folder of
  // its records on the station.
  std::string instrumentSerial;
  // The station controller's serial number, as Controller.sys gives it
  // (a text serial number has 10 to 16 characters).
  std::string stationSerial = "CTL0000001";
  // Records in the instrument's Bump_Cal.lst (both parts), in its Event.lst,
  // and in the remote tests' result list.
  static constexpr int kListRecords = 3, kEventRecords = 2, kResultRecords = 1;
  // Its cradles (Cradle.sys); System.sys and Instrument.sys describe the
  // nodes Install finds in them.
  static constexpr uint32_t kCradles = 3;
};

}  // namespace stationsim
