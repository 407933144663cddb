#include "velsim/first_gen_instrument.h"

#include <ctime>

namespace velsim::firstgen {

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Refusal reasons the instrument gives: a payload of the wrong length, a
// value it cannot take.
constexpr uint8_t kRefusedLength = 2;
constexpr uint8_t kRefusedValue = 3;

}  // namespace

FirstGenInstrument::FirstGenInstrument(std::shared_ptr<Node> n, uint8_t m) : node(std::move(n)), model(m) {
  node->id = uint32_t(model) << 24;
  node->modelName = "SIM-FG" + std::to_string(model);
  switch (model) {
    case 0x48:
      sensors = {{0x30, "Gamma", 0x00, 20}, {0x31, "Neutron", 0x00, 21}};
      break;
    case 0x16:
      sensors = {{0x10, "VOC", 0x04, 0}};
      lampType = 1;
      break;
    default:
      // ppm (0), %VOL (1) and %LEL (0x27).
      sensors = {{0x01, "CO", 0x00, 0}, {0x02, "H2S", 0x04, 0}, {0x03, "O2", 0x04, 1}, {0x04, "LEL", 0x00, 0x27}};
      break;
  }

  node->registerCommand(0x2030, [this](Node&, const Request&) {
    if (silentAt == 0x2030) return Reply::silent();
    Bytes r{reportedCount.value_or(uint8_t(sensors.size()))};
    uint8_t a = 0, b = 0;
    for (size_t k = 0; k < sensors.size(); ++k) {
      r.push_back(sensors[k].type);
      if (sensors[k].installed) a |= uint8_t(1u << k);
      if (sensors[k].enabled) b |= uint8_t(1u << k);
    }
    r.push_back(a);
    r.push_back(b);
    return Reply::ok(r);
  });
  node->registerCommand(0x2031, [this](Node&, const Request&) {
    if (silentAt == 0x2031) return Reply::silent();
    std::string text;
    for (size_t k = 0; k < sensors.size(); ++k) text += (k ? ", " : "") + sensors[k].name;
    return Reply::ok(Bytes(text.begin(), text.end()));
  });
  node->registerCommand(0x2032, [this](Node&, const Request&) {
    if (silentAt == 0x2032) return Reply::silent();
    Bytes r;
    for (const auto& s : sensors) {
      r.push_back(s.format);
      r.push_back(s.unit);
    }
    if (wrongLengthAt == 0x2032) r.push_back(0);
    return Reply::ok(r);
  });
  node->registerCommand(0x203F, [this](Node&, const Request&) {
    if (silentAt == 0x203F) return Reply::silent();
    return Reply::ok({lampType});
  });
  node->registerCommand(0x2232, [this](Node&, const Request& q) {
    if (q.payload.size() != 2) return Reply::refuse(1);
    unitsWritten[q.payload[0]] = q.payload[1];
    return Reply::ok();
  });
  Populate();
  AddSpecialItems();
}

size_t FirstGenInstrument::ExpectedLength(const StoredItem& item) const {
  return item.perSensor ? item.length * sensors.size() : item.length;
}

bool FirstGenInstrument::AcceptsLength(const StoredItem& item, size_t length) const {
  if (item.maxLength) return length >= item.length && length <= item.maxLength;
  return length == ExpectedLength(item);
}

const Bytes& FirstGenInstrument::Value(uint16_t getCode) {
  StoredItem& it = items[getCode];
  // A test may change the sensor list after the store was filled.
  if (it.perSensor) it.value.resize(ExpectedLength(it), 0);
  return it.value;
}

void FirstGenInstrument::SetSensorValue(uint16_t getCode, size_t sensor, uint32_t value) {
  Value(getCode);
  Bytes& v = items[getCode].value;
  if (4 * sensor + 4 > v.size()) return;
  for (int b = 0; b < 4; ++b) v[4 * sensor + size_t(b)] = uint8_t(value >> (24 - 8 * b));
}

uint32_t FirstGenInstrument::SensorValue(uint16_t getCode, size_t sensor) {
  const Bytes& v = Value(getCode);
  if (4 * sensor + 4 > v.size()) return 0;
  uint32_t x = 0;
  for (int b = 0; b < 4; ++b) x = (x << 8) | v[4 * sensor + size_t(b)];
  return x;
}

void FirstGenInstrument::AddItem(uint16_t getCode, uint16_t setCode, size_t length, bool perSensor, uint8_t fill) {
  StoredItem item{setCode, length, perSensor, {}};
  item.value.assign(ExpectedLength(item), fill);
  items[getCode] = item;
  node->registerCommand(getCode, [this, getCode](Node&, const Request&) {
    if (silentAt == getCode) return Reply::silent();
    Bytes r = Value(getCode);
    if (wrongLengthAt == getCode) r.push_back(0xEE);
    return Reply::ok(r);
  });
  if (setCode == 0) return;
  node->registerCommand(setCode, [this, getCode, setCode](Node&, const Request& q) {
    if (silentAt == setCode) return Reply::silent();
    StoredItem& it = items[getCode];
    if (!AcceptsLength(it, q.payload.size())) {
      refusedWrites.push_back(setCode);
      return Reply::refuse(kRefusedLength);
    }
    it.value = q.payload;
    writes.emplace_back(setCode, q.payload);
    return Reply::ok();
  });
}

Bytes FirstGenInstrument::ClockBytes() const {
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(wallClock()) + clockOffset;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {uint8_t(tm.tm_year - 100), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday),
          uint8_t(tm.tm_hour),       uint8_t(tm.tm_min),     uint8_t(tm.tm_sec)};
}

// The items of the three families with their wire lengths and read/write
// pairs. Every model answers all of them; the values suit the model's sensors.
void FirstGenInstrument::Populate() {
  const bool radiation = model == 0x48, pid = model == 0x16;
  // Per-sensor gas limits, 4 bytes big-endian per sensor.
  AddItem(0x2034, 0x2221, 4, true);  // span
  AddItem(0x203E, 0, 4, true);       // span 2: its write names one sensor (below)
  AddItem(0x2035, 0x2223, 4, true);  // low
  AddItem(0x2036, 0x2225, 4, true);  // high
  AddItem(0x2037, 0x2227, 4, true);  // STEL
  AddItem(0x2038, 0x2229, 4, true);  // TWA
  AddItem(0x2039, 0, 4, true);       // over-range, read only
  AddItem(0x2033, 0, 5, true);       // last calibration, read only
  // Per-sensor values in steps of 1/divisor of each sensor's unit.
  struct Limits { uint32_t span, span2, low, high, stel, twa, over; };
  std::vector<Limits> limits;
  if (pid) limits = {{1000, 500, 500, 1000, 250, 100, 99999}};
  else if (radiation) limits = {{100, 50, 10, 20, 15, 10, 9999}, {100, 50, 10, 20, 15, 10, 9999}};
  else limits = {{50, 25, 35, 200, 100, 35, 500},
                 {250, 100, 100, 200, 150, 100, 1000},
                 {209, 100, 195, 235, 0, 0, 300},
                 {50, 25, 10, 20, 0, 0, 100}};
  for (size_t k = 0; k < limits.size() && k < sensors.size(); ++k) {
    SetSensorValue(0x2034, k, limits[k].span);
    SetSensorValue(0x203E, k, limits[k].span2);
    SetSensorValue(0x2035, k, limits[k].low);
    SetSensorValue(0x2036, k, limits[k].high);
    SetSensorValue(0x2037, k, limits[k].stel);
    SetSensorValue(0x2038, k, limits[k].twa);
    SetSensorValue(0x2039, k, limits[k].over);
    const Bytes cal{24, 6, uint8_t(10 + k), 9, 30};
    std::copy(cal.begin(), cal.end(), items[0x2033].value.begin() + long(5 * k));
  }

  // Radiation limits: unit code, uint16 big-endian, per sensor.
  AddItem(0x6060, 0x6061, 3, true);
  AddItem(0x6062, 0x6063, 3, true);
  AddItem(0x6064, 0x6065, 3, true);
  for (size_t k = 0; k < sensors.size(); ++k) {
    const Bytes low{0x0A, 0x00, 0x64}, high{0x0A, 0x01, 0xF4}, dose{0x1C, 0x03, 0xE8};
    std::copy(low.begin(), low.end(), items[0x6060].value.begin() + long(3 * k));
    std::copy(high.begin(), high.end(), items[0x6062].value.begin() + long(3 * k));
    std::copy(dose.begin(), dose.end(), items[0x6064].value.begin() + long(3 * k));
  }
  auto fixed = [this](uint16_t get, uint16_t set, Bytes value) {
    AddItem(get, set, value.size());
    items[get].value = std::move(value);
  };
  fixed(0x603C, 0x603D, {0x00, 0x0C});  // gamma alarm coefficient 1.2
  fixed(0x6045, 0x6046, {0x00, 0x14});  // neutron alarm coefficient 2.0
  fixed(0x605A, 0x605B, {0x00});        // radiation alarm signals: all on

  // Alarms and signalling.
  fixed(0x2050, 0x2240, {0x01, 0x01});
  fixed(0x2047, 0x2254, {0x01});
  fixed(0x205E, 0, {0x01});
  fixed(0x205C, 0x224E, {0x01, 0x00, 0x1E});
  fixed(0x2057, 0x2246, {0x05});
  fixed(0x2044, 0x2248, {0x00});

  // Language, formats, units (the clock is special, below).
  fixed(0x2055, 0x2245, {pid ? uint8_t(3) : uint8_t(0)});
  fixed(0x2049, 0x2270, {0x00});
  fixed(0x2075, 0x2275, {0x01});
  fixed(0x2076, 0x2276, {0x00});
  fixed(0x2042, 0x2253, {0x00});
  fixed(0x2074, 0x2273, {0x21, 0x00, 0x00, 0x80});

  // Datalog and start-up.
  fixed(0x2064, 0x2264, {0x01, 0x2C});
  fixed(0x2063, 0x2263, {0x01, 0x00});
  fixed(0x2072, 0x2272, {0x05});  // also read by 0x2043, below
  fixed(0x2071, 0x2271, {0x00});
  fixed(0x6066, 0x6067, {0x06});

  // Pump, LEL, lamp.
  fixed(0x206E, 0x226E, {10, 5});
  fixed(0x2058, 0x224A, {0x01, 50});
  fixed(0x2048, 0x2251, {0x01});
  fixed(0x205D, 0x2252, {0x00, 0x78});
  fixed(0x606C, 0x606D, {0x01});
  fixed(0x606E, 0x606F, {0x02});
  fixed(0x607A, 0x607B, {0x00});
  // LEL parameters: 6 bytes and the gas name without terminator; the
  // instrument keeps a name of at most 49 characters.
  AddItem(0x2062, 0x2262, 6);
  items[0x2062].maxLength = 6 + 49;
  items[0x2062].value = Cat({0x00, 0x01, 0x00, 0x64, 0x00, 0x64}, Text("Methane"));

  // Identity, access, communication.
  fixed(0x2046, 0x224D, Cat(Cat(Bytes{'N', 'O', 'R', 'T', 'H', 0, 0, 0}, Text(",")), Text("ABC12345")));
  fixed(0x605C, 0x605D, {0x00, 0x07});
  fixed(0x205A, 0, {0x01, 0x00, 0x00, 0x00});
  fixed(0x6054, 0x6055, {128});
  fixed(0x6056, 0x6057, {0x00, 0x7F});
  fixed(0x2054, 0x2244, {0x01, 0x02});
  fixed(0x2077, 0x2277, {0x00});
  fixed(0x2079, 0, {0x03});

  // Status, read only (0x2025 and 0x7210 are the node's own).
  fixed(0x2040, 0, {74});
  fixed(0x2041, 0, {125});
  fixed(0x2056, 0, {0x01, 0xF4});
  fixed(0x203D, 0, {25, 12, 31});
  AddItem(0x206A, 0, 4);
  items[0x206A].maxLength = 2 + 19;
  items[0x206A].value = Cat({0x00, 0x00}, Text(pid ? "PA12345678" : "SN0042"));
}

void FirstGenInstrument::AddSpecialItems() {
  // Sensor flags: n, the type bytes, the installed mask (hardware: not
  // taken) and the enabled mask.
  node->registerCommand(0x222A, [this](Node&, const Request& q) {
    const size_t n = sensors.size();
    if (q.payload.size() != n + 3 || q.payload[0] != n) {
      refusedWrites.push_back(0x222A);
      return Reply::refuse(kRefusedLength);
    }
    for (size_t k = 0; k < n; ++k) sensors[k].enabled = (q.payload[n + 2] >> k) & 1;
    writes.emplace_back(0x222A, q.payload);
    return Reply::ok();
  });
  // Span 2 is written one sensor at a time: its position, then the value.
  node->registerCommand(0x222B, [this](Node&, const Request& q) {
    if (q.payload.size() != 5) {
      refusedWrites.push_back(0x222B);
      return Reply::refuse(kRefusedLength);
    }
    if (q.payload[0] >= sensors.size()) {
      refusedWrites.push_back(0x222B);
      return Reply::refuse(kRefusedValue);
    }
    const uint32_t v = uint32_t(q.payload[1]) << 24 | uint32_t(q.payload[2]) << 16 | uint32_t(q.payload[3]) << 8 | q.payload[4];
    SetSensorValue(0x203E, q.payload[0], v);
    writes.emplace_back(0x222B, q.payload);
    return Reply::ok();
  });
  // Logged data answers under two read codes.
  node->registerCommand(0x2043, [this](Node&, const Request&) {
    if (silentAt == 0x2043) return Reply::silent();
    return Reply::ok(Value(0x2072));
  });
  // The LEL gas name ends at the reply end or its first NUL; an empty name
  // still answers seven bytes.
  node->registerCommand(0x2062, [this](Node&, const Request&) {
    if (silentAt == 0x2062) return Reply::silent();
    Bytes r = Value(0x2062);
    if (r.size() < 7) r.resize(7, 0);
    if (wrongLengthAt == 0x2062) r.resize(6);
    return Reply::ok(r);
  });
  // The clock runs; a write sets it.
  items[0x2052] = StoredItem{0x2242, 6, false, {}};
  node->registerCommand(0x2052, [this](Node&, const Request&) {
    if (silentAt == 0x2052) return Reply::silent();
    Bytes r = ClockBytes();
    if (wrongLengthAt == 0x2052) r.push_back(0xEE);
    return Reply::ok(r);
  });
  node->registerCommand(0x2242, [this](Node&, const Request& q) {
    if (silentAt == 0x2242) return Reply::silent();
    if (q.payload.size() != 6) {
      refusedWrites.push_back(0x2242);
      return Reply::refuse(kRefusedLength);
    }
    const Bytes& p = q.payload;
    if (p[1] < 1 || p[1] > 12 || p[2] < 1 || p[2] > 31 || p[3] > 23 || p[4] > 59 || p[5] > 59) {
      refusedWrites.push_back(0x2242);
      return Reply::refuse(kRefusedValue);
    }
    std::tm tm{};
    tm.tm_year = p[0] + 100;
    tm.tm_mon = p[1] - 1;
    tm.tm_mday = p[2];
    tm.tm_hour = p[3];
    tm.tm_min = p[4];
    tm.tm_sec = p[5];
    const auto set = std::chrono::system_clock::from_time_t(timegm(&tm));
    clockOffset = std::chrono::duration_cast<std::chrono::seconds>(
        set - std::chrono::time_point_cast<std::chrono::seconds>(wallClock()));
    items[0x2052].value = p;
    writes.emplace_back(0x2242, p);
    return Reply::ok();
  });
}

}  // namespace velsim::firstgen
