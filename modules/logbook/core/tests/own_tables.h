#pragma once
// A sensor table and a unit table written out here, for tests whose expected
// names and marks must not follow the shipped tables: CO, H2S, an oxygen
// sensor under two keys, ppm and %VOL.
#include <gtest/gtest.h>

#include "modkit/sensor_tables.h"

namespace logbook::fixtures {

struct OwnTables {
  modkit::SensorTable sensors;
  modkit::UnitTable units;
  OwnTables() {
    modkit::SensorTable::Builder sb;
    EXPECT_TRUE(sb.AddXml(R"(<content>
      <Sensor ID="1" SubID="0" Category="0"><Name2>CO</Name2></Sensor>
      <Sensor ID="2" SubID="0" Category="0"><Name2>H2S</Name2></Sensor>
      <Sensor ID="4" SubID="1" Category="4"><Name2>O2</Name2></Sensor>
      <Sensor ID="20" SubID="0" Category="4"><Name2>O2</Name2></Sensor>
    </content>)"));
    sensors = std::move(sb).Build();
    modkit::UnitTable::Builder ub;
    EXPECT_TRUE(ub.AddXml(R"(<content>
      <UnitCode ID="0" Type="1"><Name>ppm</Name></UnitCode>
      <UnitCode ID="1" Type="1"><Name>%VOL</Name></UnitCode>
    </content>)"));
    units = std::move(ub).Build();
  }
};

}  // namespace logbook::fixtures
