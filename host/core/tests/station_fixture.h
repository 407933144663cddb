/*
 * Builds station data byte by byte in a fixed layout. MakeRecord fills one device record,
 * TopologyBuilder appends such records to the controller, cradle and instrument parts, and Build
 * adds the system part with the slot map. StationElement then wraps a finished topology in a
 * detected instrument with a station link. The builder's setters return the builder itself so that
 * calls chain, and records keep the order in which they were added.
 */
#pragma once
// Small station topologies for the fleet and local-database tests.
#include <cstring>
#include <string>

#include "corehelp/dxb_header.h"
#include "hostcore/instrument_info.h"
#include "hostcore/station_topology.h"

namespace hostcore::testfix {

inline StationRecord MakeRecord(const std::string& serial, uint32_t id, const std::string& model,
                                const std::string& product, uint8_t major = 1, uint8_t minor = 2,
                                uint8_t letter = 'A') {
  // The zero fill pads short texts. A text that fills its field has no terminator: a 16-character
  // serial runs right up to the id at byte 16.
  StationRecord r{};
  std::memcpy(r.data(), serial.data(), std::min<size_t>(serial.size(), 16));
  // Lowest byte first, whatever the machine's own byte order: 0x00030000 is stored as 00 00 03 00.
  for (int i = 0; i < 4; ++i) r[16 + i] = static_cast<uint8_t>(id >> (8 * i));
  std::memcpy(r.data() + 20, model.data(), std::min<size_t>(model.size(), 16));
  std::memcpy(r.data() + 36, product.data(), std::min<size_t>(product.size(), 32));
  r[68] = major;
  r[69] = minor;
  r[70] = letter;
  return r;
}

// A record the host cannot read (no serial number).
inline StationRecord BrokenRecord() { return MakeRecord("", 0x00030000, "X", "Broken"); }

struct SlotEntry {
  uint32_t cradle = 0, instrument = 0;
};

class TopologyBuilder {
public:
  TopologyBuilder& Slots(uint8_t n) {
    slots_ = n;
    return *this;
  }
  TopologyBuilder& Controller(uint32_t index) {
    controllerIndex_ = index;
    return *this;
  }
  // Slots count from 1 to 10, so slot 1 fills map_[0]. A slot that is not set keeps zero for both
  // indexes.
  TopologyBuilder& Slot(int slot, uint32_t cradle, uint32_t instrument) {
    map_[slot - 1] = {cradle, instrument};
    return *this;
  }
  TopologyBuilder& AddController(const StationRecord& r) { return Add(controllers_, r); }
  TopologyBuilder& AddCradle(const StationRecord& r) { return Add(cradles_, r); }
  TopologyBuilder& AddInstrument(const StationRecord& r) { return Add(instruments_, r); }

  StationTopology Build() const {
    StationTopology t;
    StationPart system;
    system.recordSize = kSlotMapRecordSize;
    // Byte 32 starts the record count, the same field Add updates for the other parts; the slot
    // map is a single record.
    system.header[32] = 1;
    system.header[36] = slots_;
    system.records.assign(kSlotMapRecordSize, 0);
    PutU32(system.records.data(), controllerIndex_);
    for (int s = 0; s < 10; ++s) {
      // Each slot takes 8 bytes after the 4-byte controller index, cradle first. For slot 3, s is
      // 2, so its values land at bytes 20 and 24. All ten are written, whatever slots_ says.
      PutU32(system.records.data() + 4 + 8 * s, map_[s].cradle);
      PutU32(system.records.data() + 8 + 8 * s, map_[s].instrument);
    }
    t.system = system;
    t.controllers = controllers_;
    t.cradles = cradles_;
    t.instruments = instruments_;
    return t;
  }

private:
  static void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  TopologyBuilder& Add(StationPart& part, const StationRecord& r) {
    part.records.insert(part.records.end(), r.begin(), r.end());
    // Set after the insert, so that the count in the header includes the new record.
    part.setHeaderU32(32, static_cast<uint32_t>(part.count()));
    return *this;
  }
  uint8_t slots_ = 10;
  uint32_t controllerIndex_ = 0;
  SlotEntry map_[10] = {};
  StationPart controllers_, cradles_, instruments_;
};

// A station reached as a TCP client at 127.0.0.1:9800.
inline DetectedInstrument StationElement(StationTopology topology, const std::string& serial = "ST-0001") {
  DetectedInstrument e;
  e.info.setIdValue(0x04010000);
  std::memcpy(e.info.serial, serial.data(), std::min<size_t>(serial.size(), 15));
  std::strcpy(e.info.productName, "Station Controller");
  std::strcpy(e.info.modelName, "SC-1");
  // Assigned first because it replaces the whole link; a transport, address or port set earlier
  // would be lost.
  e.info.link = corehelp::dxbDefault();
  e.info.link.transport = DXB_TRANSPORT_STATION;
  e.info.link.stationMode = 1;
  corehelp::dxbSetIpAddress(e.info.link, u"127.0.0.1");
  corehelp::dxbSetTcpPort(e.info.link, 9800);
  e.topology = std::move(topology);
  return e;
}

}  // namespace hostcore::testfix
