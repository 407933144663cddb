#pragma once
// Calibration and bump-test records as a docking station or an instrument
// holds them, for the calibration report tests: record entries, sensor
// result entries, gas items, the 384-byte entry runs of Bump_Cal.lst and of
// an event's data file, list files with numbered parts, and the 80-byte
// record header in its 'G', 'J' and 'L' forms.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "station_files.h"
#include "station_images.h"

namespace stationsim {

using Bytes = std::vector<uint8_t>;
using Entry = std::array<uint8_t, 384>;
using GasItem = std::array<uint8_t, 128>;

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutText(uint8_t* p, const std::string& s, size_t width) {
  std::memset(p, 0, width);
  std::memcpy(p, s.data(), std::min(width, s.size()));
}
// Year - 2000, month, day, hour, minute, second.
struct Date6 {
  uint8_t b[6];
};

struct RecordSpec {
  uint8_t stationFlags = 0x03;  // controller and cradle data
  uint8_t format = 1;
  std::string controllerSerial = "CTL0001", controllerModel = "OMB2-C", controllerProduct = "Station controller";
  std::string cradleSerial = "CRD0001", cradleModel = "OMB2-R", cradleProduct = "Cradle";
  uint32_t controllerFirmware = 0x00410201, cradleFirmware = 0x00420105;
  std::string serial = "SIM0123456789", model = "SIM-1", product = "Simulated instrument";
  uint32_t instrumentId = 0x05030000;
  uint32_t firmware = 0x00411701;  // V1.23A
  uint16_t results[6] = {1, 1, 1, 1, 4, 1};
  uint16_t enabledMask = 0x000F;
  uint8_t alarmsTested = 0x03, alarmsPassed = 0x03;
  uint8_t gasCount = 0;
  Date6 bumpDate{{24, 5, 6, 10, 20, 30}};
  Date6 calDate{{24, 5, 6, 9, 0, 0}};
  uint8_t calPolicy = 0, bumpPolicy = 0;
};

inline Entry RecordEntry(const RecordSpec& s) {
  Entry e{};
  PutLe32(e.data(), 1);
  e[4] = s.stationFlags;
  e[5] = s.format;
  PutText(e.data() + 8, s.controllerSerial, 16);
  PutText(e.data() + 28, s.controllerModel, 16);
  PutText(e.data() + 44, s.controllerProduct, 32);
  PutLe32(e.data() + 76, s.controllerFirmware);
  PutText(e.data() + 92, s.cradleSerial, 16);
  PutText(e.data() + 112, s.cradleModel, 16);
  PutText(e.data() + 128, s.cradleProduct, 32);
  PutLe32(e.data() + 160, s.cradleFirmware);
  PutText(e.data() + 172, s.serial, 16);
  PutLe32(e.data() + 188, s.instrumentId);
  PutText(e.data() + 192, s.model, 16);
  PutText(e.data() + 208, s.product, 32);
  PutLe32(e.data() + 240, s.firmware);
  for (int i = 0; i < 6; ++i) PutLe16(e.data() + 332 + 2 * i, s.results[i]);
  PutLe16(e.data() + 344, s.enabledMask);
  e[356] = s.alarmsTested;
  e[357] = s.alarmsPassed;
  e[358] = s.gasCount;
  std::memcpy(e.data() + 360, s.bumpDate.b, 6);
  e[370] = s.calPolicy;
  e[371] = s.bumpPolicy;
  std::memcpy(e.data() + 372, s.calDate.b, 6);
  return e;
}

struct SensorSpec {
  uint8_t id = 1, subId = 1;
  std::string name = "CO", serial = "1234567890";
  uint8_t unit = 0;  // ppm
  uint8_t formatByte = 0x01;  // 2-byte unsigned readings
  uint8_t scaleByte = 0x20;   // one decimal place
  uint8_t alarmSet = 0x66;    // low, high, STEL, TWA
  uint32_t alarms[4] = {350, 2000, 1000, 350};
  uint32_t spanGas = 1000, span2Gas = 0;
  uint16_t bumpInterval = 30, calInterval = 180, warrantyDays = 730;
  uint8_t warrantyStart[3] = {23, 1, 1};
  uint8_t slot = 0;
  Date6 lastCal{{24, 5, 6, 9, 0, 0}};
  Date6 lastBump{{24, 5, 6, 10, 20, 30}};
  uint16_t done = 0x17, passed = 0x17;
  uint16_t failure[5] = {};
  uint8_t countNumber = 3;
  uint32_t before[3] = {0, 995, 0}, after[3] = {0, 1000, 0};
  uint8_t sensorCalDate[3] = {24, 5, 6};
};

inline Entry SensorEntry(const SensorSpec& s) {
  Entry e{};
  PutLe32(e.data(), 4);
  e[4] = s.id;
  e[5] = s.subId;
  PutText(e.data() + 6, s.name, 10);
  PutText(e.data() + 16, s.serial, 10);
  PutLe32(e.data() + 26, s.unit);
  e[28] = s.formatByte;
  e[29] = s.scaleByte;
  e[30] = s.alarmSet;
  PutLe32(e.data() + 36, s.spanGas);
  PutLe32(e.data() + 40, s.span2Gas);
  PutLe32(e.data() + 44, s.alarms[0]);
  PutLe32(e.data() + 48, s.alarms[1]);
  PutLe32(e.data() + 64, s.alarms[2]);
  PutLe32(e.data() + 68, s.alarms[3]);
  PutLe16(e.data() + 80, s.bumpInterval);
  PutLe16(e.data() + 82, s.calInterval);
  PutLe16(e.data() + 84, s.warrantyDays);
  std::memcpy(e.data() + 86, s.warrantyStart, 3);
  e[89] = s.slot;
  std::memcpy(e.data() + 92, s.lastCal.b, 6);
  std::memcpy(e.data() + 100, s.lastBump.b, 6);
  PutLe16(e.data() + 132, s.done);
  PutLe16(e.data() + 134, s.passed);
  for (int i = 0; i < 5; ++i) PutLe16(e.data() + 136 + 2 * i, s.failure[i]);
  e[147] = s.countNumber;
  for (int slot = 0; slot < 3; ++slot)
    for (int i = 0; i < 6; ++i) {
      PutLe32(e.data() + 196 + 24 * slot + 4 * i, static_cast<uint32_t>(100 * (slot + 1) + i));
      PutLe32(e.data() + 304 + 24 * slot + 4 * i, static_cast<uint32_t>(90 * (slot + 1) + i));
    }
  for (int i = 0; i < 3; ++i) {
    PutLe32(e.data() + 268 + 4 * i, s.before[i]);
    PutLe32(e.data() + 280 + 4 * i, s.after[i]);
  }
  std::memcpy(e.data() + 292, s.sensorCalDate, 3);
  return e;
}

struct GasSpec {
  std::string lot = "LOT-42", name = "Carbon monoxide";
  uint32_t conc = 1000;
  uint8_t unit = 0, format = 0x00;  // ppm
  uint32_t param = 0;
  uint8_t paramFormat = 0;
  uint16_t masks[4] = {0, 0x0001, 0, 0};  // fresh air, span, zero, span 2
  uint8_t inlet = 1;
  uint8_t expiry[3] = {26, 12, 31};
};

inline GasItem GasItemBytes(const GasSpec& g) {
  GasItem b{};
  PutText(b.data() + 4, g.lot, 16);
  PutText(b.data() + 20, g.name, 48);
  PutLe32(b.data() + 68, g.conc);
  b[72] = g.unit;
  b[73] = g.format;
  PutLe32(b.data() + 76, g.param);
  b[80] = g.paramFormat;
  for (int i = 0; i < 4; ++i) PutLe16(b.data() + 88 + 2 * i, g.masks[i]);
  b[98] = g.inlet;
  std::memcpy(b.data() + 99, g.expiry, 3);
  return b;
}

// A record as a run of 384-byte entries: the record entry, gas entries of
// three items each, then one entry per sensor.
inline Bytes RecordEntries(const Entry& record, const std::vector<GasItem>& gases, const std::vector<Entry>& sensors) {
  Bytes out(record.begin(), record.end());
  for (size_t i = 0; i < gases.size(); i += 3) {
    Entry g{};
    for (size_t k = 0; k < 3 && i + k < gases.size(); ++k) std::memcpy(g.data() + 128 * k, gases[i + k].data(), 128);
    g[0] |= 2;  // the first item's head carries the kind flags
    out.insert(out.end(), g.begin(), g.end());
  }
  for (const auto& s : sensors) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// A list file: header (parts in byte 7, count at 32, entry length at 40)
// and the entries.
inline Bytes ListFile(const Bytes& entries, uint32_t entryLength = 384, uint8_t parts = 0, int64_t countLie = 0) {
  Bytes out(128, 0);
  out[7] = parts;
  PutLe32(out.data() + 32, static_cast<uint32_t>(static_cast<int64_t>(entries.size() / entryLength) + countLie));
  PutLe32(out.data() + 40, entryLength);
  out.insert(out.end(), entries.begin(), entries.end());
  return out;
}

// The 80-byte record header. Big-endian fields when hostOrder is false
// (byte 3 = 0). 'L' carries the two sums over its header and the body.
inline Bytes RecordHeader(char letter, Date6 date, bool hostOrder, const Bytes& body = {}, bool wrongSums = false) {
  Bytes h(80, 0);
  h[0] = h[1] = 0xFD;
  h[2] = static_cast<uint8_t>(letter);
  h[3] = hostOrder ? 1 : 0;
  auto put16 = [&](size_t off, uint16_t v) {
    if (hostOrder) PutLe16(h.data() + off, v);
    else { h[off] = static_cast<uint8_t>(v >> 8); h[off + 1] = static_cast<uint8_t>(v); }
  };
  auto put32 = [&](size_t off, uint32_t v) {
    if (hostOrder) PutLe32(h.data() + off, v);
    else for (int i = 0; i < 4; ++i) h[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put16(32, 80);
  const uint32_t packed = static_cast<uint32_t>(date.b[0]) << 26 | static_cast<uint32_t>(date.b[1]) << 22 |
                          static_cast<uint32_t>(date.b[2]) << 17 | static_cast<uint32_t>(date.b[3]) << 12 |
                          static_cast<uint32_t>(date.b[4]) << 6 | date.b[5];
  if (letter == 'G') std::memcpy(h.data() + 50, date.b, 6);
  if (letter == 'J') put32(54, packed);
  if (letter == 'L') {
    h[61] = 2;
    PutLe32(h.data() + 52, packed);  // never swapped
    uint16_t bodySum = 0;
    for (uint8_t b : body) bodySum = static_cast<uint16_t>(bodySum + b);
    if (wrongSums) bodySum = static_cast<uint16_t>(bodySum + 1);
    // The header sum leaves bytes 4 and 5 out, but covers the body sum.
    put16(6, bodySum);
    uint16_t headSum = 0;
    for (size_t i = 0; i < 80; ++i)
      if (i != 4 && i != 5) headSum = static_cast<uint16_t>(headSum + h[i]);
    put16(4, headSum);
  }
  return h;
}

}  // namespace stationsim

namespace stationsim {

// The fixture station: three cradles (1 and 3 hold instruments 1 and 2),
// Instrument.sys with a numbered part, Bump_Cal.lst of the instrument with
// one numbered part (records of format 1 and, in inlet mode, 3; an oxygen,
// a gamma and a slot-16 sensor), and two station events whose headers are
// 'J' (big-endian) and 'L', with their data files.
struct FixtureStation {
  std::string serial = "SIM0123456789";

  static SensorSpec Gamma() {
    SensorSpec s;
    s.id = 6;
    s.name = "Gamma";
    s.unit = 9;
    s.formatByte = 0x02;
    s.scaleByte = 0x40;  // two decimals
    s.done = 0x10;
    s.passed = 0x10;
    s.slot = 3;
    return s;
  }
  static SensorSpec OxygenSensor() {
    SensorSpec s;
    s.id = 4;
    s.name = "O2";
    s.unit = 1;  // %VOL
    s.slot = 1;
    s.done = 0x05;
    s.passed = 0x05;
    return s;
  }
  static SensorSpec Slot16() {
    SensorSpec s;
    s.name = "H2S";
    s.id = 2;
    s.slot = 16;
    return s;
  }

  // The first n records of the fixture (n at most 5) as an instrument keeps
  // them among its events, each behind its 'J' header: one a day from
  // 1 March 2024.
  std::vector<Bytes> InstrumentRecords(int n) const {
    std::vector<Bytes> out;
    for (int r = 0; r < n && r < 5; ++r) {
      const Bytes body = RecordRun(r);
      Bytes block = RecordHeader('J', {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}}, false, body);
      block.insert(block.end(), body.begin(), body.end());
      out.push_back(block);
    }
    return out;
  }

  // Record r of the fixture (0..4): its entries and dates.
  Bytes RecordRun(int r) const {
    RecordSpec spec;
    spec.serial = serial;
    spec.calDate = {{24, 3, static_cast<uint8_t>(1 + r), 9, 0, 0}};
    spec.bumpDate = {{24, 3, static_cast<uint8_t>(1 + r), 9, 30, 0}};
    std::vector<GasItem> gases;
    if (r % 2 == 1) {
      spec.format = 3;
      spec.stationFlags = 0x01;
      spec.gasCount = 2;
      GasSpec co;
      GasSpec co2 = co;
      co2.inlet = 2;
      GasSpec unused = co;  // the entry's third item, beyond the announced two
      unused.name = "unused";
      gases = {GasItemBytes(co), GasItemBytes(co2), GasItemBytes(unused)};
    }
    Entry empty = SensorEntry(SensorSpec{});
    empty[4] = empty[5] = empty[6] = 0;  // dropped: no sensor id, sub id or name
    return RecordEntries(RecordEntry(spec), gases,
                         {SensorEntry(SensorSpec{}), SensorEntry(OxygenSensor()), SensorEntry(Gamma()),
                          SensorEntry(Slot16()), empty});
  }

  static Entry EventEntry(const std::string& name, Date6 date, uint32_t flags = 0x03) {
    Entry e{};
    PutLe32(e.data(), flags);
    std::memcpy(e.data() + 4, date.b, 6);
    PutText(e.data() + 16, name, 36);
    PutText(e.data() + 56, "Events", 32);
    return e;
  }

  void Install(StationFiles& files, bool withEvents = true) const {
    // Cradles 1 and 3 hold instruments 1 and 2; both may be tested (byte
    // 96 bit 0), which Instrument.sys can tell as it has a numbered part.
    files.put("System.sys", SystemFile(1, {{1, 1}, {0, 0}, {1, 2}}));
    Bytes first = stationsim::Record(serial, 0x05030000, "SIM-1", "Docked", 1, 23, 'A');
    Bytes second = stationsim::Record("SIM0000000002", 0x05030000, "SIM-1", "Docked", 1, 23, 'A');
    first[96] = second[96] = 1;
    files.put("Instrument.sys", stationsim::Description({first, second}, 1));
    files.put("Instrument.sys.000", stationsim::Description({}));

    Bytes main = RecordRun(0), run1 = RecordRun(1);
    main.insert(main.end(), run1.begin(), run1.end());
    files.put(serial + "\\Bump_Cal.lst", ListFile(main, 384, 1));
    files.put(serial + "\\Bump_Cal.lst.000", ListFile(RecordRun(2)));
    if (!withEvents) return;
    const Entry e1 = EventEntry("EV0001", {{24, 3, 4, 9, 30, 0}}), e2 = EventEntry("EV0002", {{24, 3, 5, 9, 30, 0}});
    Bytes list(e1.begin(), e1.end());
    list.insert(list.end(), e2.begin(), e2.end());
    files.put(serial + "\\Event.lst", ListFile(list));
    for (int i = 0; i < 2; ++i) {
      const std::string base = serial + "\\Events\\EV000" + std::to_string(i + 1);
      Bytes body = RecordRun(3 + i);
      Bytes hdr(128, 0);
      Bytes header = RecordHeader(i == 0 ? 'J' : 'L', {{24, 3, static_cast<uint8_t>(4 + i), 9, 30, 0}}, i != 0, body);
      hdr.insert(hdr.end(), header.begin(), header.end());
      Bytes dat(128, 0);
      dat.insert(dat.end(), body.begin(), body.end());
      files.put(base + ".hdr", hdr);
      files.put(base + ".dat", dat);
    }
  }
};

}  // namespace stationsim
