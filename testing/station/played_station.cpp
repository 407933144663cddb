#include "played_station.h"

#include "calreport_fixture.h"
#include "station_images.h"

namespace stationsim {

PlayedStation::PlayedStation(std::chrono::seconds testTime) {
  FixtureStation fixture;
  instrumentSerial = fixture.serial;
  fixture.Install(files);
  files.put("Controller.sys", Description({Record(stationSerial, 0x04010000, "DS-1", "Docking station", 1, 24, 'A')}));
  files.put("Cradle.sys", Description({Record("CRD0001", 0x04020000, "CR", "Cradle", 1, 2, 0),
                                       Record("CRD0002", 0x04020000, "CR", "Cradle", 1, 2, 0),
                                       Record("CRD0003", 0x04020000, "CR", "Cradle", 1, 2, 0)}));
  // The remote test's result: a record of its own date, after the others.
  remote.testTime = testTime;
  remote.resultListFile = ListFile(fixture.RecordRun(5));
}

void PlayedStation::Install(velsim::Node& station, velsim::Node& instrument) {
  // The station's files describe the cradles the node really has: an empty
  // cradle holds no instrument record, so no test is offered for it.
  std::vector<std::pair<uint32_t, uint32_t>> slots;
  std::vector<Bytes> docked;
  for (uint32_t k = 1; k <= kCradles; ++k) {
    const auto it = station.cradles().find(static_cast<int>(k));
    if (it == station.cradles().end() || !it->second) {
      slots.emplace_back(k, 0);
      continue;
    }
    Bytes r = Record(docked.empty() ? instrumentSerial : "SIM" + std::to_string(1000000000 + docked.size()),
                     0x05030000, "SIM-1", "Docked", 1, 23, 'A');
    r[96] = 1;  // may be tested
    docked.push_back(r);
    slots.emplace_back(k, static_cast<uint32_t>(docked.size()));
  }
  files.put("System.sys", SystemFile(1, slots));
  files.put("Instrument.sys", Description(docked, 1));
  station.serial = Bytes(stationSerial.begin(), stationSerial.end());
  station.modelName = "DS-1";
  station.productName = "Docking station";
  instrument.serial = Bytes(instrumentSerial.begin(), instrumentSerial.end());
  files.installOn(station);
  remote.installOn(station);
}

}  // namespace stationsim
