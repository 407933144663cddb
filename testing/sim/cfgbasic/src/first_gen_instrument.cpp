#include "velsim/first_gen_instrument.h"

namespace velsim::firstgen {

FirstGenInstrument::FirstGenInstrument(std::shared_ptr<Node> n, uint8_t m) : node(std::move(n)), model(m) {
  node->id = uint32_t(model) << 24;
  node->modelName = "SIM-FG" + std::to_string(model);
  switch (model) {
    case 0x48:
      sensors = {{0x30, "Gamma", 0x00, 20}, {0x31, "Neutron", 0x00, 21}};
      break;
    case 0x16:
      sensors = {{0x10, "VOC", 0x04, 1}};
      lampType = 1;
      break;
    default:
      sensors = {{0x01, "CO", 0x00, 1}, {0x02, "H2S", 0x04, 1}, {0x03, "O2", 0x04, 2}, {0x04, "LEL", 0x00, 3}};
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
}

size_t FirstGenInstrument::ExpectedLength(const StoredItem& item) const {
  return item.perSensor ? item.length * sensors.size() : item.length;
}

void FirstGenInstrument::AddItem(uint16_t getCode, uint16_t setCode, size_t length, bool perSensor, uint8_t fill) {
  StoredItem item{setCode, length, perSensor, {}};
  item.value.assign(ExpectedLength(item), fill);
  items[getCode] = item;
  node->registerCommand(getCode, [this, getCode](Node&, const Request&) {
    if (silentAt == getCode) return Reply::silent();
    Bytes r = items[getCode].value;
    if (wrongLengthAt == getCode) r.push_back(0xEE);
    return Reply::ok(r);
  });
  if (setCode == 0) return;
  node->registerCommand(setCode, [this, getCode, setCode](Node&, const Request& q) {
    if (silentAt == setCode) return Reply::silent();
    StoredItem& it = items[getCode];
    if (q.payload.size() != ExpectedLength(it)) {
      refusedWrites.push_back(setCode);
      return Reply::refuse(2);
    }
    it.value = q.payload;
    return Reply::ok();
  });
}

}  // namespace velsim::firstgen
