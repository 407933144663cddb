#pragma once
// A docking station's remote calibration and bump tests for the simulator:
// start (0x5008), status (0x5009) and end (0x500A) on a clock the test
// moves, the result list written into the station's files when the tests
// finish, and the station's running mode read while they run (0x2085).
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station_files.h"
#include "velsim/node.h"

namespace stationsim {

struct RemoteTestFaults {
  bool neverFinish = false;       // the status never reports the tests finished
  bool shortStartReply = false;   // 0x5008 answers 11 bytes
  bool silentStart = false;       // 0x5008 is never answered
  bool failModeRead = false;      // 0x2085 is not answered while tests run
  bool shortStatus = false;       // 0x5009 answers 39 bytes
};

class RemoteTestStation {
public:
  using Clock = std::chrono::steady_clock;
  explicit RemoteTestStation(StationFiles& files) : files_(files) {}

  // The clock the test time runs on; a test may replace it.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::chrono::seconds testTime{60};
  std::string resultList = "Result_0001";  // written as Global\<name>.lst
  Bytes resultListFile;                      // its content
  RemoteTestFaults faults;

  std::optional<velsim::Reply> handle(velsim::Node& node, uint16_t code, const Bytes& payload);
  void installOn(velsim::Node& node);

  std::vector<Bytes> starts() const;
  int statusPolls() const;
  bool ended() const;

private:
  StationFiles& files_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> started_;
  bool finished_ = false;
  bool ended_ = false;
  int polls_ = 0;
  std::vector<Bytes> starts_;
};

}  // namespace stationsim
