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
  station.serial = Bytes(stationSerial.begin(), stationSerial.end());
  station.modelName = "DS-1";
  station.productName = "Docking station";
  instrument.serial = Bytes(instrumentSerial.begin(), instrumentSerial.end());
  files.installOn(station);
  remote.installOn(station);
}

}  // namespace stationsim
