#pragma once
// The link a download or remote-test run talks through: the module's
// commands, the station's files, the device calls and a wait that wakes on
// stop. DeviceCalLink is the real one over the kit's device link; tests and
// fuzzers script their own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "corehelp/dxb_header.h"
#include "station/station_link.h"

class CDeviceLink;

namespace calreport {

// What a run needs of the link: the commands of the module, the station's
// files, the device calls and a wait that wakes on stop. DeviceCalLink is
// the real one over CDeviceLink; tests and fuzzers script their own.
class CalLink {
public:
  virtual ~CalLink() = default;
  // 0 with the reply, or 770 when no reply came (or a refusal) after tries.
  virtual int Command(uint16_t code, std::span<const uint8_t> payload, int tries, std::vector<uint8_t>& reply) = 0;
  virtual station::StationLink& Station() = 0;
  // Linkhelp_OpenDevice with the run's stop event (toInstrument 0), or
  // without one through the cradle to the instrument (toInstrument 1).
  virtual int Open(bool toInstrument) = 0;
  virtual void Close() = 0;
  virtual int CompareSerial(const char* serial) = 0;
  virtual int GetRunningMode(uint32_t& mode) = 0;
  virtual int EnterRunningMode(uint8_t mode) = 0;
  virtual void SetManualTotalTimeout(uint32_t milliseconds) = 0;
  // The user asked the run to stop.
  virtual bool Stopped() = 0;
  // The module is going away: the run ends at once (implies Stopped).
  virtual bool Aborted() { return false; }
  // What ends a wait outside the link (the cradle choice): the module's
  // going away.
  virtual std::stop_token StopToken() = 0;
  // Waits, cut short by stop; true when stopped.
  virtual bool Wait(std::chrono::milliseconds time) = 0;
};

// CalLink over the kit's device link, with the job's stop token as the
// dialog's stop event. With stopEndsExchanges the link is opened with that
// event, so a stop also cuts a reply's wait short; without it (the remote
// test) a stop only shortens the run's own waits and the exchanges go on
// until abort.
class DeviceCalLink : public CalLink {
public:
  DeviceCalLink(const DxbHeader& header, uint8_t dump, std::stop_token stop, std::stop_token abort = {},
                bool stopEndsExchanges = true);
  ~DeviceCalLink() override;
  int Command(uint16_t code, std::span<const uint8_t> payload, int tries, std::vector<uint8_t>& reply) override;
  station::StationLink& Station() override;
  int Open(bool toInstrument) override;
  void Close() override;
  int CompareSerial(const char* serial) override;
  int GetRunningMode(uint32_t& mode) override;
  int EnterRunningMode(uint8_t mode) override;
  void SetManualTotalTimeout(uint32_t milliseconds) override;
  bool Stopped() override;
  bool Aborted() override;
  std::stop_token StopToken() override;
  bool Wait(std::chrono::milliseconds time) override;
  CDeviceLink& link();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace calreport
