#include "velsim/config_instrument.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "nodrel/nodrel.h"

namespace velsim::cfgpro {

namespace {
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void PutLe(Bytes& b, size_t at, uint32_t v, size_t width = 4) {
  for (size_t k = 0; k < width; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
void PutFloat(Bytes& b, size_t at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutLe(b, at, bits);
}
}  // namespace

Bytes CalRefBlock(int sensor, size_t r) {
  Bytes b(180, 0);
  // Calibration and measurement gas: kind 0's three gases in turn, the
  // last two references of kind 3's one gas.
  const bool kind3 = r >= 6;
  b[24] = kind3 ? 3 : 0;
  PutLe(b, 26, kind3 ? 0 : static_cast<uint32_t>(r % 3), 2);
  b[28] = 0;
  PutLe(b, 30, static_cast<uint32_t>((r + 1) % 3), 2);
  b[32] = r % 2 ? 2 : 0;  // ppb or ppm
  b[44] = 0;              // unsigned values
  b[45] = 0x20;           // one decimal
  PutFloat(b, 52, 0.1f);  // the step: one tenth per raw count
  PutFloat(b, 56, 1.0f + 0.25f * static_cast<float>(r));
  // High, low, drift, over range, TWA, STEL and span alarms, tenths.
  const size_t at[] = {64, 60, 68, 72, 84, 80, 92};
  for (size_t k = 0; k < 7; ++k)
    PutLe(b, at[k], static_cast<uint32_t>(100 * (k + 1) + 10 * r + static_cast<uint32_t>(sensor)));
  // A high span on the even references only.
  b[116] = r % 2 ? 0 : 0x80;
  PutLe(b, 96, static_cast<uint32_t>(2000 + 10 * r));
  // Calibrated on the (r+1)-th of June 2024 at 08:(sensor) -- none for the last.
  if (r < 7) {
    const uint8_t date[] = {24, 6, static_cast<uint8_t>(r + 1), 8, static_cast<uint8_t>(sensor)};
    std::copy(std::begin(date), std::end(date), b.begin() + 118);
  }
  return b;
}

ConfigInstrument::ConfigInstrument(std::shared_ptr<Node> n) : node(std::move(n)) {
  node->id = kFamilyId;
  node->revisions[0x4042] = 2;
  node->revisions[0x404A] = 2;  // the five-byte masks; the short form is revision 1

  // The mode change. Mode 2 restarts the instrument after a sensor was
  // assigned: it takes the new sensors in and is back in the running mode
  // before the next request, as the upload expects. The link's own mode
  // changes are no configuration writes: they are not kept in `writes`.
  registered_.push_back(0x228A);
  node->registerCommand(0x228A, [this](Node&, const Request& r) {
    if (r.payload.size() != 1) return Reply::refuse(NODREL_REFUSED_LENGTH);
    if (node->refuseModeChange) return Reply::refuse(NODREL_REFUSED);
    if (r.payload[0] == 2) {
      ++restarts;
      node->mode = 1;
      return Reply::ok();
    }
    node->mode = r.payload[0] == 8 && node->relayedMode2 ? 14 : r.payload[0];
    return Reply::ok();
  });

  // -- sensors
  Add(0x404A, [this](const Request&) {
    uint16_t installed = 0, enabled = 0;
    for (const auto& s : sensors) {
      installed |= static_cast<uint16_t>(1u << s.socket);
      if (s.enabled) enabled |= static_cast<uint16_t>(1u << s.socket);
    }
    const auto count = static_cast<uint8_t>(sensors.size());
    if (fiveByteMask)
      return Reply::ok({count, uint8_t(installed >> 8), uint8_t(installed), uint8_t(enabled >> 8), uint8_t(enabled)});
    return Reply::ok({count, uint8_t(installed), uint8_t(enabled)});
  });
  auto perSensor = [this](uint16_t code, auto fn) {
    Add(code, [this, fn](const Request& r) {
      if (r.payload.empty()) return Reply::refuse();
      SimSensor* s = SensorAt(r.payload[0]);
      return s ? fn(*s, r) : Reply::refuse();
    });
  };
  perSensor(0x4040, [](SimSensor& s, const Request&) { return Reply::ok({s.idHigh, s.idLow}); });
  perSensor(0x4041, [](SimSensor& s, const Request&) { return Reply::ok(Text(s.name)); });
  perSensor(0x4046, [](SimSensor& s, const Request&) { return Reply::ok(Text(s.serial)); });
  perSensor(0x4042, [this](SimSensor& s, const Request&) {
    const uint8_t rev = node->revisions.count(0x4042) ? node->revisions[0x4042] : node->defaultRevision;
    if (rev == 3 || rev == 4)
      return Reply::ok({uint8_t(s.format & 3), uint8_t(s.format & 0xFC), s.resInt, s.resExp, s.unit, s.rawUnit,
                        uint8_t(s.limitMask >> 8), uint8_t(s.limitMask)});
    return Reply::ok({s.format, s.unit, uint8_t(s.limitMask >> 8), uint8_t(s.limitMask)});
  });
  // [socket, 0] asks for the factory calibration, [socket, 1] for the user's.
  perSensor(0x4054, [](SimSensor& s, const Request& r) {
    return Reply::ok({r.payload.size() > 1 && r.payload[1] == 1 ? s.userCalType : s.factoryCal});
  });
  perSensor(0x405B, [](SimSensor& s, const Request&) { return Reply::ok(s.extra); });
  Add(0x2626, [this](const Request& r) {
    for (auto& s : sensors)
      if (r.payload.size() == 2 && s.idHigh == r.payload[0] && s.idLow == r.payload[1]) return Reply::ok(s.crossCal);
    return Reply::refuse();
  });
  perSensor(0x2232, [](SimSensor& s, const Request& r) {
    if (r.payload.size() != 2) return Reply::refuse();
    s.unit = r.payload[1];
    return Reply::ok();
  });

  // -- gas library streams
  Add(0x207C, [this](const Request& r) {
    if (r.payload.size() != 3 || r.payload[0] > 7) return Reply::refuse();
    const size_t p = static_cast<size_t>(r.payload[1] << 8 | r.payload[2]);
    return Stream(customGas[r.payload[0]], p, 4, {r.payload[0], 0, r.payload[1], r.payload[2]}, 1);
  });
  Add(0x207D, [this](const Request& r) {
    if (r.payload.size() != 2) return Reply::refuse();
    const size_t p = static_cast<size_t>(r.payload[0] << 8 | r.payload[1]);
    return Stream(header, p, 3, {0, 0, r.payload[1]}, 1);
  });
  Add(0x20A1, [this](const Request& r) {
    if (r.payload.size() != 2) return Reply::refuse();
    const size_t p = static_cast<size_t>(r.payload[0] << 8 | r.payload[1]);
    return Stream(gasTable, p, 3, {0, r.payload[0], r.payload[1]}, 0);
  });
  Add(0x4078, [this](const Request& r) {
    SimSensor* s = r.payload.size() == 1 ? SensorAt(r.payload[0]) : nullptr;
    return s ? Reply::ok({s->calRefIndex}) : Reply::refuse();
  });
  Add(0x4278, [this](const Request& r) {
    SimSensor* s = r.payload.size() == 2 ? SensorAt(r.payload[0]) : nullptr;
    if (!s) return Reply::refuse();
    s->calRefIndex = r.payload[1];
    return Reply::ok();
  });
  for (uint16_t code : {uint16_t(0x4079), uint16_t(0x407C)}) {
    Add(code, [this, code](const Request& r) {
      if (r.payload.size() != 1 || r.payload[0] > 9) return Reply::refuse();
      auto& e = (code == 0x4079 ? myGasList : lastGasList)[r.payload[0]];
      return Reply::ok({e[0], e[1], e[2]});
    });
  }
  Add(0x4279, [this](const Request& r) {
    if (r.payload.size() != 4 || r.payload[0] > 9) return Reply::refuse();
    myGasList[r.payload[0]] = {r.payload[1], r.payload[2], r.payload[3]};
    return Reply::ok();
  });
  Add(0x407D, [this](const Request& r) {
    SimSensor* s = r.payload.size() == 4 ? SensorAt(r.payload[0]) : nullptr;
    if (!s || r.payload[1] > 7) return Reply::refuse();
    const size_t p = static_cast<size_t>(r.payload[2] << 8 | r.payload[3]);
    return Stream(s->calRefBlocks[r.payload[1]], p, 4, {r.payload[0], 0, r.payload[2], r.payload[3]}, 1);
  });
  Add(0x407A, [this](const Request&) {
    Bytes b{static_cast<uint8_t>(igtTypes.size())};
    b.insert(b.end(), igtTypes.begin(), igtTypes.end());
    return Reply::ok(b);
  });
  Add(0x407B, [this](const Request& r) {
    if (r.payload.size() != 3) return Reply::refuse();
    Bytes data;
    for (uint16_t g : igtLists[r.payload[0]]) {
      data.push_back(static_cast<uint8_t>(g >> 8));
      data.push_back(static_cast<uint8_t>(g));
    }
    const size_t p = static_cast<size_t>(r.payload[1] << 8 | r.payload[2]);
    return Stream(data, p, 4, {r.payload[0], 0, r.payload[1], r.payload[2]}, 1);
  });
  Add(0x227C, [this](const Request& r) {
    if (r.payload.size() != 133 || r.payload[0] > 7) return Reply::refuse();
    Bytes& rec = customGas[r.payload[0]];
    const size_t p = static_cast<size_t>(r.payload[2] << 8 | r.payload[3]);
    if (p == 0) rec.clear();
    rec.insert(rec.end(), r.payload.begin() + 4, r.payload.end());
    if (r.payload[1] == 1) rec.resize(header[36] | header[37] << 8) ;
    return Reply::ok();
  });

  AddModuleCommands();
  AddSensorItems();
  AddPlainItems();

  // -- bottles (mode 2 when the instrument speaks 0x5010 in revision 2)
  Add(0x5010, [this](const Request& r) {
    if (r.payload.size() != 2) return Reply::refuse();
    const uint8_t b = r.payload[0], j = r.payload[1];
    Bytes reply(22, 0);
    reply[0] = static_cast<uint8_t>(bottles.size());
    reply[1] = b;
    reply[4] = j;
    if (b < bottles.size()) {
      const SimBottle& bot = bottles[b];
      reply[2] = bot.configurable;
      reply[3] = static_cast<uint8_t>(bot.gases.size());
      reply[5] = bot.group;
      std::copy(bot.lot.begin(), bot.lot.end(), reply.begin() + 6);
      if (j < bot.gases.size()) reply.insert(reply.end(), bot.gases[j].begin(), bot.gases[j].end());
      if (r.revision == 2 && j < bot.gases.size()) reply.insert(reply.end(), bot.date.begin(), bot.date.end());
    }
    return Reply::ok(reply);
  });
  Add(0x5011, [this](const Request& r) {
    if (r.payload.size() < 88 || r.payload[0] >= bottles.size()) return Reply::refuse();
    SimBottle& bot = bottles[r.payload[0]];
    const size_t n = r.payload[1], j = r.payload[2];
    bot.gases.resize(n);
    bot.group = r.payload[3];
    bot.lot.assign(r.payload.begin() + 4, r.payload.begin() + 20);
    const size_t count = r.payload[87];
    const size_t end = 88 + 17 * count;
    if (j >= n || r.payload.size() < end) return Reply::refuse();
    Bytes gas(r.payload.begin() + 20, r.payload.begin() + static_cast<long>(end));
    bot.gases[j] = gas;
    if (r.payload.size() >= end + 3) bot.date.assign(r.payload.begin() + static_cast<long>(end), r.payload.begin() + static_cast<long>(end) + 3);
    return Reply::ok();
  });
}

SimSensor* ConfigInstrument::SensorAt(uint8_t socket) {
  for (auto& s : sensors)
    if (s.socket == socket) return &s;
  return nullptr;
}

void ConfigInstrument::SetHeader(uint16_t total, uint16_t sizeAllocated) {
  header[34] = static_cast<uint8_t>(total);
  header[35] = static_cast<uint8_t>(total >> 8);
  header[36] = static_cast<uint8_t>(sizeAllocated);
  header[37] = static_cast<uint8_t>(sizeAllocated >> 8);
}

void ConfigInstrument::Populate(int sensorCount, size_t recordSize, int bottleCount) {
  sensors.clear();
  for (int i = 0; i < sensorCount; ++i) {
    SimSensor s;
    s.socket = static_cast<uint8_t>(i);
    s.idHigh = 0x10;
    s.idLow = static_cast<uint8_t>(i + 1);
    s.name = "Sensor " + std::to_string(i);
    // Ten characters, the last two the date code of June 2025 (year code
    // F, month 6), as the serial's date read (0x4051) answers.
    s.serial = "SNA" + std::to_string(10000 + i) + "F6";
    // The fourth is the LEL sensor as a Pellum 3 reports it: the kind the
    // instrument gives a catalytic LEL sensor, its serial of the "1403"
    // series (shown "S01403.." with the model prefix).
    const bool lel = i == 3;
    if (lel) {
      s.idHigh = 0x90;
      s.idLow = 0x0B;
      s.serial = "1403" + std::to_string(1000 + i) + "F6";
    }
    s.limitMask = i % 2 ? 0x0087 : 0x0007;  // every other one has a cf limit
    // ppm (0), but %VOL (1) for the oxygen sensor and %LEL (0x27) for the
    // LEL one, the codes the instruments give these units.
    s.unit = s.idLow == 3 ? 1 : lel ? 0x27 : 0;
    s.extra[0] = s.socket;
    // Whole steps of the sensor's factor (df 10), as the pages show them.
    s.limits = {{0, 100u + 10u * i}, {1, 10}, {2, 20}, {3, 200}, {4, 500}, {5, 25}, {6, 10}, {7, 150}};
    s.crossCal = {1, 1, 5, 0, 0, 1, 0, 2};  // one gas, cf 256
    // Positions in the sensor's gas list (kind 0 holds three gases).
    s.calGas = static_cast<uint16_t>(i % 3);
    s.measGas = static_cast<uint16_t>((i + 1) % 3);
    for (size_t r = 0; r < s.calRefBlocks.size(); ++r) s.calRefBlocks[r] = CalRefBlock(i, r);
    sensors.push_back(s);
  }
  // A radio and a Wi-Fi module; their type ids are in the host's radio table.
  modules = {{18, "RM0001", 0}, {19, "WF0001", 0}};
  radioConfig = {1, 2, 0x00, 0x00, 0x7F, 0xFF, 'E', 'U', 'R', 'O', 'P', 'E', 0, 0, 0, 0, 11};
  glanceNames = {{"Peak"}, {"Average"}, {"Battery"}};
  glanceSequence = {2, 0, 1, 0xFF};
  for (size_t k = 0; k < wifiMessages.size(); ++k) {
    wifiMessages[k] = u"Message " + std::u16string(1, static_cast<char16_t>(u'0' + k));
    remoteMessages[k] = Bytes(39, 0);
    const std::string text = "Remote " + std::to_string(k);
    std::copy(text.begin(), text.end(), remoteMessages[k].begin());
  }
  item4197 = 0;
  supported.clear();
  ResetItems();
  SetHeader(227, static_cast<uint16_t>(recordSize));
  header[32] = 3;  // lamp code
  gasTable.assign(227 * recordSize, 0);
  for (size_t i = 0; i < 227; ++i) {
    const std::string name = "Gas " + std::to_string(i);
    std::copy(name.begin(), name.end(), gasTable.begin() + static_cast<long>(i * recordSize));
  }
  // Custom gases as an instrument keeps them: printable name, formula and
  // CAS number, and a mass weight and correction factors of at least 0.01
  // (the alarm values stay 0).
  for (size_t k = 0; k < 8; ++k) {
    Bytes& rec = customGas[k];
    rec.assign(recordSize, 0);
    const std::string texts[] = {"Custom " + std::to_string(k), "C" + std::to_string(k + 1) + "H4",
                                 "74-8" + std::to_string(k) + "-1"};
    const size_t at[] = {0, 48, 64};
    for (size_t t = 0; t < 3; ++t)
      if (at[t] + texts[t].size() < rec.size()) std::copy(texts[t].begin(), texts[t].end(), rec.begin() + static_cast<long>(at[t]));
    // Mass weight, then the factors (four in the short record, seven in
    // the long one); the short record's next word holds the LEL factor
    // again in one layout and an alarm value in the other, valid as both.
    const size_t floats = recordSize > 128 ? 8 : 6;
    for (size_t f = 0; f < floats && 80 + 4 * f + 4 <= rec.size(); ++f) {
      const float v = f == 0 ? 16.5f + static_cast<float>(k) : 0.5f + 0.25f * static_cast<float>(f);
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      const size_t o = recordSize > 128 || f < 5 ? 80 + 4 * f : 104;
      for (size_t b = 0; b < 4; ++b) rec[o + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    if (recordSize <= 128 && rec.size() >= 108) std::copy_n(rec.begin() + 96, 4, rec.begin() + 104);
  }
  igtTypes = {0, 3};
  igtLists = {{0, {15, 130, 206}}, {3, {145}}};
  // Bottles of carbon monoxide as an instrument keeps them once the module
  // wrote them: the gas's fixed data and sensor matches are those of the
  // module's built-in gas tables (a bottle's gas name chooses them), only
  // the concentration is the bottle's own.
  struct Match {
    uint8_t sensor;
    uint32_t attribute, span;
    uint8_t spanTolerance;
    uint32_t concentration;
    uint8_t tolerance;
  };
  static constexpr Match kCoMatches[] = {{0, 32, 1, 3, 1, 3},    {10, 16, 20, 3, 50, 3}, {11, 16, 6, 3, 15, 3},
                                         {12, 16, 40, 3, 100, 3}, {15, 2, 0, 0, 0, 0},   {16, 16, 9, 3, 50, 3},
                                         {20, 32, 1, 3, 1, 3}};
  auto put32 = [](Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v >> 16));
    Put16(b, at + 2, static_cast<uint16_t>(v));
  };
  bottles.assign(static_cast<size_t>(bottleCount), SimBottle{});
  for (size_t b = 0; b < bottles.size(); ++b) {
    Bytes gas(68, 0);
    put32(gas, 0, static_cast<uint32_t>(50 + b));  // concentration, high byte first
    gas[4] = 0;  // in ppm
    const std::string name = "CO";
    std::copy(name.begin(), name.end(), gas.begin() + 10);
    gas[61] = 28;  // molar mass
    gas[64] = 20;  // purge time
    gas[67] = static_cast<uint8_t>(std::size(kCoMatches));
    for (const Match& m : kCoMatches) {
      Bytes r(17, 0);
      r[0] = m.sensor;  // the sensor's index in the library
      put32(r, 1, m.attribute);
      put32(r, 5, m.span);
      r[10] = m.spanTolerance;
      put32(r, 11, m.concentration);
      r[16] = m.tolerance;
      gas.insert(gas.end(), r.begin(), r.end());
    }
    bottles[b].gases = {gas};
    bottles[b].lot[0] = 'L';
  }
}

void ConfigInstrument::Item(uint16_t get, uint16_t set, Bytes initial) {
  items[get] = std::move(initial);
  Add(get, [this, get](const Request&) { return Reply::ok(items[get]); });
  if (set)
    Add(set, [this, get](const Request& r) {
      items[get] = r.payload;
      return Reply::ok();
    }, true);
}

ConfigInstrument::~ConfigInstrument() {
  for (uint16_t code : registered_) node->registerCommand(code, [](Node&, const Request&) { return Reply::silent(); });
}

void ConfigInstrument::Add(uint16_t code, std::function<Reply(const Request&)> fn, bool isSet) {
  registered_.push_back(code);
  node->registerCommand(code, [this, code, fn, isSet](Node&, const Request& r) {
    const int n = ++calls[code];
    auto f = faults.find(code);
    const bool faulty = f != faults.end() && f->second.kind != CommandFault::Kind::None && n >= f->second.fromCall;
    if (faulty && f->second.kind == CommandFault::Kind::Refuse) return Reply::refuse();
    if (faulty && f->second.kind == CommandFault::Kind::Silence) return Reply::silent();
    if (isSet || (code & 0xFF00) == 0x2200 || (code & 0xFF00) == 0x4200 || code == 0x5011 ||
        (code >= 0x2707 && code <= 0x2719))
      writes[code].push_back(r.payload);
    Reply reply = fn(r);
    if (!faulty || reply.kind != Reply::Kind::Payload) return reply;
    switch (f->second.kind) {
      case CommandFault::Kind::Empty: reply.payload.clear(); break;
      case CommandFault::Kind::Cut: reply.payload.resize(std::min(reply.payload.size(), f->second.cutTo)); break;
      case CommandFault::Kind::WrongEcho:
        if (reply.payload.size() > 1) reply.payload[1] ^= 0x5A;
        if (!reply.payload.empty()) reply.payload[0] ^= 0x5A;
        break;
      case CommandFault::Kind::NoLastMark: {
        const size_t mark = code == 0x20A1 ? 0 : 1;
        if (reply.payload.size() > mark) reply.payload[mark] &= 0xFE;
        break;
      }
      default: break;
    }
    return reply;
  });
}

// Packet `packet` of a stream: `head` (prefix bytes, the mark at
// head[markByte] bit 0 on the last packet) and its share of the data.
Reply ConfigInstrument::Stream(const Bytes& data, size_t packet, size_t prefix, Bytes head, size_t markByte) {
  head.resize(prefix, 0);
  const size_t from = std::min(data.size(), packet * packetSize);
  const size_t to = std::min(data.size(), from + packetSize);
  const bool last = to >= data.size();
  if (last) head[markByte] |= 1;
  head.insert(head.end(), data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to));
  return Reply::ok(head);
}

}  // namespace velsim::cfgpro
