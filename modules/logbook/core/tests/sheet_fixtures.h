#pragma once
// Events built in memory for the sheet, summary and export tests: an 'F'
// event whose sensors and raw slots are set directly.
#include <fstream>
#include <sstream>
#include <string>

#include "logbook/event_all.h"
#include "logbook/parse_event.h"
#include "model_fixtures.h"

namespace logbook::fixtures {

inline constexpr EventTime kStart{24, 3, 5, 10, 0, 0};

// One 'F' sensor: 2-byte unsigned values, one column (real), decimal factor
// 10, STEL and TWA alarms at 50.0 and 25.0, high alarm at 80.0.
inline SensorInfo FSensor(uint8_t id = 1, uint8_t sub = 0) {
  SensorInfo s;
  s.record[0] = 2;    // dataLen
  s.record[4] = 10;   // decimalPoint
  s.record[8] = 1;    // rawDivisor
  s.record[12] = 1;   // unit
  s.record[13] = id;
  s.record[14] = sub;
  s.record[20] = 0x64;  // high, STEL, TWA
  s.record[37] = 800 & 0xFF;
  s.record[38] = 800 >> 8;
  s.record[61] = 500 & 0xFF;
  s.record[62] = 500 >> 8;
  s.record[69] = 250;
  s.record[160] = 0x08;  // real
  // The 'F' sensor's own name: "Gas" and two digits of the ID.
  const char name[] = {'G', 'a', 's', static_cast<char>('0' + id / 10 % 10), static_cast<char>('0' + id % 10)};
  std::copy(std::begin(name), std::end(name), s.record.begin() + 146);
  return s;
}

// An 'F' event of n records, one column per sensor, with the sample period.
inline EventAll FEvent(size_t sensorCount, uint32_t records, uint16_t period) {
  EventAll e;
  e.header = HeaderOf('F', kStart, {24, 3, 5, 12, 0, 0});
  e.header.bytes[0] = e.header.bytes[1] = 0xFD;
  e.header.bytes[27] = 1;  // running mode
  e.header.setU16(30, period);
  e.header.setU32(68, records);
  for (size_t i = 0; i < sensorCount; ++i) e.sensors.push_back(FSensor(static_cast<uint8_t>(i + 1)));
  e.PrepareSensors();
  e.records.assign(static_cast<size_t>(records) * sensorCount, 100);
  e.downloaded = 1;
  e.FormatStartTime();
  return e;
}

inline Bytes LoadHex(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return FromHex(text.str());
}

}  // namespace logbook::fixtures
