#pragma once
// The exchanges the datalog workers make, whatever carries them: the
// instrument's commands, the stop test, and the docking station's file
// commands. DeviceDatalogLink puts them on the module's CDeviceLink; tests
// and fuzz targets answer them from their own bytes.
#include <cstdint>
#include <span>

#include "modkit/device_link.h"
#include "modkit/device_link_station.h"
#include "station/station_link.h"

namespace velmora {
class ManualResetEvent;
}

namespace logbook::download {

class DatalogLink {
public:
  virtual ~DatalogLink() = default;
  // One command with three tries. False when no reply came (silence, a
  // refusal, a broken frame); the reply stays valid until the next call.
  virtual bool Exchange(uint16_t code, std::span<const uint8_t> payload, std::span<const uint8_t>& reply) = 0;
  virtual bool IsStopped() = 0;
  // The station file model's view of the link.
  virtual station::StationLink* Station() = 0;
};

class DeviceDatalogLink : public DatalogLink {
public:
  DeviceDatalogLink(CDeviceLink& link, const velmora::ManualResetEvent* cancel) : link_(link), station_(link), cancel_(cancel) {}
  bool Exchange(uint16_t code, std::span<const uint8_t> payload, std::span<const uint8_t>& reply) override;
  bool IsStopped() override;
  station::StationLink* Station() override { return &station_; }

private:
  CDeviceLink& link_;
  modkit::DeviceLinkStation station_;
  const velmora::ManualResetEvent* cancel_;
};

}  // namespace logbook::download
