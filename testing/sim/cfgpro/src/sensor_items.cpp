// The sensors' settings as the pages read and write them: per socket (the
// request names the socket first), for all sensors at once (one value per
// sensor in socket order), and the commands that change which sensor sits
// in a socket.
#include <algorithm>

#include "velsim/config_instrument.h"

namespace velsim::cfgpro {

namespace {

void PutBe(Bytes& b, uint32_t v, size_t width) {
  for (size_t i = width; i-- > 0;) b.push_back(static_cast<uint8_t>(i < 4 ? v >> (8 * i) : 0));
}
void PutLe(Bytes& b, uint32_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(i < 4 ? v >> (8 * i) : 0));
}
uint32_t Be(const uint8_t* p, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | p[i];
  return v;
}

// The limit-mask bits a limit write carries, in the order it carries them.
constexpr int kWrittenLimitBits[] = {0, 1, 2, 3, 4, 5, 6, 8, 11, 12};

}  // namespace

void ConfigInstrument::AddSensorItems() {
  // A command whose payload starts with the socket of one of the sensors.
  auto perSocket = [this](uint16_t code, size_t size, auto fn, bool isSet = false) {
    Add(code, [this, size, fn](const Request& r) {
      if (r.payload.size() != size) return Reply::refuse();
      SimSensor* s = SensorAt(r.payload[0]);
      return s ? fn(*s, r) : Reply::refuse();
    }, isSet);
  };
  const auto ok = [] { return Reply::ok(); };

  perSocket(0x2623, 1, [](SimSensor& s, const Request& r) {
    return Reply::ok({r.payload[0], uint8_t(s.bumpInterval >> 8), uint8_t(s.bumpInterval)});
  });
  perSocket(0x2624, 1, [](SimSensor& s, const Request& r) {
    return Reply::ok({r.payload[0], uint8_t(s.calInterval >> 8), uint8_t(s.calInterval)});
  });
  perSocket(0x2643, 3, [ok](SimSensor& s, const Request& r) {
    s.bumpInterval = static_cast<uint16_t>(Be(&r.payload[1], 2));
    return ok();
  }, true);
  perSocket(0x2644, 3, [ok](SimSensor& s, const Request& r) {
    s.calInterval = static_cast<uint16_t>(Be(&r.payload[1], 2));
    return ok();
  }, true);
  // Cross-calibration by sensor id: [id high, id low, count, enable, 6 x count].
  Add(0x2646, [this](const Request& r) {
    if (r.payload.size() < 4 || r.payload.size() != 4u + 6u * r.payload[2]) return Reply::refuse();
    for (auto& s : sensors)
      if (s.idHigh == r.payload[0] && s.idLow == r.payload[1]) {
        s.crossCal.assign(r.payload.begin() + 2, r.payload.end());
        return Reply::ok();
      }
    return Reply::refuse();
  }, true);

  // Limits: the request names the mask; values come in mask order, as wide
  // as the sensor's values (the cf limit 4 bytes from revision 3 on, low
  // byte first in revision 4, which also sends the low-low and high-high).
  perSocket(0x4043, 3, [](SimSensor& s, const Request& r) {
    const uint32_t m = Be(&r.payload[1], 2);
    const size_t w = s.Width();
    Bytes b;
    for (int bit = 0; bit <= 6; ++bit)
      if (m >> bit & 1) PutBe(b, s.limits[bit], w);
    if (m & 0x80) {
      if (r.revision == 4) PutLe(b, s.limits[7], 4);
      else PutBe(b, s.limits[7], r.revision == 3 ? 4 : w);
    }
    if (r.revision == 4)
      for (int bit : {8, 9})
        if (m >> bit & 1) PutBe(b, s.limits[bit], w);
    for (int bit : {11, 12})
      if (m >> bit & 1) PutBe(b, s.limits[bit], w);
    return Reply::ok(b);
  });
  Add(0x4243, [this](const Request& r) {
    SimSensor* s = r.payload.size() >= 3 ? SensorAt(r.payload[0]) : nullptr;
    if (!s) return Reply::refuse();
    const uint32_t m = Be(&r.payload[1], 2);
    const size_t w = s->Width() == 1 || s->Width() == 2 ? s->Width() : 4;
    size_t at = 3;
    for (int bit : kWrittenLimitBits) {
      if (!(m >> bit & 1)) continue;
      if (r.payload.size() < at + s->Width()) return Reply::refuse();
      s->limits[bit] = Be(&r.payload[at], w);
      at += s->Width();  // an eight-byte value leaves four zeros after it
    }
    return at == r.payload.size() ? Reply::ok() : Reply::refuse();
  }, true);

  perSocket(0x4254, 2, [ok](SimSensor& s, const Request& r) {
    s.userCalType = r.payload[1];
    return ok();
  }, true);
  perSocket(0x4055, 1, [](SimSensor& s, const Request& r) {
    Bytes b{r.payload[0]};
    b.insert(b.end(), s.calDate.begin(), s.calDate.end());
    return Reply::ok(b);
  });
  perSocket(0x4057, 1, [](SimSensor& s, const Request& r) {
    Bytes b{r.payload[0]};
    b.insert(b.end(), s.bumpDate.begin(), s.bumpDate.end());
    return Reply::ok(b);
  });
  perSocket(0x405A, 1, [](SimSensor& s, const Request&) {
    return Reply::ok({uint8_t(s.calGas >> 8), uint8_t(s.calGas), uint8_t(s.measGas >> 8), uint8_t(s.measGas)});
  });
  perSocket(0x425A, 5, [ok](SimSensor& s, const Request& r) {
    s.calGas = static_cast<uint16_t>(Be(&r.payload[1], 2));
    s.measGas = static_cast<uint16_t>(Be(&r.payload[3], 2));
    return ok();
  }, true);
  perSocket(0x425B, 9, [ok](SimSensor& s, const Request& r) {
    s.extra = r.payload;
    return ok();
  }, true);
  perSocket(0x405C, 1, [](SimSensor& s, const Request&) { return Reply::ok({s.bumpTolerance}); });
  perSocket(0x405D, 2, [ok](SimSensor& s, const Request& r) {
    s.bumpTolerance = r.payload[1];
    return ok();
  }, true);
  perSocket(0x407F, 1, [](SimSensor& s, const Request&) {
    return Reply::ok({s.supportIgt, s.calIgt, uint8_t(s.calGas >> 8), uint8_t(s.calGas), s.measIgt,
                      uint8_t(s.measGas >> 8), uint8_t(s.measGas)});
  });
  perSocket(0x427F, 7, [ok](SimSensor& s, const Request& r) {
    s.calIgt = r.payload[1];
    s.calGas = static_cast<uint16_t>(Be(&r.payload[2], 2));
    s.measIgt = r.payload[4];
    s.measGas = static_cast<uint16_t>(Be(&r.payload[5], 2));
    return ok();
  }, true);

  // All sensors at once, in socket order.
  auto ordered = [this] {
    std::vector<SimSensor*> v;
    for (auto& s : sensors) v.push_back(&s);
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->socket < b->socket; });
    return v;
  };
  Add(0x2030, [ordered](const Request&) {
    const auto list = ordered();
    Bytes b{static_cast<uint8_t>(list.size())};
    b.resize(list.size() + 1, 0);
    uint8_t installed = 0, enabled = 0;
    for (size_t i = 0; i < list.size() && i < 8; ++i) {
      installed |= static_cast<uint8_t>(1u << i);
      if (list[i]->enabled) enabled |= static_cast<uint8_t>(1u << i);
    }
    b.push_back(installed);
    b.push_back(enabled);
    return Reply::ok(b);
  });
  Add(0x2033, [ordered](const Request&) {
    Bytes b;
    for (auto* s : ordered()) b.insert(b.end(), s->calDate.begin(), s->calDate.end());
    return Reply::ok(b);
  });
  const std::pair<uint16_t, int> allLimits[] = {{0x2034, 0}, {0x2035, 1}, {0x2036, 2}, {0x203E, 3},
                                                {0x2039, 4}, {0x2037, 5}, {0x2038, 6}};
  for (const auto& [code, index] : allLimits) {
    const int bit = index;
    Add(code, [ordered, bit](const Request&) {
      Bytes b;
      for (auto* s : ordered()) PutBe(b, s->limits[bit], 4);
      return Reply::ok(b);
    });
  }
  Add(0x206A, [ordered](const Request&) {
    const auto list = ordered();
    Bytes b{0, 0};
    if (!list.empty()) b.insert(b.end(), list[0]->serial.begin(), list[0]->serial.end());
    return Reply::ok(b);
  });

  // Which sensors a socket may take: [socket, 4] gives [4, count, id, sub id ..].
  Add(0x403B, [this](const Request& r) {
    if (r.payload.size() != 2 || r.payload[0] > 15 || r.payload[1] != 4) return Reply::refuse();
    std::vector<std::pair<uint8_t, uint8_t>> list;
    if (auto it = supported.find(r.payload[0]); it != supported.end()) list = it->second;
    else if (SimSensor* s = SensorAt(r.payload[0])) list = {{s->idHigh, s->idLow}};
    Bytes b{4, static_cast<uint8_t>(list.size())};
    for (auto [id, sub] : list) b.insert(b.end(), {id, sub});
    return Reply::ok(b);
  });
  // Revision 2 enables one socket per request; the older form sends one
  // byte with a bit per socket 0..7.
  Add(0x424A, [this](const Request& r) {
    if (r.revision == 2) {
      SimSensor* s = r.payload.size() == 2 ? SensorAt(r.payload[0]) : nullptr;
      if (!s) return Reply::refuse();
      s->enabled = r.payload[1] != 0;
      return Reply::ok();
    }
    if (r.payload.size() != 1) return Reply::refuse();
    for (auto& s : sensors)
      if (s.socket < 8) s.enabled = (r.payload[0] >> s.socket & 1) != 0;
    return Reply::ok();
  }, true);
  // Another sensor into a socket: [socket, id, sub id]. The instrument
  // takes it as an empty sensor until its serial is written.
  Add(0x2230, [this](const Request& r) {
    if (r.payload.size() != 3 || r.payload[0] > 15) return Reply::refuse();
    SimSensor* s = SensorAt(r.payload[0]);
    if (!s) {
      sensors.push_back(SimSensor{});
      s = &sensors.back();
      s->socket = r.payload[0];
    }
    s->idHigh = r.payload[1];
    s->idLow = r.payload[2];
    return Reply::ok();
  }, true);
  // A sensor's serial: [socket, 10 or 12 bytes].
  Add(0x4246, [this](const Request& r) {
    SimSensor* s = r.payload.size() == 11 || r.payload.size() == 13 ? SensorAt(r.payload[0]) : nullptr;
    if (!s) return Reply::refuse();
    auto end = std::find(r.payload.begin() + 1, r.payload.end(), uint8_t{0});
    s->serial.assign(r.payload.begin() + 1, end);
    return Reply::ok();
  }, true);
  perSocket(0x4051, 1, [](SimSensor& s, const Request&) { return Reply::ok({s.year, s.month, 1}); });
  perSocket(0x4251, 6, [ok](SimSensor& s, const Request& r) {
    s.year = r.payload[1];
    s.month = r.payload[2];
    return ok();
  }, true);
}

}  // namespace velsim::cfgpro
