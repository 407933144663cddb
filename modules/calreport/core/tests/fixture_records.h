#pragma once
// Records of the fixture station as the module keeps them, and the context
// the documents read (English labels, the shipped sensor and unit tables).
#include <fstream>
#include <iterator>
#include <memory>

#include "calreport/records.h"
#include "calreport/report_builders.h"
#include "calreport_fixture.h"
#include "modkit/sensor_tables.h"

namespace calreport::testing {

inline EventAll MakeRecord(const stationsim::RecordSpec& spec, const std::vector<stationsim::SensorSpec>& sensors,
                           const std::vector<stationsim::GasSpec>& gases = {}) {
  EventAll r;
  r.entry = stationsim::RecordEntry(spec);
  for (const auto& s : sensors) r.results.push_back(stationsim::SensorEntry(s));
  for (const auto& g : gases) r.gases.push_back(stationsim::GasItemBytes(g));
  r.detailsPresent = 1;
  r.SetRecordDate(nullptr);
  return r;
}

inline stationsim::SensorSpec Oxygen(uint8_t slot) {
  stationsim::SensorSpec s;
  s.id = 4;
  s.name = "O2";
  s.unit = 1;  // %VOL
  s.slot = slot;
  s.done = 0x05;  // fresh air and zero
  s.passed = 0x05;
  s.before[0] = 205;
  s.after[0] = 209;
  s.before[2] = 5;
  s.after[2] = 0;
  return s;
}

// A CO sensor in a slot with its tests-done and tests-passed bits.
inline stationsim::SensorSpec Named(const char* name, uint8_t slot, uint16_t done, uint16_t passed) {
  stationsim::SensorSpec s;
  s.name = name;
  s.slot = slot;
  s.done = done;
  s.passed = passed;
  return s;
}

struct Tables {
  modkit::SensorTable sensors;
  modkit::UnitTable units;
  InputModuleData record{};
  Tables() {
    modkit::SensorTable::Builder sb;
    sb.AddXml(Read(CALREPORT_DATA_DIR "/sensor"));
    sensors = std::move(sb).Build();
    modkit::UnitTable::Builder ub;
    ub.AddXml(Read(CALREPORT_DATA_DIR "/unitcode"));
    units = std::move(ub).Build();
    const char16_t df[] = u"yyyy/MM/dd";
    const char16_t tf[] = u"HH:mm:ss";
    std::copy(std::begin(df), std::end(df), record.dateFormat);
    std::copy(std::begin(tf), std::end(tf), record.timeFormat);
  }
  ValueContext Values() const { return {&record, &sensors, &units}; }
  static std::string Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace calreport::testing
